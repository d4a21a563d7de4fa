#include "platform/calendar.h"

namespace vz {

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsValidDate(int64_t year, int month, int day) {
  return year >= 1 && year <= 9999 && day >= 1 && day <= DaysInMonth(year, month);
}

// Era-based conversion (400-year cycles of 146097 days), exact for every int64 year
// whose day count fits.
int64_t DaysFromCivil(const TCalendarDate& date) {
  const int64_t y = date.Year - (date.Month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yearOfEra = y - era * 400;
  const int64_t monthFromMarch = date.Month > 2 ? date.Month - 3 : date.Month + 9;
  const int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + date.Day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

TCalendarDate CivilFromDays(int64_t daysSinceEpoch) {
  const int64_t z = daysSinceEpoch + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t dayOfEra = z - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  TCalendarDate result;
  result.Day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  result.Month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  result.Year = yearOfEra + era * 400 + (result.Month <= 2 ? 1 : 0);
  return result;
}

}  // namespace vz
