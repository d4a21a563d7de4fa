/*
 * Keeps a handle's locked byte ranges in a map from start to exclusive end, with no two ranges
 * overlapping. Add first removes whatever the new range covers, which keeps the map disjoint.
 * Because of that, Overlaps only has to look at the one range that starts nearest below the
 * query's end.
 */
#include "storage/held_byte_ranges.h"

#include <iterator>

namespace vz {

bool THeldByteRanges::Overlaps(int64_t offset, int64_t count) const {
  if (count <= 0) return false;
  const int64_t end = offset + count;
  auto next = FRanges.lower_bound(end);  // first range starting at or after `end`
  if (next == FRanges.begin()) return false;
  // Only the range just before `next` can reach into [offset, end). Example: with offset 10, count
  // 5 and a stored [12, 20), `next` is the map's end, the range before it is [12, 20), and 20 > 10
  // gives true.
  return std::prev(next)->second > offset;
}

void THeldByteRanges::Add(int64_t offset, int64_t count) {
  if (count <= 0) return;
  Remove(offset, count);
  FRanges[offset] = offset + count;
}

void THeldByteRanges::Remove(int64_t offset, int64_t count) {
  if (count <= 0) return;
  const int64_t end = offset + count;
  auto range = FRanges.upper_bound(offset);
  // A range that starts before offset but ends past it must be cut as well, so the scan begins at
  // that range.
  if (range != FRanges.begin() && std::prev(range)->second > offset) range = std::prev(range);
  while (range != FRanges.end() && range->first < end) {
    const int64_t start = range->first;
    const int64_t stop = range->second;
    range = FRanges.erase(range);
    // The parts outside [offset, end) are put back. Removing [5, 8) from [0, 10) leaves [0, 5) and
    // [8, 10).
    if (start < offset) FRanges[start] = offset;
    if (stop > end) FRanges[end] = stop;
  }
}

}  // namespace vz
