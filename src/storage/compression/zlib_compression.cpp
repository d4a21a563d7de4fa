/*
 * Wraps zlib's deflate and inflate over whole buffers. Each call drives the library in a loop: it
 * hands over the unread input and the free output space, counts what was consumed and produced,
 * and keeps going until the stream ends. A guard ends the library state on every exit, including
 * the exceptions raised for error codes. The last inflate initialisation error is kept under a
 * mutex for ZLIBLastInitError.
 */
#include "storage/compression/zlib_compression.h"

#include <zlib.h>

#include <algorithm>
#include <mutex>

#include "storage/compression/compression_error.h"
#include "storage/compression/output_window.h"

namespace vz {
namespace {

std::mutex lastInitErrorLock;
std::string lastInitError;

// Every library failure becomes an ECompressionError whose text is only the numeric code.
[[noreturn]] void RaiseCode(int code) { throw ECompressionError("error " + std::to_string(code)); }

// Releases a deflate or inflate state on every path.
template <int (*End)(z_streamp)>
struct TStreamGuard {
  z_stream& stream;
  ~TStreamGuard() { End(&stream); }
};

}  // namespace

void ZLIBCompressBuffer(int mode, std::span<const uint8_t> input, std::vector<uint8_t>& output) {
  z_stream stream{};
  const int init = deflateInit(&stream, mode);
  if (init != Z_OK) RaiseCode(init);
  TStreamGuard<deflateEnd> guard{stream};

  const size_t size = input.size();
  // The first guess is the input size plus a tenth plus 267, rounded down to a multiple of 256:
  // 1000 input bytes start with 1280.
  output.assign((size + size / 10 + 267) & ~size_t{255}, 0);
  size_t consumed = 0;
  size_t produced = 0;
  for (;;) {
    if (produced == output.size()) output.resize(output.size() + 256);
    stream.next_in = const_cast<Bytef*>(input.data() + consumed);
    stream.avail_in = LibraryPiece(size - consumed);
    stream.next_out = output.data() + produced;
    stream.avail_out = LibraryPiece(output.size() - produced);
    const uInt inBefore = stream.avail_in;
    const uInt outBefore = stream.avail_out;
    // Z_FINISH is passed only once the whole remaining input fits into this call's avail_in; until
    // then the calls use Z_NO_FLUSH.
    const int flush = stream.avail_in == size - consumed ? Z_FINISH : Z_NO_FLUSH;
    const int result = deflate(&stream, flush);
    consumed += inBefore - stream.avail_in;
    produced += outBefore - stream.avail_out;
    if (result == Z_STREAM_END) break;
    // Z_BUF_ERROR only says that no progress was possible: with a full buffer, grow it.
    if (result < 0 && !(result == Z_BUF_ERROR && produced == output.size())) RaiseCode(result);
  }
  output.resize(produced);
}

void ZLIBDecompressBuffer(std::span<const uint8_t> input, int64_t outSize, int64_t maxOutSize,
                          std::vector<uint8_t>& output) {
  z_stream stream{};
  const int init = inflateInit(&stream);
  if (init != Z_OK) {
    std::lock_guard lock(lastInitErrorLock);
    lastInitError = "InflateInit_ error: " + std::to_string(init);
    RaiseCode(init);
  }
  TStreamGuard<inflateEnd> guard{stream};

  // The input size rounded up to a multiple of 256, handed to the window together with the
  // expected and bounding sizes.
  const auto step = static_cast<int64_t>((input.size() + 255) & ~size_t{255});
  TOutputWindow window(output, outSize, step, maxOutSize);
  size_t consumed = 0;
  int64_t produced = 0;
  for (;;) {
    const std::span<uint8_t> space = window.Space(produced);
    stream.next_in = const_cast<Bytef*>(input.data() + consumed);
    stream.avail_in = LibraryPiece(input.size() - consumed);
    stream.next_out = space.data();
    stream.avail_out = LibraryPiece(space.size());
    const uInt inBefore = stream.avail_in;
    const uInt outBefore = stream.avail_out;
    const int result = inflate(&stream, Z_NO_FLUSH);
    consumed += inBefore - stream.avail_in;
    produced += outBefore - stream.avail_out;
    if (result == Z_STREAM_END) break;
    // Z_OK means progress; Z_BUF_ERROR with a full buffer asks for room. Anything else is
    // corrupt data, a preset dictionary (Z_NEED_DICT) or input that ends too early.
    const bool wantsRoom = result == Z_BUF_ERROR && stream.avail_out == 0;
    if (result != Z_OK && !wantsRoom) RaiseCode(result == Z_NEED_DICT ? Z_DATA_ERROR : result);
  }
  // Finish receives the total number of bytes inflate wrote.
  window.Finish(produced);
}

std::string ZLIBLastInitError() {
  std::lock_guard lock(lastInitErrorLock);
  return lastInitError;
}

}  // namespace vz
