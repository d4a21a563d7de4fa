// The header in front of each compressed block of a BLOB value (20 bytes, little-endian):
//
//   OFFSET  SIZE  FIELD               DESCRIPTION
//   0       4     CompressedSize      bytes of compressed data after the header (Int32)
//   4       4     UncompressedSize    bytes the block decompresses to (Int32)
//   8       4     Crc32               PageChecksum of the uncompressed block (UInt32)
//   12      8     OffsetToNextHeader  from this header's first byte to the next: 20 +
//   CompressedSize
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace vz {

struct TVZCompressedStreamBlockHeader {
  static constexpr size_t kSize = 20;

  int32_t CompressedSize = 0;
  int32_t UncompressedSize = 0;
  uint32_t Crc32 = 0;
  int64_t OffsetToNextHeader = 0;

  std::array<uint8_t, kSize> Encode() const;
  // Empty when fewer than kSize bytes are given.
  static std::optional<TVZCompressedStreamBlockHeader> Decode(std::span<const uint8_t> bytes);

  bool operator==(const TVZCompressedStreamBlockHeader&) const = default;
};

}  // namespace vz
