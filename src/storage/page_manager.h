// The page cache: a bounded shared list of clean pages, and per session a private list of
// the pages that session changed (its dirty list), with the numbers it added and removed.
//
// A page's road:  GetPage/AddPage (use count +1) -> caller changes it, sets IsDirty ->
// PutPage (use count -1; a dirty shared page becomes the session's private copy) ->
// ApplyChanges writes it and returns it to the shared list, or CancelChanges drops it.
// Other sessions keep seeing the shared (committed) version until the commit.
//
// A commit that returns a page while another session still holds the older copy marks
// that copy stale: it leaves the shared list at its release, and a stale copy that was
// changed (or a private copy of a page another session committed) refuses to commit.
//
// Derived managers supply the storage (InternalAddPage, InternalRemovePage,
// InternalReadPage, InternalWritePage).
//
// Locking: FPageLock (recursive) is a leaf lock. It guards the shared list, the sessions'
// lists and numbers, the use counts and list membership of every page, the spare pages and
// the deferred error; the disk page manager also takes it around everything that touches
// the file, the in-memory header and the free-space manager. It is taken last: no other
// engine lock (the database's FCSect, table locks) is taken while it is held, only the
// database file's own lock (innermost) and its byte-range locks, which wait by retrying
// and never block on this process. Order: FCSect -> FPageLock -> the file's lock. The
// bytes of a page are not guarded: a page belongs to the session holding it (use count),
// and another session asking for it is refused (20090).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/recursive_lock.h"
#include "storage/exception.h"
#include "storage/page.h"
#include "storage/sorted_page_list.h"

namespace vz {

struct TVZSessionPageInfo {
  int32_t SessionID = -1;
  TVZSortedPageList DirtyPages;
  std::vector<int32_t> AddedPageNumbers;
  std::vector<int32_t> RemovedPageNumbers;
  // Per page: item numbers freed on it since the session's last commit (FreeItemNumber).
  std::map<int32_t, std::vector<uint16_t>> FreedItemNumbers;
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
  // PutPage for destructors: a failure is recorded (see TakeDeferredError), not raised.
  void PutPageNoThrow(TVZPage& page) noexcept;
  // Discards the session's changes and gives back the pages it added, also after a
  // commit that failed part-way.
  virtual void CancelChanges(int32_t sessionID);
  // An item number (a slot of a page that numbers what it holds) the session freed on a page.
  // A record on disk may still name it until the session's commit has written that record
  // too: were the number handed out again before, a commit cut short could leave the old
  // record naming the new item. FreedItemNumbers answers the numbers to hold back; they are
  // forgotten when the session's changes are written whole or dropped. The span is good
  // until the session frees another number or its changes end.
  void FreeItemNumber(int32_t sessionID, int32_t pageNo, uint16_t itemNo);
  std::span<const uint16_t> FreedItemNumbers(int32_t sessionID, int32_t pageNo);
  // Frees all lists and cached pages; raises 20097 if a session has uncommitted pages.
  void ReleasePages();
  // An error that a destructor could not raise (a failed release, a buffer overrun found
  // when a page was freed). The first one is kept; the next ApplyChanges raises it.
  void RecordDeferredError(const EVZException& error) noexcept;
  std::optional<EVZException> TakeDeferredError();
  // Re-reads a cached page when its on-disk state moved on (no-op in the base class).
  virtual void SynchronizePage(TVZPage& page);
  // A few bytes of a page that is neither cached nor changed by the session, read where
  // that is cheap (a memory view of an unencrypted file in single-user mode) without
  // bringing the whole page into the cache: each piece is `Size` bytes at page offset
  // `Offset` into `Target`. False when the page must be fetched the usual way.
  struct TPageBytes {
    int32_t Offset;
    int32_t Size;
    void* Target;
  };
  bool ReadUncachedPageBytes(int32_t sessionID, int32_t pageNo, std::span<const TPageBytes> pieces);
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
  // Moves on with every commit and rollback of any session: what was read of the shared
  // pages before it may be outdated.
  uint64_t GetChangeGeneration() const { return FChangeGeneration.load(); }
  // Pages read from storage into the cache by every page manager of the process (a page
  // found cached is not counted): what a read costs in pages, for measurements.
  static uint64_t GetPagesReadCount() { return FPagesRead.load(std::memory_order_relaxed); }
  // Pages of which only the bytes a reader asked for were read from storage, past the cache
  // (ReadUncachedPageBytes): also a read of the page from the file.
  static uint64_t GetPartPagesReadCount() { return FPartPagesRead.load(std::memory_order_relaxed); }

