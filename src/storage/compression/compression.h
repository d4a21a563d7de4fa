// The two buffer functions through which every compression of the engine passes, and the
// names and settings of the algorithms. The buffer functions never raise: a back-end
// failure becomes a false result and the caller raises its own engine error.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/compression/compression_error.h"

namespace vz {

enum class TVZCompressionLevel : uint8_t { aclNone, aclFastest, aclNormal, aclMaximum };

struct TVZCompression {
  TVZCompressionAlgorithm CompressionAlgorithm = TVZCompressionAlgorithm::acaNone;
  // What reaches the back end: the deflate level (0..9), the bzip2 block size in
  // 100 000-byte units (1..9) or the PPM parameter index (1..9).
  uint8_t CompressionMode = 0;
  TVZCompressionLevel CompressionLevel = TVZCompressionLevel::aclNone;
};

// Compresses input with the algorithm and mode into output (replaced). False for
// algorithm 0 or unknown, an empty input, an empty result or a back-end failure.
bool CompressBuffer(TVZCompressionAlgorithm algorithm, int mode, std::span<const uint8_t> input,
                    std::vector<uint8_t>& output);

// Decompresses input into output (replaced). outSize is the expected size on entry
// (0 = unknown; PPM needs it) and the actual size on exit. A positive maxOutSize bounds the
// result: data that would decompress to more fails instead, so a damaged block cannot make
// the engine allocate more than its header promises. False for algorithm 0 or unknown, an
// empty input or a back-end failure (corrupt or truncated data).
bool DecompressBuffer(TVZCompressionAlgorithm algorithm, std::span<const uint8_t> input,
                      int64_t& outSize, std::vector<uint8_t>& output, int64_t maxOutSize = 0);

// The text of the last zlib initialisation failure of the process ("InflateInit_ error: "
// and the zlib code), empty while there was none.
std::string GetLastCompressionError();

// "NONE", "ZLIB", "BZIP", "PPM" in any ASCII letter case; any other text gives acaNone.
TVZCompressionAlgorithm CompressionAlgorithmFromName(std::string_view text);

}  // namespace vz
