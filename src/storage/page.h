// One page in memory: its number, a PageSize buffer (40-byte header, then the data), the
// use count of its current users and the list that holds it (the shared cache or one
// session's dirty list). Pages are created and freed by their page manager only.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "storage/page_header.h"
#include "storage/page_item_id.h"

namespace vz {

class TVZPageManager;
class TVZSortedPageList;
struct TVZPageElement;

// Multi-user: the table a session last found the page valid for and that table's state
// then. Both count: a page freed by one table and reused by another may meet a state the
// new table has too.
struct TVZPageTableStateInfo {
  int32_t TableID = -1;
  int32_t TableState = 0;
  bool IsTableStateValueAssigned = false;
};

class TVZPage {
 public:
  explicit TVZPage(TVZPageManager& pageManager);
  // Never throws: a failure to free the buffer (an overrun found by the memory manager) is
  // recorded with the page manager, which reports it at the next commit.
  ~TVZPage();
  TVZPage(const TVZPage&) = delete;
  TVZPage& operator=(const TVZPage&) = delete;

  // Allocates PageSize zeroed bytes and writes a fresh header.
  void AllocPageBuffer();
  void InitHeader();
  void ClearPageBuffer();
  void FreeAndNilPageBuffer();
  // Grows the buffer (never below PageSize) and takes ownership of it.
  void EnlargePageBuffer(int64_t newSize);
  // Re-reads the page from disk when another process changed it (multi-user only).
  void Synchronize();

  bool GetTableState(int32_t sessionID, int32_t& tableID, int32_t& tableState) const;
  void SetTableState(int32_t sessionID, int32_t tableID, int32_t tableState);
  void ForgetTableState(int32_t sessionID);

  TVZPageManager& GetPageManager() const { return LPageManager; }
  int32_t GetPageNo() const { return FPageNo; }
  void SetPageNo(int32_t pageNo) { FPageNo = pageNo; }
  uint8_t* GetPageBuffer() const { return FPageBuffer; }
  uint8_t* PageHeader() const { return FPageBuffer; }
  uint8_t* PageData() const { return FPageBuffer + kPageHeaderSize; }
  std::span<uint8_t> PageDataBytes() const { return {PageData(), PageDataSize()}; }
  uint16_t PageHeaderSize() const { return kPageHeaderSize; }
  uint16_t PageSize() const;
  uint16_t PageDataSize() const;
  bool GetOwnBuffer() const { return FOwnBuffer; }
  bool GetIsDirty() const { return FIsDirty; }
  // A page marked dirty may have new content: what was checked of the old one is forgotten.
  void SetIsDirty(bool value) {
    if (value && !FIsDirty) ContentMayChange();
    FIsDirty = value;
    if (value) FEntriesChecked = false;
  }
  // Counts, for the whole process, the events after which a page may read differently than
  // before: a clean page marked dirty, a commit or rollback, a page added, cleared or read
  // again. A private copy of a clean page (TVZPageCopy) is good while the count stands still.
  static uint64_t ContentEpoch() { return FContentEpoch.load(std::memory_order_acquire); }
  static void ContentMayChange() { FContentEpoch.fetch_add(1, std::memory_order_acq_rel); }
  int32_t GetUseCount() const { return FUseCount; }
  int32_t GetSessionID() const { return FSessionID; }
  bool GetReloaded() const { return FReloaded; }
  bool GetEncryptionEnabled() const { return FEncryptionEnabled; }
  // Another session committed a newer version while this copy was held.
  bool GetStale() const { return FStale; }
  void SetEncryptionEnabled(bool value) { FEncryptionEnabled = value; }

  // The offsets of the entries a view found when it last checked the whole data area, so
  // that readers of an unchanged page need not check it again; null once the content may
  // have changed (marked dirty, read again, buffer replaced). A view starts a check with
  // StartEntryCheck, fills the offsets and calls FinishEntryCheck only when all was sound.
  const std::vector<uint16_t>* GetCheckedEntryOffsets() const {
    return FEntriesChecked ? &FCheckedEntryOffsets : nullptr;
  }
  std::vector<uint16_t>& StartEntryCheck() {
    FEntriesChecked = false;
    FCheckedEntryOffsets.clear();
    return FCheckedEntryOffsets;
  }
  void FinishEntryCheck() { FEntriesChecked = true; }

  // Header fields, read from and written to the buffer.
  int32_t GetState() const;
  void SetState(int32_t value);
  uint16_t GetPageType() const;
  void SetPageType(TVZPageType value);
  int32_t GetNextPageNo() const;
  void SetNextPageNo(int32_t value);
  uint32_t GetCRC32() const;
  void SetCRC32(uint32_t value);
  uint8_t GetCipherype() const;
  void SetCipherype(uint8_t value);
  int32_t GetObjectID() const;
  void SetObjectID(int32_t value);
  TVZPageItemID GetRecordID() const;
  void SetRecordID(TVZPageItemID value);

 private:
  friend class TVZPageManager;
  friend class TVZDiskPageManager;
  friend class TVZSortedPageList;

  TVZPageManager& LPageManager;
  int32_t FPageNo = -1;
  uint8_t* FPageBuffer = nullptr;
  bool FOwnBuffer = true;
  bool FIsDirty = false;
  int32_t FUseCount = 0;
  // Held while it sat in the shared list, so counted in the manager's FSharedPagesInUse.
  bool FCountedInUse = false;
  TVZSortedPageList* FParentList = nullptr;
  TVZPageElement* FListElement = nullptr;  // its entry in FParentList
  int32_t FSessionID = -1;
  bool FReloaded = false;
  bool FEncryptionEnabled = true;
  bool FStale = false;
  std::vector<TVZPageTableStateInfo> FTableStates;  // indexed by session id + 2
  bool FEntriesChecked = false;
  std::vector<uint16_t> FCheckedEntryOffsets;
  inline static std::atomic<uint64_t> FContentEpoch{0};
};

// A typed view over one page, from which the page classes of the table layer derive.
class TVZPageController {
 public:
  explicit TVZPageController(TVZPage& page) : LPage(&page) {}

  TVZPage& GetPage() const { return *LPage; }
  int32_t GetPageNo() const { return LPage->GetPageNo(); }
  uint16_t PageSize() const { return LPage->PageSize(); }
  uint8_t* GetPageBuffer() const { return LPage->GetPageBuffer(); }
  bool GetOwnBuffer() const { return LPage->GetOwnBuffer(); }
  bool GetIsDirty() const { return LPage->GetIsDirty(); }
  void SetIsDirty(bool value) { LPage->SetIsDirty(value); }
  int32_t GetUseCount() const { return LPage->GetUseCount(); }
  TVZPageManager& GetPageManager() const { return LPage->GetPageManager(); }
  uint8_t* PageData() const { return LPage->PageData(); }
  uint16_t PageDataSize() const { return LPage->PageDataSize(); }
  void EnlargePageBuffer(int64_t newSize) { LPage->EnlargePageBuffer(newSize); }

 protected:
  TVZPage* LPage;
};

}  // namespace vz
