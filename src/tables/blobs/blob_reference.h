// A BLOB field in a record: the reference of the stored value, and in the memory record the
// handle of the value's entry in the BLOB cache. The record's null bitmap (bit i of byte
// i / 8 set when field i is NULL) says whether the field has a value at all.
//
//   OFFSET  SIZE  FIELD        DESCRIPTION
//   0       4     PageNo       page of the stored value (Int32); 0 or -1 when nothing is stored
//   4       2     PageItemNo   item number on a shared page, 65535 for a value on own pages
//   6       4     CacheHandle  memory record only: BLOB cache entry, 0 for none; never stored
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "storage/page_item_id.h"

namespace vz {

inline constexpr size_t kBlobDiskFieldSize = 6;
inline constexpr size_t kBlobMemoryFieldSize = 10;

// The reference after a stored value was deleted and nothing took its place.
inline constexpr TVZPageItemID kDeletedBlobReference{-1, 65535};

// `field` holds at least the 6 bytes of the reference.
TVZPageItemID ReadBlobReference(std::span<const uint8_t> field);
void WriteBlobReference(std::span<uint8_t> field, TVZPageItemID reference);
// `field` holds the 10 bytes of the memory record's field.
uint32_t ReadBlobCacheHandle(std::span<const uint8_t> field);
void WriteBlobCacheHandle(std::span<uint8_t> field, uint32_t handle);

// Whether a reference names a stored value.
inline bool NamesStoredValue(TVZPageItemID reference) { return reference.PageNo > 0; }

// The null bit of field `fieldNo` in a record that starts with its null bitmap.
bool IsFieldNull(std::span<const uint8_t> record, int32_t fieldNo);
void SetFieldNull(std::span<uint8_t> record, int32_t fieldNo, bool isNull);

}  // namespace vz
