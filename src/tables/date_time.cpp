#include "tables/date_time.h"

#include <cmath>

#include "tables/value_errors.h"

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

// Rounds half to even, as the default floating-point rounding mode does.
int32_t TimeToVZTime(double value) {
  if (!std::isfinite(value)) RaiseValueOutOfRange(value, "TIME");
  double whole = 0;
  const double fraction = std::modf(value, &whole);
  return static_cast<int32_t>(std::nearbyint(fraction * kMillisecondsPerDay));
}

double VZTimeToTime(int32_t time) {
  double whole = 0;
  return std::modf(static_cast<double>(time) / kMillisecondsPerDay, &whole);
}

// A fraction within half a millisecond of a whole day rounds to a full day; it is carried
// into the day number, as the host value converts back to the day before otherwise.
TVZDateTime DateTimeToVZDateTime(double value) {
  const int32_t date = DateTimeToVZDate(value);
  const int32_t time = TimeToVZTime(value);
  if (time != kMillisecondsPerDay && time != -kMillisecondsPerDay) return {date, time};
  const int64_t carried = int64_t{date} + (time > 0 ? 1 : -1);
  if (carried < INT32_MIN || carried > INT32_MAX) RaiseValueOutOfRange(value, "DATETIME");
  return {static_cast<int32_t>(carried), 0};
}

double VZDateTimeToDateTime(const TVZDateTime& value) {
  return VZDateToDateTime(value.Date) + VZTimeToTime(value.Time);
}

}  // namespace vz
