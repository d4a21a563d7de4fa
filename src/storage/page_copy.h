// A private copy of one clean cached page, for a reader under the table lock that reads the
// same page many times in a row (the memos of a scan, packed on shared BLOB pages): reading
// the copy takes no page lock, no cache lookup and no release. The copy serves only the
// session that took it (another session may have changed the page in its own list), only
// while TVZPage::ContentEpoch stands still, and is never taken in multi-user mode, where
// another process may change the file under the cache.
#pragma once

#include <cstdint>

#include "storage/fetched_page.h"
#include "storage/page.h"

namespace vz {

class TVZPageCopy {
 public:
  explicit TVZPageCopy(TVZPageManager& pageManager) : FPage(pageManager) {}

  // The copy of `pageNo` when it is still good for the session, else null.
  TVZPage* Find(int32_t sessionID, int32_t pageNo) {
    return FSessionID == sessionID && FPage.GetPageNo() == pageNo &&
                   FEpoch == TVZPage::ContentEpoch()
               ? &FPage
               : nullptr;
  }
  // Copies a page the session holds fetched, with what was checked of its entries: the copy,
  // or null when the page may not be copied (changed by the session, or multi-user mode).
  TVZPage* Take(const TVZPage& page, int32_t sessionID);
  // Runs `reader` on the page: this copy when it is still good for the session, else the page
  // fetched from the copy's page manager (through `hold` when given), copied first for the
  // reads that follow when it may be.
  template <typename Reader>
  void ReadPage(TVZPageHold* hold, int32_t sessionID, int32_t pageNo, TVZPageType pageType,
                Reader&& reader) {
    if (TVZPage* copy = Find(sessionID, pageNo)) {
      reader(*copy);
      return;
    }
    const TVZReadPage page(FPage.GetPageManager(), hold, sessionID, pageNo, pageType);
    TVZPage* copy = Take(page.Get(), sessionID);
    reader(copy != nullptr ? *copy : page.Get());
  }

 private:
  TVZPage FPage;
  uint16_t FBufferSize = 0;
  int32_t FSessionID = -1;
  uint64_t FEpoch = 0;
};

}  // namespace vz
