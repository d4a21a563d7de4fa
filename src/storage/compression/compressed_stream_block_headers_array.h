// The in-memory index of a compressed value's blocks: each block's header, the position of
// that header in the carrying stream, and the uncompressed offset where the block starts.
// The slots grow and shrink in steps that double up to MaxAllocBy, so appending block after
// block does not reallocate each time.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/compression/compressed_stream_block_header.h"

namespace vz {

class TVZCompressedStreamBlockHeadersArray {
 public:
  static constexpr int64_t MaxAllocBy = 10000;

  // Keeps the first `count` blocks (count <= ItemCount) or frees everything for 0; a cut
  // that leaves more than DeAllocBy slots unused gives them back.
  void SetSize(int64_t count);
  void AppendItem(const TVZCompressedStreamBlockHeader& header, int64_t position);
  // Replaces the last block (rewritten in place after it was filled up).
  void ReplaceLastItem(const TVZCompressedStreamBlockHeader& header);
  // The block that holds the uncompressed position, or -1 past the last block.
  int64_t FindPosition(int64_t position) const;

  const TVZCompressedStreamBlockHeader& Item(int64_t index) const { return FItems[index]; }
  int64_t Position(int64_t index) const { return FPositions[index]; }
  int64_t UncompressedStart(int64_t index) const { return FStarts[index]; }
  int64_t ItemCount() const { return FItemCount; }
  int64_t AllocItemCount() const { return static_cast<int64_t>(FItems.size()); }

 private:
  void Allocate(int64_t slots);

  std::vector<TVZCompressedStreamBlockHeader> FItems;
  std::vector<int64_t> FPositions;
  std::vector<int64_t> FStarts;
  int64_t FItemCount = 0;
  int64_t FAllocBy = 10;
  int64_t FDeAllocBy = 10;
};

}  // namespace vz
