// The page cache: a bounded shared list of clean pages, and per session a private list of
// the pages that session changed (its dirty list), with the numbers it added and removed.
//
// A page's road:  GetPage/AddPage (use count +1) -> caller changes it, sets IsDirty ->
// PutPage (use count -1; a dirty shared page becomes the session's private copy) ->
// ApplyChanges writes it and returns it to the shared list, or CancelChanges drops it.
// Other sessions keep seeing the shared (committed) version until the commit.
//
// Derived managers supply the storage (InternalAddPage, InternalRemovePage,
// InternalReadPage, InternalWritePage). No locking of its own: callers serialise access.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "storage/page.h"
#include "storage/sorted_page_list.h"

namespace vz {

struct TVZSessionPageInfo {
  int32_t SessionID = -1;
  TVZSortedPageList DirtyPages;
  std::vector<int32_t> AddedPageNumbers;
  std::vector<int32_t> RemovedPageNumbers;
};

class TVZPageManager {
 public:
  static constexpr int32_t kSystemSessionID = -2;
  static constexpr int32_t kInvalidSessionID = -1;

  TVZPageManager();
  // Frees every list and page; uncommitted changes are lost (call ReleasePages to be told).
  virtual ~TVZPageManager();
  TVZPageManager(const TVZPageManager&) = delete;
  TVZPageManager& operator=(const TVZPageManager&) = delete;

  virtual int32_t GetPageCount() { return FPageCount; }
  virtual bool IsPageCacheValid(int32_t sessionID, TVZPage& page);
  virtual void StorePageTableState(int32_t sessionID, TVZPage& page);
  virtual void RemovePage(int32_t sessionID, int32_t pageNo);
  virtual TVZPage& GetPage(int32_t sessionID, int32_t pageNo, TVZPageType pageType,
                           bool synchronizeAllowed = true);
  virtual void ApplyChanges(int32_t sessionID);

  TVZPage& AddPage(int32_t sessionID, TVZPageType pageType);
  void PutPage(TVZPage& page);
  void CancelChanges(int32_t sessionID);
  // Frees all lists and cached pages; raises 20097 if a session has uncommitted pages.
  void ReleasePages();
  // Re-reads a cached page when its on-disk state moved on (no-op in the base class).
  virtual void SynchronizePage(TVZPage& page);
  // A short-term lock between processes on the first byte of a page (internal files use
  // their start page's). Storage that no other process sees grants it at once.
  virtual bool LockPageByte(int32_t /*pageNo*/) { return true; }
  virtual bool UnlockPageByte(int32_t /*pageNo*/) { return true; }

  uint16_t GetPageSize() const { return FPageSize; }
  uint16_t GetPageHeaderSize() const { return FPageHeaderSize; }
  uint16_t GetPageDataSize() const { return FPageDataSize; }
  bool GetMultiUser() const { return FMultiUser; }
  void SetMultiUser(bool value) { FMultiUser = value; }
  bool GetIgnoreCRCErrors() const { return FIgnoreCRCErrors; }
  void SetIgnoreCRCErrors(bool value) { FIgnoreCRCErrors = value; }
  int32_t GetCacheCapacity() const { return FCacheCapacity; }
  void SetCacheCapacity(int32_t value) { FCacheCapacity = value; }
  const TVZSortedPageList& GetSharedPages() const { return FSharedPages; }

 protected:
  virtual void InternalAddPage(TVZPage& page) = 0;
  virtual void InternalRemovePage(int32_t pageNo) = 0;
  virtual bool InternalReadPage(TVZPage& page) = 0;
  virtual void InternalWritePage(TVZPage& page) = 0;

  void SetPageSize(uint16_t pageSize);
  // Forgets every cached page and every session's changes.
  void DropAllPages();
  // Raises 20152 (a shared page of the session still in use), 20085 (a listed page not
  // dirty) or 20086 (a private copy still in use): the reasons a commit is refused.
  void CheckChangesCanBeApplied(int32_t sessionID) const;
  // Whether the session has dirty, added or removed pages.
  bool HasChanges(int32_t sessionID) const;

  int32_t FCacheCapacity;
  TVZSortedPageList FSharedPages;
  std::map<int32_t, TVZSessionPageInfo> FSessions;
  uint16_t FPageSize = 0;
  uint16_t FPageHeaderSize = kPageHeaderSize;
  uint16_t FPageDataSize = 0;
  int32_t FPageCount = 0;
  bool FMultiUser = false;
  bool FIgnoreCRCErrors = false;

 private:
  TVZSessionPageInfo& SessionInfo(int32_t sessionID);
  // Drops unused shared pages, least recently used first, until the list fits the capacity.
  void EvictSharedPages();
  // Puts a committed page back into the shared list, replacing an unused older copy.
  void ReturnToSharedList(std::unique_ptr<TVZPage> page);
  std::unique_ptr<TVZPage> NewPage(int32_t pageNo);

  std::vector<std::unique_ptr<TVZPage>> FSparePages;  // evicted pages kept for their buffers
};

}  // namespace vz
