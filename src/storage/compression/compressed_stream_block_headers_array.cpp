/*
 * Keeps three parallel vectors indexed by block number (header, header position, uncompressed
 * start), sized together by Allocate, while FItemCount counts the slots in use. AppendItem derives
 * each start from the block before it, and FindPosition binary-searches those starts.
 */
#include "storage/compression/compressed_stream_block_headers_array.h"

#include <algorithm>

namespace vz {

void TVZCompressedStreamBlockHeadersArray::Allocate(int64_t slots) {
  // Capacity is given back only when shrinking, so growth keeps its room.
  const bool shrinking = slots < AllocItemCount();
  FItems.resize(slots);
  FPositions.resize(slots);
  FStarts.resize(slots);
  if (shrinking) {
    FItems.shrink_to_fit();
    FPositions.shrink_to_fit();
    FStarts.shrink_to_fit();
  }
}

void TVZCompressedStreamBlockHeadersArray::SetSize(int64_t count) {
  if (count == 0) {
    Allocate(0);
  } else if (count > AllocItemCount()) {
    // The step doubles per growth up to MaxAllocBy: from an empty array, the first append
    // allocates max(0 + 20, 1) = 20 slots.
    FAllocBy = std::min(FAllocBy * 2, MaxAllocBy);
    Allocate(std::max(AllocItemCount() + FAllocBy, count));
  } else if (count < FItemCount && AllocItemCount() - count > FDeAllocBy) {
    Allocate(count);
    FDeAllocBy = std::min(FDeAllocBy * 2, MaxAllocBy);
  }
  FItemCount = count;
}

void TVZCompressedStreamBlockHeadersArray::AppendItem(const TVZCompressedStreamBlockHeader& header,
                                                      int64_t position) {
  const int64_t index = FItemCount;
  // Computed before SetSize: previous start 100 with 50 uncompressed bytes gives 150.
  const int64_t start = index == 0 ? 0 : FStarts[index - 1] + FItems[index - 1].UncompressedSize;
  SetSize(index + 1);
  FItems[index] = header;
  FPositions[index] = position;
  FStarts[index] = start;
}

void TVZCompressedStreamBlockHeadersArray::ReplaceLastItem(
    const TVZCompressedStreamBlockHeader& header) {
  FItems[FItemCount - 1] = header;
}

int64_t TVZCompressedStreamBlockHeadersArray::FindPosition(int64_t position) const {
  if (FItemCount == 0 || position < 0) return -1;
  const auto begin = FStarts.begin();
  // With starts 0, 100, 150 and position 120, upper_bound stops at index 2, so block 1 holds it.
  const int64_t index = std::upper_bound(begin, begin + FItemCount, position) - begin - 1;
  const int64_t last = FItemCount - 1;
  // Only the last block needs an end check; earlier blocks end where the next begins.
  if (index == last && position >= FStarts[last] + FItems[last].UncompressedSize) return -1;
  return index;
}

}  // namespace vz
