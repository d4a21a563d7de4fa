// The position of an entry in a B-tree: one item per level from the root down to a leaf
// (page, entry number on it, that page's entry count), and the index position cache a
// cursor keeps of the last position it found.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "storage/page_item_id.h"

namespace vz {

inline constexpr int32_t kMaxKeyPathLevels = 32;

enum class TVZKeyPathPosition : uint8_t {
  kppUnknown,
  kppOnKey,
  kppBeforeKey,
  kppAfterKey,
  kppBOF,
  kppEOF,
};

struct TVZKeyPathItem {
  int32_t PageNo = -1;
  int32_t EntryNo = 0;
  int32_t EntryCount = 0;
};

struct TVZKeyPath {
  std::array<TVZKeyPathItem, kMaxKeyPathLevels> Items{};
  int32_t Count = 0;
  TVZKeyPathPosition PositionType = TVZKeyPathPosition::kppUnknown;
  int32_t IndexState = 0;

  void Clear() {
    Count = 0;
    PositionType = TVZKeyPathPosition::kppUnknown;
  }
  const TVZKeyPathItem& Leaf() const { return Items[static_cast<size_t>(Count - 1)]; }
  TVZKeyPathItem& Leaf() { return Items[static_cast<size_t>(Count - 1)]; }
};

// Valid for a lookup when index, record and table state all equal the request's.
struct TVZIndexPositionCache {
  TVZKeyPath Position;
  int32_t IndexID = -1;
  TVZPageItemID RecordID;
  int32_t TableState = -1;

  bool IsValidFor(int32_t indexID, const TVZPageItemID& recordID, int32_t tableState) const {
    return IndexID != -1 && IndexID == indexID && RecordID == recordID &&
           TableState == tableState && Position.Count > 0;
  }
  void Store(int32_t indexID, const TVZPageItemID& recordID, int32_t tableState,
             const TVZKeyPath& position) {
    IndexID = indexID;
    RecordID = recordID;
    TableState = tableState;
    Position = position;
  }
  void Invalidate() {
    IndexID = -1;
    TableState = -1;
    Position.Clear();
  }
};

}  // namespace vz
