/*
 * Reads the real-time clock once and splits it, through the local time zone, into a calendar date
 * and milliseconds since local midnight.
 */
#include "platform/clock.h"

#include <ctime>

namespace vz {

TCalendarDate TodayLocal() { return NowLocal().Date; }

TLocalDateTime NowLocal() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  const int32_t seconds = (local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec;
  return {TCalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
          seconds * 1000 + static_cast<int32_t>(now.tv_nsec / 1000000)};
}

}  // namespace vz
