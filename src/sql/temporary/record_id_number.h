// Records of temporary and in-memory tables are numbered, not placed on pages: a record's ID
// is its number, kept in the 6 bytes of the record identifier as the low 48 bits (PageNo the
// low 32, PageItemNo the next 16). IDs compare as numbers.
#pragma once

#include <cstdint>

#include "storage/page_item_id.h"

namespace vz {

inline constexpr int64_t kMaxRecordIDNumber = (int64_t{1} << 48) - 1;

inline TVZPageItemID RecordIDFromNumber(int64_t number) {
  const auto bits = static_cast<uint64_t>(number);
  return {static_cast<int32_t>(static_cast<uint32_t>(bits)), static_cast<uint16_t>(bits >> 32)};
}

inline int64_t NumberFromRecordID(const TVZPageItemID& recordID) {
  return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(recordID.PageNo)) |
                              (static_cast<uint64_t>(recordID.PageItemNo) << 32));
}

inline int CompareRecordNumbers(const TVZPageItemID& recordID1, const TVZPageItemID& recordID2) {
  const int64_t number1 = NumberFromRecordID(recordID1);
  const int64_t number2 = NumberFromRecordID(recordID2);
  return number1 < number2 ? -1 : (number1 > number2 ? 1 : 0);
}

}  // namespace vz
