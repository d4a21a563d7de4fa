// Deflate in the zlib format (algorithm 1). Both raise ECompressionError on failure.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vz {

// mode is the deflate level 0..9.
void ZLIBCompressBuffer(int mode, std::span<const uint8_t> input, std::vector<uint8_t>& output);
// outSize: expected size or 0; maxOutSize: bound of the output or 0.
void ZLIBDecompressBuffer(std::span<const uint8_t> input, int64_t outSize, int64_t maxOutSize,
                          std::vector<uint8_t>& output);
// "InflateInit_ error: <code>" of the last failed decoder initialisation, or empty.
std::string ZLIBLastInitError();

}  // namespace vz
