/*
 * Fills and sizes the read-ahead row store that TVZPageRows hands out from one record page at a
 * time.
 */
#include "tables/records/page_rows.h"

#include <algorithm>

namespace vz {

void TVZPageRows::Start(int32_t sessionID, uint64_t epoch, const TVZPageItemID& reached,
                        int32_t recordSize) {
  Clear();
  // FRecordIDs is emptied here so that the next Add calls Grow, which sizes FRecords at the new
  // FRecordSize. Keeping the old slots would leave FRecords sized for the old rows.
  if (FRecordSize != static_cast<size_t>(recordSize)) {
    FRecordIDs.clear();
    FRecords.clear();
    FRecordSize = static_cast<size_t>(recordSize);
  }
  FSessionID = sessionID;
  FEpoch = epoch;
  FReached = reached;
  FLast = reached;
}

void TVZPageRows::Grow() {
  // The slot count doubles from a floor of 16 (0 to 16, then 16 to 32), and FRecords follows at
  // FRecordSize bytes per slot.
  FRecordIDs.resize(std::max<size_t>(16, FRecordIDs.size() * 2));
  FRecords.resize(FRecordIDs.size() * FRecordSize);
}

}  // namespace vz
