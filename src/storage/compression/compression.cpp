/*
 * Dispatches whole-buffer compression and decompression to the zlib, bzip2 or PPM back end chosen
 * by algorithm. Each call runs inside RunBackEnd, which turns back-end exceptions and allocation
 * failures into a false result with an emptied output. It also maps algorithm names to their enum
 * values and exposes the last zlib initialisation error.
 */
#include "storage/compression/compression.h"

#include <array>
#include <new>

#include "platform/ascii_text.h"
#include "storage/compression/bzip_compression.h"
#include "storage/compression/ppm_compression.h"
#include "storage/compression/zlib_compression.h"

namespace vz {
namespace {

// Runs a back end; its failures, running out of memory included, become a false result.
template <typename TBackEnd>
bool RunBackEnd(std::vector<uint8_t>& output, TBackEnd&& backEnd) {
  try {
    return backEnd();
  } catch (const ECompressionError&) {
  } catch (const std::bad_alloc&) {
  }
  // Emptied so a partly written result from a failed back end is never seen as output.
  output.clear();
  return false;
}

}  // namespace

bool CompressBuffer(TVZCompressionAlgorithm algorithm, int mode, std::span<const uint8_t> input,
                    std::vector<uint8_t>& output) {
  using enum TVZCompressionAlgorithm;
  // Cleared first, so early false returns also leave output empty.
  output.clear();
  if (input.empty()) return false;
  return RunBackEnd(output, [&] {
    switch (algorithm) {
      case acaZLIB:
        ZLIBCompressBuffer(mode, input, output);
        break;
      case acaBZIP:
        BZIPCompressBuffer(mode, input, output);
        break;
      case acaPPM:
        PPMCompressBuffer(mode, input, output);
        break;
      default:
        return false;
    }
    // A back end that produced no bytes counts as a failure.
    return !output.empty();
  });
}

bool DecompressBuffer(TVZCompressionAlgorithm algorithm, std::span<const uint8_t> input,
                      int64_t& outSize, std::vector<uint8_t>& output, int64_t maxOutSize) {
  using enum TVZCompressionAlgorithm;
  output.clear();
  if (input.empty()) return false;
  return RunBackEnd(output, [&] {
    switch (algorithm) {
      case acaZLIB:
        ZLIBDecompressBuffer(input, outSize, maxOutSize, output);
        break;
      case acaBZIP:
        BZIPDecompressBuffer(input, outSize, maxOutSize, output);
        break;
      case acaPPM:
        // The PPM back end takes no limit, so the expected size is checked against it first:
        // outSize 5000 with maxOutSize 4096 fails before any decoding.
        if (maxOutSize > 0 && outSize > maxOutSize) return false;
        PPMDecompressBuffer(input, outSize, output);
        break;
      default:
        return false;
    }
    // On exit outSize reports what was actually produced, not what was expected.
    outSize = static_cast<int64_t>(output.size());
    return true;
  });
}

// Only zlib's initialisation text is kept, whatever algorithm failed.
std::string GetLastCompressionError() { return ZLIBLastInitError(); }

TVZCompressionAlgorithm CompressionAlgorithmFromName(std::string_view text) {
  using enum TVZCompressionAlgorithm;
  static constexpr std::array<std::pair<std::string_view, TVZCompressionAlgorithm>, 4> kNames = {
      {{"NONE", acaNone}, {"ZLIB", acaZLIB}, {"BZIP", acaBZIP}, {"PPM", acaPPM}}};
  for (const auto& [name, algorithm] : kNames) {
    // Matching stops at the first equal name; text matching none falls through to acaNone, the
    // same value "NONE" gives.
    if (EqualsIgnoreAsciiCase(text, name)) return algorithm;
  }
  return acaNone;
}

}  // namespace vz
