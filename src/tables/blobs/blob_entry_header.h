// The 22-byte header in front of every stored BLOB value, on a shared page and on the first
// page of a value stored on pages of its own, packed little-endian:
//
//   OFFSET  SIZE  FIELD             DESCRIPTION
//   0       2     ItemNo            item number on a shared page (Int16); no meaning on own pages
//   2       4     NumBlocks         compressed blocks in the stored bytes (Int32; 0 uncompressed)
//   6       8     StoredSize        number of stored bytes (Int64)
//   14      8     UncompressedSize  length of the value (Int64)
//
// A value on pages of its own continues its first page with the locator of its page list:
//
//   OFFSET  SIZE  FIELD      DESCRIPTION
//   22      4     PageNo     page where the list of data pages begins (Int32)
//   26      2     Offset     offset in that page's data area where the list begins (UInt16)
//   28      4     PageCount  number of data pages in the list (Int32)
//   32      rest  the first stored bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vz {

// The item number of a reference to a value stored on pages of its own.
inline constexpr uint16_t kOwnPagesItemNo = 65535;
// An item number that older files used for both layouts; readers decide by the page content.
inline constexpr uint16_t kAmbiguousItemNo = 255;

struct TVZBlobEntryHeader {
  static constexpr size_t kSize = 22;

  int16_t ItemNo = 0;
  int32_t NumBlocks = 0;
  int64_t StoredSize = 0;
  int64_t UncompressedSize = 0;

  // `at` holds at least kSize bytes.
  void Encode(std::span<uint8_t> at) const;
  static TVZBlobEntryHeader Decode(std::span<const uint8_t> at);

  bool operator==(const TVZBlobEntryHeader&) const = default;
};

struct TVZBlobPageListLocator {
  static constexpr size_t kOffset = TVZBlobEntryHeader::kSize;
  static constexpr size_t kSize = 10;

  int32_t PageNo = -1;
  uint16_t Offset = 0;
  int32_t PageCount = 0;

  // `at` holds at least kSize bytes.
  void Encode(std::span<uint8_t> at) const;
  static TVZBlobPageListLocator Decode(std::span<const uint8_t> at);

  bool operator==(const TVZBlobPageListLocator&) const = default;
};

// Where the stored bytes start on the first page of a value stored on pages of its own.
inline constexpr size_t kOwnPagesDataOffset = TVZBlobPageListLocator::kOffset + 10;

// Whether a value of `storedSize` stored bytes goes to a shared page (else to pages of its own).
inline bool FitsOnSharedPage(int64_t storedSize, int32_t pageDataSize) {
  return storedSize + 24 < pageDataSize;
}

// The data pages a value of `storedSize` bytes takes on pages of its own, the first included.
int64_t OwnPagesDataPageCount(int64_t storedSize, int32_t pageDataSize);

}  // namespace vz
