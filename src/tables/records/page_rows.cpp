#include "tables/records/page_rows.h"

#include <cstring>

#include "storage/page.h"

namespace vz {

void TVZPageRows::Start(int32_t sessionID, uint64_t epoch, const TVZPageItemID& reached,
                        int32_t recordSize) {
  Clear();
  FSessionID = sessionID;
  FEpoch = epoch;
  FRecordSize = static_cast<size_t>(recordSize);
  FReached = reached;
  FLast = reached;
}

uint8_t* TVZPageRows::Add(const TVZPageItemID& recordID) {
  FRecordIDs.push_back(recordID);
  FRecords.resize(FRecordIDs.size() * FRecordSize);
  return FRecords.data() + (FRecordIDs.size() - 1) * FRecordSize;
}

void TVZPageRows::Clear() {
  FSessionID = -1;
  FReached = {};
  FRecordIDs.clear();
  FRecords.clear();
  FNext = 0;
}

bool TVZPageRows::Next(int32_t sessionID, const TVZPageItemID& current, uint8_t* buffer,
                       TVZPageItemID& recordID) {
  if (FNext >= FRecordIDs.size() || sessionID != FSessionID || !(current == FLast) ||
      FEpoch != TVZPage::ContentEpoch()) {
    return false;
  }
  std::memcpy(buffer, FRecords.data() + FNext * FRecordSize, FRecordSize);
  recordID = FLast = FRecordIDs[FNext++];
  return true;
}

}  // namespace vz
