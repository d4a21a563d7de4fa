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

// One page kept fetched across the reads of a caller that holds the table lock throughout
// (a scan passing over records that do not qualify), so that reading many records of one
// page fetches it once. The page goes back when another is fetched and when the hold ends.
class TVZPageHold {
 public:
  TVZPageHold() = default;
  ~TVZPageHold() { Release(); }
  TVZPageHold(const TVZPageHold&) = delete;
  TVZPageHold& operator=(const TVZPageHold&) = delete;

  // The page, fetched anew unless it is the one held for the same session and manager.
  TVZPage& Fetch(TVZPageManager& pageManager, int32_t sessionID, int32_t pageNo,
                 TVZPageType pageType) {
    if (FPage != nullptr && FPageManager == &pageManager && FSessionID == sessionID &&
        FPage->GetPageNo() == pageNo) {
      return *FPage;
    }
    Release();
    FPage = &pageManager.GetPage(sessionID, pageNo, pageType);
    FPageManager = &pageManager;
    FSessionID = sessionID;
    return *FPage;
  }
  void Release() {
    if (FPage == nullptr) return;
    FPageManager->PutPageNoThrow(*FPage);
    FPage = nullptr;
  }

 private:
  TVZPageManager* FPageManager = nullptr;
  TVZPage* FPage = nullptr;
  int32_t FSessionID = -1;
};

// A page for one read: the hold's page when a hold is given, else fetched for this scope
// under one taking of the page lock.
class TVZReadPage {
 public:
  TVZReadPage(TVZPageManager& pageManager, TVZPageHold* hold, int32_t sessionID, int32_t pageNo,
              TVZPageType pageType) {
    if (hold != nullptr) {
      FPage = &hold->Fetch(pageManager, sessionID, pageNo, pageType);
    } else {
      FLock = pageManager.LockPages();
      FPage = &pageManager.GetPage(sessionID, pageNo, pageType);
      FFetchedFrom = &pageManager;
    }
  }
  ~TVZReadPage() {
    if (FFetchedFrom != nullptr) FFetchedFrom->PutPageNoThrow(*FPage);
  }
  TVZReadPage(const TVZReadPage&) = delete;
  TVZReadPage& operator=(const TVZReadPage&) = delete;
  TVZPage& Get() const { return *FPage; }

 private:
  std::unique_lock<TRecursiveLock> FLock;  // released after the page
  TVZPage* FPage = nullptr;
  TVZPageManager* FFetchedFrom = nullptr;  // the page goes back to it, unless a hold keeps it
};

}  // namespace vz
