// Holds one page fetched from a page manager for a scope and hands it back (PutPage) on
// every path. A holder that changed the page says so with MarkDirty before it goes. A
// release that fails is recorded with the page manager (TakeDeferredError), not raised.
#pragma once

#include <cstdint>

#include "storage/page_manager.h"

namespace vz {

class TVZFetchedPage {
 public:
  TVZFetchedPage(TVZPageManager& pageManager, int32_t sessionID, int32_t pageNo,
                 TVZPageType pageType, bool synchronizeAllowed = true)
      : LPageManager(pageManager),
        LPage(pageManager.GetPage(sessionID, pageNo, pageType, synchronizeAllowed)) {}
  // Takes over a page the caller already holds once (from AddPage).
  TVZFetchedPage(TVZPageManager& pageManager, TVZPage& page)
      : LPageManager(pageManager), LPage(page) {}
  ~TVZFetchedPage() { LPageManager.PutPageNoThrow(LPage); }
  TVZFetchedPage(const TVZFetchedPage&) = delete;
  TVZFetchedPage& operator=(const TVZFetchedPage&) = delete;

  TVZPage& Get() const { return LPage; }
  TVZPage* operator->() const { return &LPage; }
  void MarkDirty() { LPage.SetIsDirty(true); }

 private:
  TVZPageManager& LPageManager;
  TVZPage& LPage;
};

}  // namespace vz
