#include "storage/compression/bzip_compression.h"

#include <bzlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "storage/compression/compression_error.h"
#include "storage/compression/output_window.h"

namespace vz {
namespace {

struct TDecompressGuard {
  bz_stream& stream;
  ~TDecompressGuard() { BZ2_bzDecompressEnd(&stream); }
};

}  // namespace

void BZIPCompressBuffer(int mode, std::span<const uint8_t> input, std::vector<uint8_t>& output) {
  // The library's own bound for one-shot compression: 1 % more than the input plus 600.
  const double bound = std::round(static_cast<double>(input.size()) * 1.01) + 600;
  if (bound > std::numeric_limits<unsigned int>::max()) {
    throw ECompressionError("Compression Error " + std::to_string(BZ_PARAM_ERROR));
  }
  output.assign(static_cast<size_t>(bound), 0);
  auto outSize = static_cast<unsigned int>(output.size());
  const int result =
      BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(output.data()), &outSize,
                               const_cast<char*>(reinterpret_cast<const char*>(input.data())),
                               static_cast<unsigned int>(input.size()), mode, 0, 0);
  if (result != BZ_OK) throw ECompressionError("Compression Error " + std::to_string(result));
  output.resize(outSize);
}

// The streaming decoder gives the same result as the one-shot call, without decoding again
// from the start each time the output buffer turns out too small.
void BZIPDecompressBuffer(std::span<const uint8_t> input, int64_t outSize, int64_t maxOutSize,
                          std::vector<uint8_t>& output) {
  bz_stream stream{};
  const int init = BZ2_bzDecompressInit(&stream, 0, 0);
  if (init != BZ_OK) throw ECompressionError("error " + std::to_string(init));
  TDecompressGuard guard{stream};

  const auto step = static_cast<int64_t>((10 * input.size() + 65535) & ~size_t{65535});
  TOutputWindow window(output, outSize, step, maxOutSize);
  size_t consumed = 0;
  int64_t produced = 0;
  for (;;) {
    const std::span<uint8_t> space = window.Space(produced);
    stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(input.data() + consumed));
    stream.avail_in = LibraryPiece(input.size() - consumed);
    stream.next_out = reinterpret_cast<char*>(space.data());
    stream.avail_out = LibraryPiece(space.size());
    const unsigned int inBefore = stream.avail_in;
    const unsigned int outBefore = stream.avail_out;
    const int result = BZ2_bzDecompress(&stream);
    consumed += inBefore - stream.avail_in;
    produced += outBefore - stream.avail_out;
    if (result == BZ_STREAM_END) break;
    if (result != BZ_OK) throw ECompressionError("error " + std::to_string(result));
    // The input is used up but the stream has not ended: it was cut short.
    if (stream.avail_out > 0 && consumed == input.size()) {
      throw ECompressionError("error " + std::to_string(BZ_UNEXPECTED_EOF));
    }
  }
  window.Finish(produced);
}

}  // namespace vz
