// Today's date and the current time in the local time zone.
#pragma once

#include <cstdint>

#include "platform/calendar.h"

namespace vz {

TCalendarDate TodayLocal();

struct TLocalDateTime {
  TCalendarDate Date;
  int32_t Milliseconds = 0;  // since midnight
};

TLocalDateTime NowLocal();

}  // namespace vz
