/*
 * Converts a BLOB descriptor to and from its fixed 32-byte stored form, and picks the block size
 * for new compressed values from their mode.
 */
#include "storage/compression/blob_descriptor.h"

#include "storage/coding.h"

namespace vz {

// The buffer starts zeroed. Signed fields are stored as their bit patterns, and Decode casts them
// back, so a negative value survives the round trip unchanged.
std::array<uint8_t, TVZBLOBDescriptor::kSize> TVZBLOBDescriptor::Encode() const {
  std::array<uint8_t, kSize> bytes{};
  const std::span<uint8_t> at(bytes);
  EncodeFixed32(at.subspan(0), static_cast<uint32_t>(BlockSize));
  EncodeFixed64(at.subspan(4), static_cast<uint64_t>(NumBlocks));
  EncodeFixed64(at.subspan(12), static_cast<uint64_t>(UncompressedSize));
  EncodeFixed64(at.subspan(20), static_cast<uint64_t>(StartPosition));
  bytes[28] = static_cast<uint8_t>(CompressionAlgorithm);
  bytes[29] = CompressionMode;
  bytes[30] = Reserved[0];
  bytes[31] = Reserved[1];
  return bytes;
}

// Only the first kSize bytes are read, so longer input is accepted. The algorithm byte is taken as
// it stands.
std::optional<TVZBLOBDescriptor> TVZBLOBDescriptor::Decode(std::span<const uint8_t> bytes) {
  if (bytes.size() < kSize) return std::nullopt;
  TVZBLOBDescriptor descriptor;
  descriptor.BlockSize = static_cast<int32_t>(DecodeFixed32(bytes.subspan(0)));
  descriptor.NumBlocks = static_cast<int64_t>(DecodeFixed64(bytes.subspan(4)));
  descriptor.UncompressedSize = static_cast<int64_t>(DecodeFixed64(bytes.subspan(12)));
  descriptor.StartPosition = static_cast<int64_t>(DecodeFixed64(bytes.subspan(20)));
  descriptor.CompressionAlgorithm = static_cast<TVZCompressionAlgorithm>(bytes[28]);
  descriptor.CompressionMode = bytes[29];
  descriptor.Reserved = {bytes[30], bytes[31]};
  return descriptor;
}

// The thresholds are inclusive: mode 3 gives 524288, mode 4 gives 1048576, and any mode above 6
// gives 1572864.
int32_t BLOBBlockSizeForMode(int mode) {
  if (mode <= 0) return 102400;
  if (mode <= 3) return 524288;
  if (mode <= 6) return 1048576;
  return 1572864;
}

}  // namespace vz
