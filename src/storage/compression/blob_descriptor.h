// The reference that the BLOB storage keeps for one stored value (32 bytes, little-endian):
//
//   OFFSET  SIZE  FIELD                 DESCRIPTION
//   0       4     BlockSize             uncompressed size of every block but the last (Int32)
//   4       8     NumBlocks             number of compressed blocks (Int64)
//   12      8     UncompressedSize      size of the value in bytes (Int64)
//   20      8     StartPosition         first block header (or raw byte) in the carrying stream
//   28      1     CompressionAlgorithm  TVZCompressionAlgorithm
//   29      1     CompressionMode       mode handed to the back end
//   30      2     Reserved              zero
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "storage/compression/compression_error.h"

namespace vz {

struct TVZBLOBDescriptor {
  static constexpr size_t kSize = 32;

  int32_t BlockSize = 0;
  int64_t NumBlocks = 0;
  int64_t UncompressedSize = 0;
  int64_t StartPosition = 0;
  TVZCompressionAlgorithm CompressionAlgorithm = TVZCompressionAlgorithm::acaNone;
  uint8_t CompressionMode = 0;
  std::array<uint8_t, 2> Reserved{};

  std::array<uint8_t, kSize> Encode() const;
  // Empty when fewer than kSize bytes are given.
  static std::optional<TVZBLOBDescriptor> Decode(std::span<const uint8_t> bytes);

  bool operator==(const TVZBLOBDescriptor&) const = default;
};

// Uncompressed block size of a new compressed value with the given mode.
int32_t BLOBBlockSizeForMode(int mode);

}  // namespace vz
