/*
 * Gives both cache budgets one tenth of the free memory, read at each call.
 */
#include "sql/temporary/temporary_limits.h"

#include "storage/memory_manager.h"

namespace vz {

TVZTemporaryLimits TVZTemporaryLimits::FromFreeMemory() {
  const int64_t tenth = VZMemoryManager().GetFreeMemorySize() / 10;
  return {tenth, tenth};
}

}  // namespace vz
