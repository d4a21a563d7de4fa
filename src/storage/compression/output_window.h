// The output space a streaming decoder writes into. The buffer grows in the steps that the
// back end prescribes, but memory is only taken as output arrives: a damaged header that
// promises gigabytes costs nothing unless the data really decompress to that much.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "storage/compression/compression_error.h"

namespace vz {

// The libraries count in 32 bits: hand them at most this much per call.
inline unsigned int LibraryPiece(size_t size) {
  return static_cast<unsigned int>(std::min(size, size_t{1} << 30));
}

class TOutputWindow {
 public:
  // The buffer starts at expectedSize when that is given (> 0), else at defaultSize, and
  // grows by the size it started with. limit > 0 bounds the output (0 = none).
  TOutputWindow(std::vector<uint8_t>& output, int64_t expectedSize, int64_t defaultSize,
                int64_t limit)
      : FOutput(output),
        FBufferSize(expectedSize > 0 ? expectedSize : defaultSize),
        FStep(FBufferSize),
        FLimit(limit) {
    FOutput.clear();
  }

  // Free space after the `produced` bytes the decoder has written, growing the buffer by a
  // step when it is full. Raises once the output passes the limit.
  std::span<uint8_t> Space(int64_t produced) {
    if (FLimit > 0 && produced > FLimit)
      throw ECompressionError("error: output exceeds the expected size");
    if (produced >= FBufferSize) FBufferSize += FStep;
    int64_t end = FBufferSize;
    if (FLimit > 0) end = std::min(end, FLimit + 1);
    end = std::min(end, produced + std::max<int64_t>(produced, kFirstChunk));
    FOutput.resize(static_cast<size_t>(end));
    return std::span<uint8_t>(FOutput).subspan(static_cast<size_t>(produced));
  }

  void Finish(int64_t produced) {
    if (FLimit > 0 && produced > FLimit)
      throw ECompressionError("error: output exceeds the expected size");
    FOutput.resize(static_cast<size_t>(produced));
  }

 private:
  static constexpr int64_t kFirstChunk = 65536;
  std::vector<uint8_t>& FOutput;
  int64_t FBufferSize;
  int64_t FStep;
  int64_t FLimit;
};

}  // namespace vz
