#include "values/date_time.h"

#include <cmath>

#include "values/value_errors.h"

namespace vz {
namespace {

// Days since 1970-01-01 of 0001-01-01, which is day number 1.
constexpr int64_t kFirstDayFromEpoch = -719162;

}  // namespace

int64_t DayNumberFromCivil(const TCalendarDate& date) {
  return DaysFromCivil(date) - kFirstDayFromEpoch + 1;
}

TCalendarDate CivilFromDayNumber(int64_t dayNumber) {
  return CivilFromDays(dayNumber + kFirstDayFromEpoch - 1);
}

int32_t DateTimeToVZDate(double value) {
  const double day = std::trunc(value) + kHostEpochDayNumber;
  if (!(day >= INT32_MIN && day <= INT32_MAX)) RaiseValueOutOfRange(value, "DATE");
  return static_cast<int32_t>(day);
}

double VZDateToDateTime(int32_t date) { return static_cast<double>(date) - kHostEpochDayNumber; }

namespace {

// Rounds half to even, as the default floating-point rounding mode does; a fraction within
// half a millisecond of a whole day gives a full day (+-86400000).
int32_t RoundedMilliseconds(double value) {
  if (!std::isfinite(value)) RaiseValueOutOfRange(value, "TIME");
  double whole = 0;
  const double fraction = std::modf(value, &whole);
  return static_cast<int32_t>(std::nearbyint(fraction * kMillisecondsPerDay));
}

bool IsWholeDay(int32_t milliseconds) {
  return milliseconds == kMillisecondsPerDay || milliseconds == -kMillisecondsPerDay;
}

}  // namespace

// A full day is the next midnight: 0, so that no time sorts after 23:59:59.999.
int32_t TimeToVZTime(double value) {
  const int32_t time = RoundedMilliseconds(value);
  return IsWholeDay(time) ? 0 : time;
}

double VZTimeToTime(int32_t time) {
  double whole = 0;
  return std::modf(static_cast<double>(time) / kMillisecondsPerDay, &whole);
}

// A time rounded to a full day is carried into the day number; the value would convert
// back to the day before otherwise.
TVZDateTime DateTimeToVZDateTime(double value) {
  const int32_t date = DateTimeToVZDate(value);
  const int32_t time = RoundedMilliseconds(value);
  if (!IsWholeDay(time)) return {date, time};
  const int64_t carried = int64_t{date} + (time > 0 ? 1 : -1);
  if (carried < INT32_MIN || carried > INT32_MAX) RaiseValueOutOfRange(value, "DATETIME");
  return {static_cast<int32_t>(carried), 0};
}

double VZDateTimeToDateTime(const TVZDateTime& value) {
  return VZDateToDateTime(value.Date) + VZTimeToTime(value.Time);
}

}  // namespace vz
