// Proleptic Gregorian calendar arithmetic on plain numbers. Day numbers count from
// 1 January 1970 = 0 so that they meet the system clock directly; callers that store
// other epochs shift by a constant.
#pragma once

#include <cstdint>

namespace vz {

struct TCalendarDate {
  int64_t Year = 0;  // may leave 1..9999 after date arithmetic; IsValidDate tells
  int Month = 0;
  int Day = 0;
  bool operator==(const TCalendarDate&) const = default;
};

bool IsLeapYear(int64_t year);
// 0 for a month outside 1..12.
int DaysInMonth(int64_t year, int month);
// True for a real date of the years 1 to 9999.
bool IsValidDate(int64_t year, int month, int day);

// Days since 1970-01-01 of a date; any year, months and days must be in range.
int64_t DaysFromCivil(const TCalendarDate& date);
TCalendarDate CivilFromDays(int64_t daysSinceEpoch);

}  // namespace vz