  // Keeps the page lock for the holder's scope: a read that fetches a page, uses it and
  // releases it then locks once, the fetch and the release inside taking it again at once.
  std::unique_lock<TRecursiveLock> LockPages() const {
    return std::unique_lock<TRecursiveLock>(FPageLock);
  }

 protected:
  virtual void InternalAddPage(TVZPage& page) = 0;
  virtual void InternalRemovePage(int32_t pageNo) = 0;
  virtual bool InternalReadPage(TVZPage& page) = 0;
  // Pieces of a page straight from storage, where that is cheap; false otherwise.
  virtual bool ReadPageBytesCheaply(int32_t /*pageNo*/, std::span<const TPageBytes> /*pieces*/) {
    return false;
  }
  virtual void InternalWritePage(TVZPage& page) = 0;

  void SetPageSize(uint16_t pageSize);
  // Forgets every cached page and every session's changes.
  void DropAllPages();
  // Raises 20152 (a shared page of the session still in use), 20085 (a listed page not
  // dirty), 20086 (a private copy still in use), 30473 (a private copy outdated by another
  // session's commit), 20090 or 30471 (a removed page another session holds or changed):
  // the reasons a commit is refused.
  void CheckChangesCanBeApplied(int32_t sessionID) const;
  // Whether the session has dirty, added or removed pages.
  bool HasChanges(int32_t sessionID) const;
  // Releases the removed pages and writes the dirty ones. Whatever is done stays done: a
  // failure leaves the rest (and the added numbers) with the session, to be retried by
  // the next ApplyChanges or discarded by CancelChanges.
  void WriteChanges(int32_t sessionID);
  void RaiseDeferredError();

  using TPageLockGuard = std::lock_guard<TRecursiveLock>;
  TRecursiveLock& PageLock() const { return FPageLock; }

  // Declared before the lists: the pages they free on destruction may still record here.
  mutable TRecursiveLock FPageLock;
  std::optional<EVZException> FDeferredError;
  int32_t FCacheCapacity;
  TVZSortedPageList FSharedPages;
  int32_t FSharedPagesInUse = 0;  // pages of FSharedPages a session holds
  std::map<int32_t, TVZSessionPageInfo> FSessions;
  uint16_t FPageSize = 0;
  uint16_t FPageHeaderSize = kPageHeaderSize;
  uint16_t FPageDataSize = 0;
  int32_t FPageCount = 0;
  bool FMultiUser = false;
  bool FIgnoreCRCErrors = false;

 private:
  // Every fetch and release asks: the session asked about last is answered inline.
  TVZSessionPageInfo& SessionInfo(int32_t sessionID) {
    if (FLastSession != nullptr && FLastSession->SessionID == sessionID) return *FLastSession;
    return FindSessionInfo(sessionID);
  }
  TVZSessionPageInfo& FindSessionInfo(int32_t sessionID);
  // Drops unused shared pages, least recently used first, until the list fits the capacity.
  void EvictSharedPages();
  // Puts a committed page back into the shared list, replacing an unused older copy.
  void ReturnToSharedList(std::unique_ptr<TVZPage> page);
  std::unique_ptr<TVZPage> NewPage(int32_t pageNo);
  // Other sessions' private copies of a page just committed are outdated.
  void MarkOtherCopiesStale(int32_t sessionID, int32_t pageNo);

  std::atomic<uint64_t> FChangeGeneration{0};
  static inline std::atomic<uint64_t> FPagesRead{0};
  static inline std::atomic<uint64_t> FPartPagesRead{0};
  std::vector<std::unique_ptr<TVZPage>> FSparePages;  // evicted pages kept for their buffers
  // The entry SessionInfo answered last: one session usually asks many times in a row.
  TVZSessionPageInfo* FLastSession = nullptr;
};

}  // namespace vz
