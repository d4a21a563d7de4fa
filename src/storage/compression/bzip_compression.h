// The bzip2 stream format (algorithm 2). Both raise ECompressionError on failure.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vz {

// mode is the block size in 100 000-byte units, 1..9.
void BZIPCompressBuffer(int mode, std::span<const uint8_t> input, std::vector<uint8_t>& output);
// outSize: expected size or 0; maxOutSize: bound of the output or 0.
void BZIPDecompressBuffer(std::span<const uint8_t> input, int64_t outSize, int64_t maxOutSize,
                          std::vector<uint8_t>& output);

}  // namespace vz
