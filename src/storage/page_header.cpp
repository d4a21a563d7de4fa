#include "storage/page_header.h"

#include <array>
#include <cstring>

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
  if (code >= kPageTypeNames.size()) throw EVZException(30382, "Unknown Page Type: (%d)", {code});
  return kPageTypeNames[code];
}

void CheckPageType(uint16_t found, TVZPageType expected, int32_t errorCode) {
  if (found == static_cast<uint16_t>(expected)) return;
  // A foreign code in a damaged file must still give the caller's error, not 30382.
  auto name = [](uint16_t code) {
    return code < kPageTypeNames.size() ? std::string(kPageTypeNames[code]) : std::to_string(code);
  };
  throw EVZException(errorCode, "Wrong page type. Found '%s', but expecting: '%s'",
                     {name(found), name(static_cast<uint16_t>(expected))});
}

void InitPageHeader(uint8_t* header) {
  std::memset(header, 0, kPageHeaderSize);
  std::memcpy(header, "VZSP", 4);
  EncodeFixed32(header + TVZPageHeaderOffsets::kNextPageNo, static_cast<uint32_t>(-1));
  EncodeFixed32(header + TVZPageHeaderOffsets::kObjectID, static_cast<uint32_t>(-1));
  EncodeFixed32(header + TVZPageHeaderOffsets::kRecordID, static_cast<uint32_t>(-1));
}

}  // namespace vz
