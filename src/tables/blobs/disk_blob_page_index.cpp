#include "tables/blobs/disk_blob_page_index.h"

#include "storage/exception.h"

namespace vz {

// Page numbers ascend along the leaves, so a walk that does not move forward is damage.
void TVZDiskBlobPageIndex::ForEachPage(
    int32_t sessionID, const std::function<void(int32_t pageNo, int32_t used)>& visit) {
  for (int32_t pageNo = FIndex.GetFirstPage(sessionID); pageNo != -1;) {
    visit(pageNo, FIndex.GetBlobPageAllocatedSpace(sessionID, pageNo));
    const int32_t next = FIndex.GetNextPage(sessionID, pageNo);
    if (next != -1 && next <= pageNo) throw EVZException(20100, "Index error: invalid page number");
    pageNo = next;
  }
}

}  // namespace vz
