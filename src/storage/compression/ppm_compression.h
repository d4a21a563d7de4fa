// PPMd variant G back end (algorithm 3). Both raise ECompressionError on failure.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vz {

void PPMCompressBuffer(int mode, std::span<const uint8_t> input, std::vector<uint8_t>& output);
void PPMDecompressBuffer(std::span<const uint8_t> input, int64_t outSize,
                         std::vector<uint8_t>& output);

}  // namespace vz
