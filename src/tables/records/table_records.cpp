/*
 * Walks the table's records forward through the record manager into one reusable memory-record
 * buffer and hands each record to the visitor.
 */
#include "tables/records/table_records.h"

#include <vector>

namespace vz {

void TVZTableRecords::ForEachRecord(int32_t sessionID,
                                    const std::function<void(std::span<uint8_t> record)>& visit) {
  std::vector<uint8_t> record(LTable.GetFieldManager().GetMemoryRecordBufferSize());
  TVZNavigationInfo info;
  info.GetRecordMode = TVZGetRecordMode::grmNext;
  info.FirstPosition = true;
  info.RecordBuffer = record.data();
  TVZPageItemID previous{0, 0};
  for (bool first = true;; first = false) {
    LTable.GetRecordManager().GetRecordBuffer(sessionID, info);
    if (info.GetRecordResult != TVZGetRecordResult::grrOK) return;
    // The first record has no predecessor to compare with; after it, an ID that does not increase
    // ends the walk.
    if (!first && TVZDiskRecordManager::CompareRecordID(info.RecordID, previous) <= 0) return;
    previous = info.RecordID;
    visit(record);
  }
}

}  // namespace vz
