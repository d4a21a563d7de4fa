/*
 * Converts a compressed-block header to and from its 20-byte stored form. Encode and Decode use
 * the same offsets, so decoding an encoded header gives back an equal one.
 */
#include "storage/compression/compressed_stream_block_header.h"

#include "storage/coding.h"

namespace vz {

std::array<uint8_t, TVZCompressedStreamBlockHeader::kSize> TVZCompressedStreamBlockHeader::Encode()
    const {
  std::array<uint8_t, kSize> bytes{};
  const std::span<uint8_t> at(bytes);
  EncodeFixed32(at.subspan(0), static_cast<uint32_t>(CompressedSize));
  EncodeFixed32(at.subspan(4), static_cast<uint32_t>(UncompressedSize));
  EncodeFixed32(at.subspan(8), Crc32);
  EncodeFixed64(at.subspan(12), static_cast<uint64_t>(OffsetToNextHeader));
  return bytes;
}

// Bytes past the first 20 are ignored. Fields are cast back from their bit patterns without range
// checks, so ReadHeader validates them before a block is used.
std::optional<TVZCompressedStreamBlockHeader> TVZCompressedStreamBlockHeader::Decode(
    std::span<const uint8_t> bytes) {
  if (bytes.size() < kSize) return std::nullopt;
  TVZCompressedStreamBlockHeader header;
  header.CompressedSize = static_cast<int32_t>(DecodeFixed32(bytes.subspan(0)));
  header.UncompressedSize = static_cast<int32_t>(DecodeFixed32(bytes.subspan(4)));
  header.Crc32 = DecodeFixed32(bytes.subspan(8));
  header.OffsetToNextHeader = static_cast<int64_t>(DecodeFixed64(bytes.subspan(12)));
  return header;
}

}  // namespace vz
