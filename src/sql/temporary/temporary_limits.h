// How much memory a temporary or in-memory table may fill before it moves records and index
// pages to temporary files. Each budget defaults to one tenth of the engine's free memory,
// measured when a table is created; callers (and tests) may set smaller ones.
#pragma once

#include <cstdint>

namespace vz {

struct TVZTemporaryLimits {
  int64_t RecordCacheBytes = 0;  // bytes of records kept in memory
  int64_t PageCacheBytes = 0;    // bytes of index pages kept in memory

  // One tenth of the memory manager's free memory for each.
  static TVZTemporaryLimits FromFreeMemory();
};

}  // namespace vz
