// The engine's date and time numbering.
//
// A day number counts days of the proleptic Gregorian calendar with 0001-01-01 as day 1.
// A time is milliseconds since midnight. The host date-time value counts days since
// 1899-12-30 (day number 693594) with the time of day as the fraction; a negative host
// value has a negative fraction, and the stored time keeps that sign so that the value
// survives the round trip.
#pragma once

#include <cstdint>

#include "platform/calendar.h"

namespace vz {

constexpr int32_t kNullVZDate = INT32_MIN;
constexpr int32_t kHostEpochDayNumber = 693594;
constexpr int32_t kMillisecondsPerDay = 86400000;

// Stored as the day number followed by the milliseconds, both signed 32-bit.
struct TVZDateTime {
  int32_t Date = 0;
  int32_t Time = 0;
  bool operator==(const TVZDateTime&) const = default;
};

// The null day, or the null day at midnight, stands for "no date".
inline bool IsNullVZDate(int32_t date) { return date == kNullVZDate; }
inline bool IsNullVZDateTime(const TVZDateTime& value) {
  return value.Date == kNullVZDate && value.Time == 0;
}

int64_t DayNumberFromCivil(const TCalendarDate& date);
TCalendarDate CivilFromDayNumber(int64_t dayNumber);

// Host values whose day number leaves the 32-bit range raise 30300.
int32_t DateTimeToVZDate(double value);
double VZDateToDateTime(int32_t date);
int32_t TimeToVZTime(double value);
double VZTimeToTime(int32_t time);
TVZDateTime DateTimeToVZDateTime(double value);
double VZDateTimeToDateTime(const TVZDateTime& value);

}  // namespace vz
