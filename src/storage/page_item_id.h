// The address of a record or BLOB: page number and item number, stored packed in 6 bytes
// (PageNo Int32 at 0, PageItemNo UInt16 at 4).
#pragma once

#include <cstdint>

namespace vz {

struct TVZPageItemID {
  int32_t PageNo = -1;
  uint16_t PageItemNo = 0;

  bool operator==(const TVZPageItemID&) const = default;
};

}  // namespace vz
