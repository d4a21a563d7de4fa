// PPM decoder on hostile bytes, and the coder on arbitrary data.
//
// Input: byte 0 even: bytes 1..2 are the expected size - 1 (UInt16), the rest the stream to
// decode; it must decode to 1..that size bytes or fail with ECompressionError.
// Byte 0 odd: the rest is compressed with mode byte0 / 2 % 10 and must decode back to itself.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "storage/compression/compression_error.h"
#include "storage/compression/ppm_compression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const std::span<const uint8_t> input(data, size);
  std::vector<uint8_t> output;
  if ((data[0] & 1) == 0) {
    const int64_t outSize = 1 + (data[1] | data[2] << 8);
    try {
      vz::PPMDecompressBuffer(input.subspan(3), outSize, output);
    } catch (const vz::ECompressionError&) {
      return 0;
    }
    if (output.empty() || static_cast<int64_t>(output.size()) > outSize) std::abort();
    return 0;
  }
  const std::span<const uint8_t> plain = input.subspan(1);
  std::vector<uint8_t> packed;
  vz::PPMCompressBuffer(data[0] / 2 % 10, plain, packed);
  vz::PPMDecompressBuffer(packed, static_cast<int64_t>(plain.size()), output);
  if (!std::equal(output.begin(), output.end(), plain.begin(), plain.end())) std::abort();
  return 0;
}
