/*
 * Calls a lock function repeatedly, sleeping between failures, until it succeeds, the tries run
 * out or giveUp answers true.
 */
#include "storage/retry_lock.h"

#include "platform/os_file.h"

namespace vz {

bool RetryLock(int tryCount, int delayMS, const std::function<bool()>& lockFunction,
               const std::function<bool()>& giveUp) {
  for (int attempt = 0; attempt < tryCount; ++attempt) {
    if (lockFunction()) return true;
    if (giveUp && giveUp()) return false;
    SleepMilliseconds(delayMS);
  }
  return false;
}

}  // namespace vz
