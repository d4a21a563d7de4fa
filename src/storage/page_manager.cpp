#include "storage/page_manager.h"

#include <algorithm>
#include <utility>

#include "platform/random_source.h"
#include "platform/scope_guard.h"
#include "storage/exception.h"
#include "storage/memory_manager.h"

namespace vz {
namespace {

constexpr size_t kMaxSparePages = 16;

int32_t RandomPageState() { return RandomInRange(0, 0x3FFFFFFE); }

}  // namespace

TVZPageManager::TVZPageManager()
    : FCacheCapacity(static_cast<int32_t>(
          std::min<int64_t>(VZMemoryManager().GetFreeMemorySize() / 65536, 1000))) {}

TVZPageManager::~TVZPageManager() = default;

void TVZPageManager::SetPageSize(uint16_t pageSize) {
  FPageSize = pageSize;
  FPageHeaderSize = kPageHeaderSize;
  FPageDataSize = static_cast<uint16_t>(pageSize - kPageHeaderSize);
  FSparePages.clear();
}

bool TVZPageManager::IsPageCacheValid(int32_t, TVZPage&) { return false; }

void TVZPageManager::StorePageTableState(int32_t, TVZPage&) {}

void TVZPageManager::SynchronizePage(TVZPage&) {}

TVZSessionPageInfo& TVZPageManager::FindSessionInfo(int32_t sessionID) {
  auto [entry, inserted] = FSessions.try_emplace(sessionID);
  if (inserted) {
    entry->second.SessionID = sessionID;
    entry->second.AddedPageNumbers.reserve(100);
    entry->second.RemovedPageNumbers.reserve(100);
  }
  FLastSession = &entry->second;
  return entry->second;
}

bool TVZPageManager::HasChanges(int32_t sessionID) const {
  const auto entry = FSessions.find(sessionID);
  if (entry == FSessions.end()) return false;
  const TVZSessionPageInfo& info = entry->second;
  return info.DirtyPages.ItemCount() > 0 || !info.AddedPageNumbers.empty() ||
         !info.RemovedPageNumbers.empty();
}

std::unique_ptr<TVZPage> TVZPageManager::NewPage(int32_t pageNo) {
  std::unique_ptr<TVZPage> page;
  if (!FSparePages.empty()) {
    page = std::move(FSparePages.back());
    FSparePages.pop_back();
    page->FIsDirty = false;
    page->FUseCount = 0;
    page->FCountedInUse = false;
    page->FReloaded = false;
    page->FEncryptionEnabled = true;
    page->FStale = false;
    page->FTableStates.clear();
    page->FEntriesChecked = false;
  } else {
    page = std::make_unique<TVZPage>(*this);
  }
  page->FPageNo = pageNo;
  return page;
}

TVZPage& TVZPageManager::GetPage(int32_t sessionID, int32_t pageNo, TVZPageType pageType,
                                 bool synchronizeAllowed) {
  TPageLockGuard guard(FPageLock);
  if (sessionID == kInvalidSessionID) throw EVZException(20186, "Invalid Session ID");
  TVZSessionPageInfo& session = SessionInfo(sessionID);
  TVZPage* page = session.DirtyPages.Find(pageNo);
  if (page == nullptr) {
    page = FSharedPages.Find(pageNo);
    if (page != nullptr) {
      // Re-reading must never change a page under another session's feet.
      if (page->FUseCount > 0 && page->FSessionID != sessionID) {
        throw EVZException(20090, "Page is used by other session");
      }
      if (synchronizeAllowed && !IsPageCacheValid(sessionID, *page)) {
        page->Synchronize();
        StorePageTableState(sessionID, *page);
      }
    } else {
      std::unique_ptr<TVZPage> created = NewPage(pageNo);
      created->FSessionID = sessionID;
      page = &FSharedPages.Insert(std::move(created));
      // A page that failed to read or has the wrong type must not stay cached as valid.
      try {
        FPagesRead.fetch_add(1, std::memory_order_relaxed);
        if (!InternalReadPage(*page)) {
          throw EVZException(20299, "Error reading database file page. Page No: %d, type %d",
                             {pageNo, static_cast<uint16_t>(pageType)});
        }
        if (!FIgnoreCRCErrors && pageType != TVZPageType::ptAny &&
            static_cast<uint16_t>(pageType) != page->GetPageType()) {
          throw EVZException(
              20153, "Invalid page type. Possible data corruption. Expecting type %d, but found %d",
              {static_cast<uint16_t>(pageType), page->GetPageType()});
        }
      } catch (...) {
        FSharedPages.Delete(pageNo);
        throw;
      }
      StorePageTableState(sessionID, *page);
    }
  }
  page->FSessionID = sessionID;
  if (page->FUseCount == 0 && page->FParentList == &FSharedPages) {
    page->FCountedInUse = true;
    ++FSharedPagesInUse;
  }
  page->FUseCount++;
  return *page;
}

TVZPage& TVZPageManager::AddPage(int32_t sessionID, TVZPageType pageType) {
  TPageLockGuard guard(FPageLock);
  if (sessionID == kInvalidSessionID) throw EVZException(20186, "Invalid Session ID");
  TVZSessionPageInfo& session = SessionInfo(sessionID);
  std::unique_ptr<TVZPage> page = NewPage(-1);
  InternalAddPage(*page);
  if (page->FPageNo == -1) throw EVZException(20064, "Invalid page number");
  page->FSessionID = sessionID;
  page->FUseCount = 1;
  TVZPage::ContentMayChange();
  page->FIsDirty = true;
  page->FReloaded = false;
  page->SetPageType(pageType);
  page->SetState(RandomPageState());
  const int32_t pageNo = page->FPageNo;
  if (const TVZPage* stale = FSharedPages.Find(pageNo)) {
    // A session still holds the page this number had before it was released.
    if (stale->FUseCount > 0) {
      InternalRemovePage(pageNo);
      throw EVZException(20090, "Page is used by other session");
    }
    FSharedPages.Delete(pageNo);
  }
  session.AddedPageNumbers.push_back(pageNo);
  return session.DirtyPages.Insert(std::move(page));
}

bool TVZPageManager::ReadUncachedPageBytes(int32_t sessionID, int32_t pageNo,
                                           std::span<const TPageBytes> pieces) {
  TPageLockGuard guard(FPageLock);
  // A cached page may be newer than storage, and one the session changed certainly is.
  if (sessionID == kInvalidSessionID || FSharedPages.Find(pageNo) != nullptr ||
      SessionInfo(sessionID).DirtyPages.Find(pageNo) != nullptr) {
    return false;
  }
  if (!ReadPageBytesCheaply(pageNo, pieces)) return false;
  FPartPagesRead.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void TVZPageManager::PutPage(TVZPage& page) {
  TPageLockGuard guard(FPageLock);
  if (page.FUseCount > 0) page.FUseCount--;
  if (page.FUseCount == 0) {
    page.FReloaded = false;
    if (page.FCountedInUse) {
      page.FCountedInUse = false;
      --FSharedPagesInUse;
    }
  }
  if (page.FParentList != &FSharedPages) return;
  if (page.FUseCount == 0) {
    if (page.FIsDirty) {
      std::unique_ptr<TVZPage> owned = FSharedPages.Extract(page.FPageNo);
      SessionInfo(page.FSessionID).DirtyPages.Insert(std::move(owned));
      return;
    }
    if (page.FStale) {
      // A newer version was committed while this one was held; the next reader loads it.
      FSharedPages.Delete(page.FPageNo);
      return;
    }
    FSharedPages.UpdateLRU(page);
  }
  if (FSharedPages.ItemCount() > FCacheCapacity) EvictSharedPages();
}

void TVZPageManager::PutPageNoThrow(TVZPage& page) noexcept {
  try {
    PutPage(page);
  } catch (const EVZException& e) {
    RecordDeferredError(e);
  } catch (const std::exception& e) {
    RecordDeferredError(
        EVZException(30474, "Cannot release page %d: %s", {page.GetPageNo(), e.what()}));
  }
}

// When this fails nothing is left to record the error with: the first error is already
// kept or memory is gone.
void TVZPageManager::RecordDeferredError(const EVZException& error) noexcept {
  RunQuietly([&] {
    TPageLockGuard guard(FPageLock);
    if (!FDeferredError) FDeferredError = error;
  });
}

std::optional<EVZException> TVZPageManager::TakeDeferredError() {
  TPageLockGuard guard(FPageLock);
  return std::exchange(FDeferredError, std::nullopt);
}

void TVZPageManager::RaiseDeferredError() {
  if (std::optional<EVZException> error = TakeDeferredError()) throw *error;
}

void TVZPageManager::EvictSharedPages() {
  for (TVZPage* page = FSharedPages.FirstByLRU();
       page != nullptr && FSharedPages.ItemCount() > FCacheCapacity;
       page = FSharedPages.NextByLRU()) {
    if (page->FUseCount != 0) continue;
    std::unique_ptr<TVZPage> evicted = FSharedPages.Extract(page->FPageNo);
    if (FSparePages.size() < kMaxSparePages && evicted->FOwnBuffer &&
        evicted->FPageBuffer != nullptr &&
        VZMemoryManager().GetMemoryBufferSize(evicted->FPageBuffer) == FPageSize) {
      FSparePages.push_back(std::move(evicted));
    }
  }
}

void TVZPageManager::RemovePage(int32_t sessionID, int32_t pageNo) {
  TPageLockGuard guard(FPageLock);
  if (sessionID == kInvalidSessionID) throw EVZException(20186, "Invalid Session ID");
  SessionInfo(sessionID).RemovedPageNumbers.push_back(pageNo);
}

void TVZPageManager::FreeItemNumber(int32_t sessionID, int32_t pageNo, uint16_t itemNo) {
  TPageLockGuard guard(FPageLock);
  if (sessionID == kInvalidSessionID) throw EVZException(20186, "Invalid Session ID");
  SessionInfo(sessionID).FreedItemNumbers[pageNo].push_back(itemNo);
}

std::span<const uint16_t> TVZPageManager::FreedItemNumbers(int32_t sessionID, int32_t pageNo) {
  TPageLockGuard guard(FPageLock);
  if (sessionID == kInvalidSessionID) return {};
  const std::map<int32_t, std::vector<uint16_t>>& freed = SessionInfo(sessionID).FreedItemNumbers;
  const auto entry = freed.find(pageNo);
  if (entry == freed.end()) return {};
  return entry->second;
}

void TVZPageManager::ReturnToSharedList(std::unique_ptr<TVZPage> page) {
  if (TVZPage* older = FSharedPages.Find(page->FPageNo)) {
    // Another session still uses the version it read before this commit: it keeps it
    // until its release, which then drops it instead of serving it again.
    if (older->FUseCount > 0) {
      older->FStale = true;
      return;
    }
    FSharedPages.Delete(page->FPageNo);
  }
  if (FSharedPages.ItemCount() < FCacheCapacity) FSharedPages.Insert(std::move(page));
}

void TVZPageManager::MarkOtherCopiesStale(int32_t sessionID, int32_t pageNo) {
  for (auto& [otherID, other] : FSessions) {
    if (otherID == sessionID) continue;
    if (TVZPage* copy = other.DirtyPages.Find(pageNo)) copy->FStale = true;
  }
}

void TVZPageManager::CheckChangesCanBeApplied(int32_t sessionID) const {
  // The walk over the cache is needed only while someone holds a cached page; without this
  // every commit of a statement would cost as much as the cache is large.
  if (FSharedPagesInUse > 0) {
    FSharedPages.ForEach([sessionID](const TVZPage& page) {
      if (page.FSessionID == sessionID && page.FUseCount > 0) {
        throw EVZException(20152, "Some session pages not released");
      }
    });
  }
  const auto entry = FSessions.find(sessionID);
  if (entry == FSessions.end()) return;
  entry->second.DirtyPages.ForEach([](const TVZPage& page) {
    if (!page.FIsDirty) throw EVZException(20085, "Invalid page");
    if (page.FUseCount > 0) throw EVZException(20086, "Cannot write used page");
    // Written, it would undo the commit that outdated it.
    if (page.FStale) {
      throw EVZException(30473,
                         "Cannot write page %d: another session committed it after it was read",
                         {page.FPageNo});
    }
  });
  for (const int32_t pageNo : entry->second.RemovedPageNumbers) {
    // A removed page that another session still holds cannot be freed under it.
    if (const TVZPage* shared = FSharedPages.Find(pageNo);
        shared != nullptr && shared->FUseCount > 0) {
      throw EVZException(20090, "Page is used by other session");
    }
    // Nor one that another session changed: its commit would write into a free page.
    for (const auto& [otherID, other] : FSessions) {
      if (otherID != sessionID && other.DirtyPages.Find(pageNo) != nullptr) {
        throw EVZException(30471, "Cannot remove page %d: session %d has changed it",
                           {pageNo, otherID});
      }
    }
  }
}

void TVZPageManager::ApplyChanges(int32_t sessionID) {
  TPageLockGuard guard(FPageLock);
  RaiseDeferredError();
  // Every page is checked before the first is written, so a refused commit writes nothing.
  CheckChangesCanBeApplied(sessionID);
  WriteChanges(sessionID);
}

void TVZPageManager::WriteChanges(int32_t sessionID) {
  const auto entry = FSessions.find(sessionID);
  if (entry == FSessions.end()) return;
  // Before the first page changes and again after the last: a copy taken in between is of
  // a page the commit may still replace.
  TVZPage::ContentMayChange();
  TScopeGuard committed([this] {
    TVZPage::ContentMayChange();
    FChangeGeneration++;
  });
  TVZSessionPageInfo& session = entry->second;
  std::vector<int32_t>& removed = session.RemovedPageNumbers;
  std::vector<int32_t>& added = session.AddedPageNumbers;
  while (!removed.empty()) {
    const int32_t pageNo = removed.front();
    InternalRemovePage(pageNo);
    removed.erase(removed.begin());
    // Released now: a later rollback must not give it back a second time.
    added.erase(std::remove(added.begin(), added.end(), pageNo), added.end());
    session.DirtyPages.Extract(pageNo);
    if (FSharedPages.Find(pageNo) != nullptr) FSharedPages.Delete(pageNo);
  }
  for (const int32_t pageNo : session.DirtyPages.SortedPageNumbers()) {
    TVZPage& page = *session.DirtyPages.Find(pageNo);
    InternalWritePage(page);
    page.FIsDirty = false;
    MarkOtherCopiesStale(sessionID, page.FPageNo);
    ReturnToSharedList(session.DirtyPages.Extract(page.FPageNo));
  }
  // Only now are the added pages part of the database for good, and no record on disk
  // names a freed item any more.
  added.clear();
  session.FreedItemNumbers.clear();
}

void TVZPageManager::CancelChanges(int32_t sessionID) {
  TPageLockGuard guard(FPageLock);
  TVZPage::ContentMayChange();
  const auto entry = FSessions.find(sessionID);
  if (entry == FSessions.end()) return;
  FChangeGeneration++;
  TVZSessionPageInfo& session = entry->second;
  session.DirtyPages.ForEach([](const TVZPage& page) {
    if (!page.FIsDirty) throw EVZException(20087, "Invalid index page");
    if (page.FUseCount > 0) throw EVZException(20088, "Cannot remove used page");
  });
  session.DirtyPages.Clear();
  std::vector<int32_t> added = std::move(session.AddedPageNumbers);
  session.AddedPageNumbers.clear();
  session.RemovedPageNumbers.clear();
  session.FreedItemNumbers.clear();
  while (!added.empty()) {
    const int32_t pageNo = added.back();
    // A page written by a commit that failed later sits in the shared list.
    if (const TVZPage* shared = FSharedPages.Find(pageNo);
        shared != nullptr && shared->FUseCount == 0)
      FSharedPages.Delete(pageNo);
    try {
      InternalRemovePage(pageNo);
    } catch (...) {
      // What is not given back yet stays with the session for the next rollback.
      session.AddedPageNumbers = std::move(added);
      throw;
    }
    added.pop_back();
  }
}

void TVZPageManager::ReleasePages() {
  TPageLockGuard guard(FPageLock);
  for (const auto& [sessionID, session] : FSessions) {
    if (session.DirtyPages.ItemCount() > 0)
      throw EVZException(20097, "Cannot free non-commited pages");
  }
  DropAllPages();
}

void TVZPageManager::DropAllPages() {
  TPageLockGuard guard(FPageLock);
  // Whatever the pages read next come from (a stream loaded in their place), a copy of the
  // old ones must not stand for them.
  TVZPage::ContentMayChange();
  FLastSession = nullptr;
  FChangeGeneration++;
  FSessions.clear();
  FSharedPages.Clear();
  FSharedPagesInUse = 0;
  FSparePages.clear();
}

}  // namespace vz
