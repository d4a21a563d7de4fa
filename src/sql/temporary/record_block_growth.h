// How far the memory block of a temporary or in-memory table's records grows when it is
// full. It grows by half its size, so that adding n records copies O(n) bytes, and at least
// by `allocRecordsBy` records; but a block of large records starts with the records that
// kFirstBlockBytes hold (at least one), so that one record of a megabyte costs about a
// megabyte and not `allocRecordsBy` megabytes.
#pragma once

#include <algorithm>
#include <cstdint>

namespace vz {

inline constexpr int64_t kFirstBlockBytes = 1024 * 1024;

// The record count of the grown block (not yet capped to any limit).
constexpr int64_t GrownRecordCount(int64_t allocatedCount, int64_t allocRecordsBy,
                                   int64_t recordSize) {
  const int64_t least = std::min(
      allocRecordsBy, std::max<int64_t>(kFirstBlockBytes / std::max<int64_t>(recordSize, 1), 1));
  return allocatedCount + std::max(least, allocatedCount / 2);
}

}  // namespace vz
