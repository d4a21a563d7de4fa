// Which records of a table a cursor's restricted view shows, filled by one pass over the
// table (counting, record numbers) and then used instead of testing records again. A bit
// stands for the record at that storage position (the record manager's position number).
//
// The bitmap is only trusted while the table state it was filled at is the table's: any
// change of the table (by any cursor or session) or of the cursor's filters or ranges
// makes it outdated. A cursor's own inserts, updates and deletes keep its bits in step.
//
// Storage positions rather than index positions: a bit per possible index path would need
// (M + 1)^levels bits for M entries a page, far beyond memory for deep trees; walking the
// index and testing each entry's record bit gives the same order.
#pragma once

#include <cstdint>

#include "tables/data/bits_array.h"

namespace vz {

class TVZRecordBitmap {
 public:
  bool GetActive() const { return FActive; }
  // Usable: filled, and the table has not changed since.
  bool IsValid(int32_t tableState) const { return FActive && FTableState == tableState; }
  // Sized for positions below `positionCount`, every bit clear, not yet active.
  void Start(int64_t positionCount);
  // Filled at `tableState`.
  void Activate(int32_t tableState);
  void Clear();

  bool IsSet(int64_t position) const {
    return position >= 0 && position < FBitmap.GetBitCount() && FBitmap.GetBit(position);
  }
  // Grows to take a position past the end.
  void Set(int64_t position, bool value);
  int64_t GetCount() const { return FBitmap.GetNonZeroBitCount(); }
  TVZBitsArray& GetBits() { return FBitmap; }
  const TVZBitsArray& GetBits() const { return FBitmap; }

 private:
  TVZBitsArray FBitmap;
  bool FActive = false;
  int32_t FTableState = -1;
};

}  // namespace vz
