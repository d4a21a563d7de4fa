// Stands in for the PPMd coder until it is merged: every call fails as the coder does when
// it produces nothing.
#include "storage/compression/ppm_compression.h"

#include "storage/compression/compression_error.h"

namespace vz {

void PPMCompressBuffer(int, std::span<const uint8_t>, std::vector<uint8_t>&) {
  throw ECompressionError("PPM Compression error");
}

void PPMDecompressBuffer(std::span<const uint8_t>, int64_t, std::vector<uint8_t>&) {
  throw ECompressionError("PPM Decompression error");
}

}  // namespace vz
