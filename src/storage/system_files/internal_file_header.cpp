#include "storage/system_files/internal_file_header.h"

#include "storage/coding.h"

namespace vz {

void TVZInternalFileHeader::Encode(std::span<uint8_t> bytes) const {
  if (bytes.size() < kHeaderSize) return;
  TByteWriter writer(bytes);
  writer.WriteUInt8(kHeaderSize);
  writer.WriteFixed32(static_cast<uint32_t>(Size));
  writer.WriteFixed32(static_cast<uint32_t>(DecompressedSize));
  writer.WriteUInt8(CompressionAlgorithm);
}

TVZInternalFileHeader TVZInternalFileHeader::Decode(std::span<const uint8_t> bytes) {
  if (bytes.size() < kHeaderSize) return {};
  TByteReader reader(bytes);
  reader.Skip(1);
  TVZInternalFileHeader header;
  header.Size = static_cast<int32_t>(reader.ReadFixed32());
  header.DecompressedSize = static_cast<int32_t>(reader.ReadFixed32());
  header.CompressionAlgorithm = reader.ReadUInt8();
  return header;
}

}  // namespace vz
