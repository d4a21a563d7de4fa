// Bounded waiting for a lock that another process may hold.
#pragma once

#include <functional>

namespace vz {

// The waits for the header, tables, object-id and internal-file locks: 4500 tries of 20 ms.
inline constexpr int kLockTryCount = 4500;
inline constexpr int kLockDelayMS = 20;

// Calls `lockFunction` up to `tryCount` times, sleeping `delayMS` after each failure;
// true when one call succeeded. Stops early once `giveUp` (when given) answers true.
bool RetryLock(int tryCount, int delayMS, const std::function<bool()>& lockFunction,
               const std::function<bool()>& giveUp = {});

}  // namespace vz
