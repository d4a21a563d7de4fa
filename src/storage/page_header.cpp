/*
 * Names page types and builds and reads the fixed page header. Type codes index kPageTypeNames, so
 * only codes below 13 have a name. PageTypeName throws 30382 for any other code, while
 * CheckPageType shows the number instead. InitPageHeader zeroes the header and writes the
 * signature and the -1 fields. The span helpers read or write the type and next page number,
 * returning 0 or doing nothing on a span shorter than kPageHeaderSize.
 */
#include "storage/page_header.h"

#include <algorithm>
#include <array>

#include "storage/coding.h"
#include "storage/exception.h"

namespace vz {
namespace {

constexpr std::array<const char*, 13> kPageTypeNames = {"Unknown Page",
                                                        "Empty Page",
                                                        "EAM Page",
                                                        "PFS Page",
                                                        "FileSystemDirectory Page",
                                                        "ActiveSessionList Page",
                                                        "TableList Page",
                                                        "TableLocks Page",
                                                        "TableMetaData Page",
                                                        "TableMostUpdated Page",
                                                        "TableRecord Page",
                                                        "TableBlob Page",
                                                        "TableIndex Page"};

}  // namespace

std::string PageTypeName(uint16_t code) {
  // Code 12 gives the last name; 13 and above throw.
  if (code >= kPageTypeNames.size()) throw EVZException(30382, "Unknown Page Type: (%d)", {code});
  return kPageTypeNames[code];
}

void CheckPageType(uint16_t found, TVZPageType expected, int32_t errorCode) {
  if (found == static_cast<uint16_t>(expected)) return;
  // A foreign code in a damaged file must still give the caller's error, not 30382.
  auto name = [](uint16_t code) {
    // Code 40 in a damaged header is shown as '40', so the caller still gets its own error code.
    return code < kPageTypeNames.size() ? std::string(kPageTypeNames[code]) : std::to_string(code);
  };
  throw EVZException(errorCode, "Wrong page type. Found '%s', but expecting: '%s'",
                     {name(found), name(static_cast<uint16_t>(expected))});
}

void InitPageHeader(uint8_t* header) {
  const std::span<uint8_t> bytes(header, kPageHeaderSize);
  std::ranges::fill(bytes, uint8_t{0});
  constexpr uint8_t kSignature[] = {'V', 'Z', 'S', 'P'};
  TByteWriter(bytes).WriteBytes(kSignature);
  // -1 is stored as the all-ones 32-bit pattern. Only the page-number part of the record id is
  // written, so its 16-bit item number stays 0.
  EncodeFixed32(bytes.subspan(TVZPageHeaderOffsets::kNextPageNo), static_cast<uint32_t>(-1));
  EncodeFixed32(bytes.subspan(TVZPageHeaderOffsets::kObjectID), static_cast<uint32_t>(-1));
  EncodeFixed32(bytes.subspan(TVZPageHeaderOffsets::kRecordID), static_cast<uint32_t>(-1));
}

uint16_t PageTypeInHeader(std::span<const uint8_t> header) {
  // A short span gives 0, the code of "Unknown Page", rather than reading past its end.
  if (header.size() < kPageHeaderSize) return 0;
  return DecodeFixed16(header.subspan(TVZPageHeaderOffsets::kPageType));
}

void SetPageTypeInHeader(std::span<uint8_t> header, TVZPageType pageType) {
  if (header.size() < kPageHeaderSize) return;
  EncodeFixed16(header.subspan(TVZPageHeaderOffsets::kPageType), static_cast<uint16_t>(pageType));
}

int32_t NextPageNoInHeader(std::span<const uint8_t> header) {
  // A short span gives 0, not the -1 that a fresh header holds.
  if (header.size() < kPageHeaderSize) return 0;
  return static_cast<int32_t>(DecodeFixed32(header.subspan(TVZPageHeaderOffsets::kNextPageNo)));
}

}  // namespace vz
