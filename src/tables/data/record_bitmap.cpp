#include "tables/data/record_bitmap.h"

namespace vz {

void TVZRecordBitmap::Start(int64_t positionCount) {
  FBitmap.SetSize(0);
  FBitmap.SetSize(positionCount);
  FActive = false;
  FTableState = -1;
}

void TVZRecordBitmap::Activate(int32_t tableState) {
  FActive = true;
  FTableState = tableState;
}

void TVZRecordBitmap::Clear() {
  FBitmap.SetSize(0);
  FActive = false;
  FTableState = -1;
}

void TVZRecordBitmap::Set(int64_t position, bool value) {
  if (position < 0) return;
  if (position >= FBitmap.GetBitCount()) {
    if (!value) return;
    // Room for more than one new record, so that a run of inserts does not grow it each time.
    FBitmap.SetSize(position + 1 + position / 8);
  }
  FBitmap.SetBit(position, value);
}

}  // namespace vz
