// The system clock as the user sees it: local calendar date in the TZ time zone.
#pragma once

#include "platform/calendar.h"

namespace vz {

TCalendarDate TodayLocal();

}  // namespace vz
