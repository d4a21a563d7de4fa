// A request to stop the statement running now, as Ctrl-C in the SQL shell makes it. The
// request may come from a signal handler; long loops (table scans, index builds for a
// sort, the copying of a result) check it and stop with 30610 "Statement interrupted",
// the statement's own error handling undoing what it began.
#pragma once

namespace vz {

// Safe in a signal handler.
void RequestInterrupt() noexcept;
bool InterruptRequested() noexcept;
void ClearInterrupt() noexcept;
// Raises 30610 "Statement interrupted" when a request is pending (and clears it).
void CheckInterrupt();

}  // namespace vz
