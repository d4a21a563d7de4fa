#include "storage/system_files/internal_file_header.h"

#include "storage/coding.h"

namespace vz {

void TVZInternalFileHeader::Encode(uint8_t* bytes) const {
  bytes[0] = kHeaderSize;
  EncodeFixed32(bytes + 1, static_cast<uint32_t>(Size));
  EncodeFixed32(bytes + 5, static_cast<uint32_t>(DecompressedSize));
  bytes[9] = CompressionAlgorithm;
}

TVZInternalFileHeader TVZInternalFileHeader::Decode(const uint8_t* bytes) {
  TVZInternalFileHeader header;
  header.Size = static_cast<int32_t>(DecodeFixed32(bytes + 1));
  header.DecompressedSize = static_cast<int32_t>(DecodeFixed32(bytes + 5));
  header.CompressionAlgorithm = bytes[9];
  return header;
}

}  // namespace vz
