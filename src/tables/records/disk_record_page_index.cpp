/*
 * Creates the table's record page index tree with the table id as owner, then opens it at its new
 * root.
 */
#include "tables/records/disk_record_page_index.h"

namespace vz {

TVZDiskRecordPageIndex::TVZDiskRecordPageIndex(TVZPageManager& pageManager, int32_t tableID)
    : FIndex(pageManager), FTableID(tableID) {}

void TVZDiskRecordPageIndex::CreateIndex(int32_t sessionID) {
  FIndex.OpenIndex(FIndex.CreateIndex(sessionID, FTableID));
}

}  // namespace vz
