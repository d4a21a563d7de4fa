// The 40-byte header in front of every page (TVZDiskPageHeader), packed little-endian;
// it is never encrypted.
//
//   OFFSET  SIZE  FIELD        DESCRIPTION
//   0       4     Signature    "VZSP" (InitHeader) or "VZS1" (WriteEmptyPage); never checked
//   4       4     State        change counter; 0x7FFFFFFF marks a released page
//   8       2     PageType     TVZPageType
//   10      4     NextPageNo   next page of a chain, -1 when none
//   14      4     CRC32        page checksum of the plaintext data (encrypted pages only)
//   18      1     CRCType      0
//   19      1     HashType     0
//   20      1     Cipherype    TVZCryptoAlgorithm the data was encrypted with
//   21      1     MACType      0
//   22      4     ObjectID     owning object, -1 when none
//   26      6     RecordID     TVZPageItemID (PageNo Int32, PageItemNo UInt16)
//   32      8     Reserved     zero
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vz {

inline constexpr uint16_t kPageHeaderSize = 40;
inline constexpr int32_t kReleasedPageState = 0x7FFFFFFF;

enum class TVZPageType : uint16_t {
  ptUnknown = 0,
  ptEmpty = 1,
  ptEAM = 2,
  ptPFS = 3,
  ptFileSystemDirectory = 4,
  ptActiveSessionList = 5,
  ptTableList = 6,
  ptTableLocks = 7,
  ptTableMetaData = 8,
  ptTableMostUpdated = 9,
  ptTableRecord = 10,
  ptTableBlob = 11,
  ptTableIndex = 12,
  ptAny = 255,  // only as a request: accepts a page of any type
};

struct TVZPageHeaderOffsets {
  static constexpr int kSignature = 0;
  static constexpr int kState = 4;
  static constexpr int kPageType = 8;
  static constexpr int kNextPageNo = 10;
  static constexpr int kCRC32 = 14;
  static constexpr int kCipherype = 20;
  static constexpr int kObjectID = 22;
  static constexpr int kRecordID = 26;
};

// Raises 30382 "Unknown Page Type: (%d)" for a code above 12.
std::string PageTypeName(uint16_t code);
// Raises `errorCode` when the types differ, naming both.
void CheckPageType(uint16_t found, TVZPageType expected, int32_t errorCode);

// Writes the header of a fresh page ("VZSP", State 0, type 0, no next page, no owner)
// into the kPageHeaderSize bytes at `header`.
void InitPageHeader(uint8_t* header);

// Fields of a header read raw from the file, as chain walks and map pages need them; a
// span shorter than the header reads as 0 and is left as it was.
uint16_t PageTypeInHeader(std::span<const uint8_t> header);
int32_t NextPageNoInHeader(std::span<const uint8_t> header);
void SetPageTypeInHeader(std::span<uint8_t> header, TVZPageType pageType);

}  // namespace vz
