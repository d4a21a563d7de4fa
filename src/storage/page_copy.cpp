#include "storage/page_copy.h"

#include <cstring>

#include "storage/exception.h"
#include "storage/page_manager.h"

namespace vz {

TVZPage* TVZPageCopy::Take(const TVZPage& page, int32_t sessionID) {
  if (page.GetIsDirty() || page.GetPageManager().GetMultiUser() ||
      &page.GetPageManager() != &FPage.GetPageManager()) {
    return nullptr;
  }
  // Read before the bytes: a change that lands while they are copied leaves the copy old.
  const uint64_t epoch = TVZPage::ContentEpoch();
  FSessionID = -1;
  if (FPage.GetPageBuffer() == nullptr || FBufferSize != page.PageSize()) {
    FBufferSize = 0;
    try {
      FPage.AllocPageBuffer();
    } catch (const EVZException&) {
      return nullptr;  // past the memory limit: the reader goes on with the page itself
    }
    FBufferSize = page.PageSize();
  }
  std::memcpy(FPage.GetPageBuffer(), page.GetPageBuffer(), FBufferSize);
  FPage.SetPageNo(page.GetPageNo());
  std::vector<uint16_t>& offsets = FPage.StartEntryCheck();
  if (const std::vector<uint16_t>* checked = page.GetCheckedEntryOffsets()) {
    offsets = *checked;
    FPage.FinishEntryCheck();
  }
  FSessionID = sessionID;
  FEpoch = epoch;
  return &FPage;
}

}  // namespace vz
