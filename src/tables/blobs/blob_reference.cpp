/*
 * Reads and writes the parts of a BLOB field and the null bits of a record.
 */
#include "tables/blobs/blob_reference.h"

#include "storage/coding.h"

namespace vz {

TVZPageItemID ReadBlobReference(std::span<const uint8_t> field) {
  return {static_cast<int32_t>(DecodeFixed32(field.first(4))), DecodeFixed16(&field[4])};
}

void WriteBlobReference(std::span<uint8_t> field, TVZPageItemID reference) {
  EncodeFixed32(field.first(4), static_cast<uint32_t>(reference.PageNo));
  EncodeFixed16(&field[4], reference.PageItemNo);
}

uint32_t ReadBlobCacheHandle(std::span<const uint8_t> field) {
  // The handle lies right after the 6-byte disk reference, at bytes 6..9 of the memory field.
  return DecodeFixed32(field.subspan(kBlobDiskFieldSize, 4));
}

void WriteBlobCacheHandle(std::span<uint8_t> field, uint32_t handle) {
  EncodeFixed32(field.subspan(kBlobDiskFieldSize, 4), handle);
}

bool IsFieldNull(std::span<const uint8_t> record, int32_t fieldNo) {
  // Field 10 is bit 2 of byte 1; SetFieldNull changes only that bit.
  return (record[static_cast<size_t>(fieldNo / 8)] >> (fieldNo % 8) & 1) != 0;
}

void SetFieldNull(std::span<uint8_t> record, int32_t fieldNo, bool isNull) {
  uint8_t& byte = record[static_cast<size_t>(fieldNo / 8)];
  const auto bit = static_cast<uint8_t>(1u << (fieldNo % 8));
  byte = isNull ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
}

}  // namespace vz
