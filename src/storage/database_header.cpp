/*
 * Serializes the three records of the database's fixed area to and from fixed-size byte spans,
 * field by field in the order given in database_header.h. Encode zero-fills the whole span first,
 * so reserved bytes and any bytes past the last written field always come out as zero. Decode
 * reads the same fields in the same order, so each Encode/Decode pair must change together.
 * TVZLockedBytes has only an Encode, and it writes just its size.
 */
#include "storage/database_header.h"

#include <algorithm>
#include <cstring>

#include "storage/coding.h"

namespace vz {

// Writes 16+2+8+2+2+4+4+4+1+1 = 44 bytes, so the last 32 of the 76 stay zero from the fill.
// HeaderSize is written as stored, not as kDBHeaderSize.
void TVZDBHeader::Encode(std::span<uint8_t, kDBHeaderSize> bytes) const {
  std::fill(bytes.begin(), bytes.end(), 0);
  TByteWriter writer(bytes);
  writer.WriteBytes(Signature);
  writer.WriteFixed16(static_cast<uint16_t>(HeaderSize));
  writer.WriteDouble(Version);
  writer.WriteFixed16(PageSize);
  writer.WriteFixed16(PageCountInExtent);
  writer.WriteFixed32(static_cast<uint32_t>(TotalPageCount));
  writer.WriteFixed32(static_cast<uint32_t>(LastUsedPageNo));
  writer.WriteFixed32(static_cast<uint32_t>(State));
  writer.WriteUInt8(WriteChangesState);
  writer.WriteUInt8(Encrypted ? 1 : 0);
}

TVZDBHeader TVZDBHeader::Decode(std::span<const uint8_t, kDBHeaderSize> bytes) {
  TByteReader reader(bytes);
  TVZDBHeader header;
  reader.ReadBytes(header.Signature);
  header.HeaderSize = static_cast<int16_t>(reader.ReadFixed16());
  header.Version = reader.ReadDouble();
  header.PageSize = reader.ReadFixed16();
  header.PageCountInExtent = reader.ReadFixed16();
  header.TotalPageCount = static_cast<int32_t>(reader.ReadFixed32());
  header.LastUsedPageNo = static_cast<int32_t>(reader.ReadFixed32());
  header.State = static_cast<int32_t>(reader.ReadFixed32());
  header.WriteChangesState = reader.ReadUInt8();
  // Any nonzero byte decodes as encrypted, not just 1.
  header.Encrypted = reader.ReadUInt8() != 0;
  return header;
}

bool TVZDBHeader::HasSignature() const {
  // Compares exactly 16 bytes, so the terminating NUL of kDBSignature plays no part.
  return std::memcmp(Signature.data(), kDBSignature, 16) == 0;
}

// Writes 2+1+1+256+4 = 264 bytes; the last 16 of the 280 stay zero.
void TVZCryptoHeader::Encode(std::span<uint8_t, kCryptoHeaderSize> bytes) const {
  std::fill(bytes.begin(), bytes.end(), 0);
  TByteWriter writer(bytes);
  writer.WriteFixed16(static_cast<uint16_t>(CryptoHeaderSize));
  writer.WriteUInt8(CryptoAlgorithm);
  writer.WriteUInt8(CryptoMode);
  writer.WriteBytes(ControlBlock);
  writer.WriteFixed32(ControlBlockCRC);
}

TVZCryptoHeader TVZCryptoHeader::Decode(std::span<const uint8_t, kCryptoHeaderSize> bytes) {
  TByteReader reader(bytes);
  TVZCryptoHeader header;
  header.CryptoHeaderSize = static_cast<int16_t>(reader.ReadFixed16());
  header.CryptoAlgorithm = reader.ReadUInt8();
  header.CryptoMode = reader.ReadUInt8();
  reader.ReadBytes(header.ControlBlock);
  header.ControlBlockCRC = reader.ReadFixed32();
  return header;
}

void TVZLockedBytes::Encode(std::span<uint8_t, kLockedBytesSize> bytes) const {
  std::fill(bytes.begin(), bytes.end(), 0);
  // Only the first two bytes carry the size; the other 18, including the lock target bytes 2, 3
  // and 4, stay zero.
  TByteWriter(bytes).WriteFixed16(static_cast<uint16_t>(LockedByteSize));
}

}  // namespace vz
