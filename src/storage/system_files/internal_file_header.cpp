/*
 * Encodes and decodes the internal-file header as fixed fields in order (a size byte, two Int32
 * values, an algorithm byte), and checks that a list's content is a whole number of entries.
 * Decode keeps whatever header-size byte was stored, so readers can check it.
 */
#include "storage/system_files/internal_file_header.h"

#include "storage/coding.h"
#include "storage/exception.h"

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
  // A short span yields a default header: sizes 0, algorithm 0, and HeaderSize 10.
  if (bytes.size() < kHeaderSize) return {};
  TByteReader reader(bytes);
  TVZInternalFileHeader header;
  header.HeaderSize = reader.ReadUInt8();
  header.Size = static_cast<int32_t>(reader.ReadFixed32());
  header.DecompressedSize = static_cast<int32_t>(reader.ReadFixed32());
  header.CompressionAlgorithm = reader.ReadUInt8();
  return header;
}

void RequireWholeEntries(size_t contentSize, size_t entrySize, const char* listName) {
  // Example: 11 bytes with 5-byte entries leaves 1 byte over and raises 30651; 0 bytes passes.
  if (contentSize % entrySize == 0) return;
  throw EVZException(
      30651, "Invalid %s. Size=%d is not a multiple of the entry size %d",
      {listName, static_cast<int64_t>(contentSize), static_cast<int64_t>(entrySize)});
}

}  // namespace vz
