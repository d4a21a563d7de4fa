#include "platform/calendar.h"

#include <chrono>

namespace vz {
namespace {

namespace chr = std::chrono;

// The Gregorian calendar repeats every 400 years of 146097 days. std::chrono's years end
// at +-32767: a date beyond them is moved by whole cycles into the years 0..399 (a day
// count into the first cycle after 1970) and moved back afterwards, so any int64 year
// works whose day count fits.
constexpr int64_t kCycleYears = 400;
constexpr int64_t kCycleDays = 146097;
constexpr int64_t kChronoYearLimit = 32767;
// Day counts whose dates lie well inside chrono's years (about -30880 to 32080).
constexpr int64_t kChronoFirstDay = -12'000'000;
constexpr int64_t kChronoLastDay = 11'000'000;

constexpr int64_t FloorDiv(int64_t value, int64_t divisor) {
  return value / divisor - (value % divisor < 0 ? 1 : 0);
}

// The year as chrono takes it, and the whole cycles it was moved by.
chr::year ChronoYear(int64_t year, int64_t& cycles) {
  cycles = year < -kChronoYearLimit || year > kChronoYearLimit ? FloorDiv(year, kCycleYears) : 0;
  return chr::year(static_cast<int>(year - cycles * kCycleYears));
}

}  // namespace

bool IsLeapYear(int64_t year) {
  int64_t cycles = 0;
  return ChronoYear(year, cycles).is_leap();
}

int DaysInMonth(int64_t year, int month) {
  if (month < 1 || month > 12) return 0;
  int64_t cycles = 0;
  const chr::year_month_day_last last(
      ChronoYear(year, cycles), chr::month_day_last(chr::month(static_cast<unsigned>(month))));
  return static_cast<int>(static_cast<unsigned>(last.day()));
}

bool IsValidDate(int64_t year, int month, int day) {
  return year >= 1 && year <= 9999 && day >= 1 && day <= DaysInMonth(year, month);
}

int64_t DaysFromCivil(const TCalendarDate& date) {
  int64_t year = date.Year;
  int64_t month = date.Month;
  // A month outside 1..12 carries into the year, a day outside the month into the next
  // or previous months, as the callers' date arithmetic expects.
  if (month < 1 || month > 12) {
    const int64_t yearCarry = FloorDiv(month - 1, 12);
    year += yearCarry;
    month -= yearCarry * 12;
  }
  int64_t cycles = 0;
  const chr::sys_days first = chr::year_month_day(
      ChronoYear(year, cycles), chr::month(static_cast<unsigned>(month)), chr::day(1));
  return first.time_since_epoch().count() + (date.Day - 1) + cycles * kCycleDays;
}

TCalendarDate CivilFromDays(int64_t daysSinceEpoch) {
  const int64_t cycles = daysSinceEpoch < kChronoFirstDay || daysSinceEpoch > kChronoLastDay
                             ? FloorDiv(daysSinceEpoch, kCycleDays)
                             : 0;
  const chr::year_month_day date{
      chr::sys_days(chr::days(static_cast<int32_t>(daysSinceEpoch - cycles * kCycleDays)))};
  return {static_cast<int>(date.year()) + cycles * kCycleYears,
          static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day()))};
}

}  // namespace vz
