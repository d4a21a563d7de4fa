/*
 * Stores one table's records in fixed-size slots on record pages and walks them in storage order
 * through the record page index. Each change converts the memory record to disk form, changes the
 * page, and then keeps the index's per-page counts, FRecordCount and FTableState in step.
 * GetRecordBuffer sends each navigation request to a first/last, next, prior or current read.
 * Forward reads go through FPageCopy and may fill the request's PageRows with the rest of the
 * page. Record numbers and bitmap positions come from the index counts and the slots per page.
 */
#include "tables/records/record_manager.h"

#include "storage/coding.h"
#include "storage/exception.h"
#include "storage/fetched_page.h"
#include "tables/records/page_rows.h"

namespace vz {

namespace {

// Pages states up to this value are live; above it a page is released or damaged.
constexpr int32_t kMaxLivePageState = 2147483645;

}  // namespace

TVZDiskRecordManager::TVZDiskRecordManager(TVZPageManager& pageManager,
                                           TVZBaseFieldManager& fieldManager, int32_t tableID,
                                           std::unique_ptr<TVZRecordPageIndex> recordPageIndex)
    : LPageManager(pageManager),
      LFieldManager(fieldManager),
      FTableID(tableID),
      FRecordPageIndex(std::move(recordPageIndex)),
      FPageCopy(pageManager) {}

void TVZDiskRecordManager::Init(int32_t recordBufferSize, int32_t diskRecordBufferSize,
                                int32_t /*fieldCount*/) {
  // FMaxRecordsOnPage stays 0 until this runs, and RequireInitialized takes a value of 0 or below
  // as not initialized. FDiskRecordBuffer is the scratch buffer for each conversion to or from
  // disk form.
  FMaxRecordsOnPage = RecordSlotsPerPage(LPageManager.GetPageDataSize(), diskRecordBufferSize);
  FRecordBufferSize = recordBufferSize;
  FDiskRecordBufferSize = diskRecordBufferSize;
  FDiskRecordBuffer.assign(diskRecordBufferSize, 0);
}

void TVZDiskRecordManager::RequireInitialized() const {
  if (FMaxRecordsOnPage <= 0) throw EVZException(10659, "Record manager is not initialized");
}

void TVZDiskRecordManager::LoadMetadata(const TVZTableDefinition& definition) {
  FRecordPageIndex->OpenIndex(definition.FRecordPageIndexRoot);
}

void TVZDiskRecordManager::SaveMetadata(TVZTableDefinition& definition) const {
  definition.FRecordPageIndexRoot = FRecordPageIndex->GetRootPageNo();
}

void TVZDiskRecordManager::LoadMostUpdated(const TVZTableDefinition& definition) {
  FTableState = definition.FTableState;
  FRecordCount = definition.FRecordCount;
}

void TVZDiskRecordManager::SaveMostUpdated(TVZTableDefinition& definition) const {
  definition.FTableState = FTableState;
  definition.FRecordCount = static_cast<int32_t>(FRecordCount);
}

void TVZDiskRecordManager::CreateRecordPageIndex(int32_t sessionID) {
  FRecordPageIndex->CreateIndex(sessionID);
}

void TVZDiskRecordManager::Empty(int32_t sessionID) {
  // All page numbers are collected before any page is removed, so the removals run outside the
  // index walk.
  std::vector<int32_t> pages;
  FRecordPageIndex->ForEachEntry(sessionID, [&](int32_t pageNo, int32_t) {
    pages.push_back(pageNo);
    return true;
  });
  for (int32_t pageNo : pages) LPageManager.RemovePage(sessionID, pageNo);
  // The state moves on, never back: another process may hold pages cached under an earlier
  // state, which as many new rows would otherwise bring back and make look current.
  ++FTableState;
  // The index is emptied only after its pages have been freed, and the record count then restarts
  // at zero.
  FRecordPageIndex->EmptyIndex(sessionID);
  FRecordCount = 0;
}

void TVZDiskRecordManager::Delete(int32_t sessionID) {
  // Empty runs first, while the index still lists the pages it frees.
  Empty(sessionID);
  FRecordPageIndex->DropIndex(sessionID);
}

bool TVZDiskRecordManager::CheckPage(const TVZPage& page) const {
  return CheckPageHeader(page.GetPageType(), page.GetObjectID(), page.GetState());
}

bool TVZDiskRecordManager::CheckPageHeader(uint16_t pageType, int32_t objectID,
                                           int32_t state) const {
  if (!FPageCheck) return true;
  // With checks off, every header passes. With checks on, all three fields must match.
  return pageType == static_cast<uint16_t>(TVZPageType::ptTableRecord) && objectID == FTableID &&
         state <= kMaxLivePageState;
}

// --- Changing records ----------------------------------------------------------------

bool TVZDiskRecordManager::AddRecord(int32_t sessionID, std::span<const uint8_t> recordBuffer,
                                     TVZPageItemID& recordID) {
  try {
    // Any EVZException raised while inserting becomes false here.
    InsertRecord(sessionID, recordBuffer, recordID);
    return true;
  } catch (const EVZException&) {
    return false;
  }
}

void TVZDiskRecordManager::InsertRecord(int32_t sessionID, std::span<const uint8_t> recordBuffer,
                                        TVZPageItemID& recordID) {
  RequireInitialized();
  LFieldManager.MemRecordBufferToDiskRecordBuffer(recordBuffer, FDiskRecordBuffer);
  int32_t pageNo = -1;
  // An existing page with a free slot is used first. Only when the index finds none is a new page
  // added and stamped with the table's id.
  if (FRecordPageIndex->FindPageForNewRecord(sessionID, FMaxRecordsOnPage, pageNo)) {
    TVZFetchedPage page(LPageManager, sessionID, pageNo, TVZPageType::ptTableRecord);
    // A page that the index offers but that carries another table's id is refused with 10660, and
    // nothing is written to it.
    if (page->GetObjectID() != FTableID) {
      throw EVZException(10660, "Record page %d does not belong to the table", {pageNo});
    }
    TVZSmallRecordPage view = View(page.Get());
    view.AddRecord(FDiskRecordBuffer, recordID);
  } else {
    TVZFetchedPage page(LPageManager, LPageManager.AddPage(sessionID, TVZPageType::ptTableRecord));
    page->SetObjectID(FTableID);
    TVZSmallRecordPage view = View(page.Get());
    view.AddRecord(FDiskRecordBuffer, recordID);
  }
  // The index is told of one more record on the page, with FMaxRecordsOnPage passed as the page's
  // capacity.
  FRecordPageIndex->AddRecord(sessionID, recordID.PageNo, 1, FMaxRecordsOnPage);
  ++FRecordCount;
  ++FTableState;
}

bool TVZDiskRecordManager::UpdateRecord(int32_t sessionID, std::span<const uint8_t> recordBuffer,
                                        const TVZPageItemID& recordID) {
  RequireInitialized();
  LFieldManager.MemRecordBufferToDiskRecordBuffer(recordBuffer, FDiskRecordBuffer);
  TVZFetchedPage page(LPageManager, sessionID, recordID.PageNo, TVZPageType::ptTableRecord);
  TVZSmallRecordPage view = View(page.Get());
  // A free slot answers false and leaves FTableState unchanged.
  if (!view.UpdateRecord(FDiskRecordBuffer, recordID)) return false;
  ++FTableState;
  return true;
}

bool TVZDiskRecordManager::DeleteRecord(int32_t sessionID, const TVZPageItemID& recordID) {
  RequireInitialized();
  int32_t remaining = 0;
  {
    TVZFetchedPage page(LPageManager, sessionID, recordID.PageNo, TVZPageType::ptTableRecord);
    TVZSmallRecordPage view = View(page.Get());
    if (!view.DeleteRecord(recordID)) return false;
    remaining = view.GetRecordCount();
  }
  // The guard keeps a count that is already zero from going negative.
  if (FRecordCount > 0) --FRecordCount;
  ++FTableState;
  FRecordPageIndex->DeleteRecord(sessionID, recordID.PageNo, remaining);
  // A page that has lost its last record is freed after the index has been given its remaining
  // count of 0.
  if (remaining == 0) LPageManager.RemovePage(sessionID, recordID.PageNo);
  return true;
}

// --- Reading ---------------------------------------------------------------------------

void TVZDiskRecordManager::Deliver(TVZSmallRecordPage& page, const TVZPageItemID& recordID,
                                   TVZNavigationInfo& navigationInfo) {
  std::span<const uint8_t> stored;
  // Bytes are looked up only when the caller wants the record. A request for the position alone
  // passes an empty span, and DeliverBytes then converts nothing.
  if (navigationInfo.RecordBuffer != nullptr) {
    stored = page.RecordBytes(recordID);
    if (stored.empty()) throw EVZException(20145, "Record not found");
  }
  DeliverBytes(stored, recordID, navigationInfo);
}

void TVZDiskRecordManager::DeliverBytes(std::span<const uint8_t> stored,
                                        const TVZPageItemID& recordID,
                                        TVZNavigationInfo& navigationInfo) {
  if (navigationInfo.RecordBuffer != nullptr) {
    LFieldManager.DiskRecordBufferToMemRecordBuffer(
        stored, {navigationInfo.RecordBuffer, static_cast<size_t>(FRecordBufferSize)});
  }
  navigationInfo.RecordID = recordID;
  // Clearing both flags turns the request into an ordinary position, so the next step moves
  // relative to RecordID.
  navigationInfo.FirstPosition = false;
  navigationInfo.LastPosition = false;
  navigationInfo.GetRecordResult = TVZGetRecordResult::grrOK;
}

void TVZDiskRecordManager::GetRecordBuffer(int32_t sessionID, TVZNavigationInfo& navigationInfo) {
  using enum TVZGetRecordMode;
  using enum TVZGetRecordResult;
  RequireInitialized();
  // grrError is the starting result. Each read path that returns without delivering leaves it in
  // place, so a failed page check reports an error.
  navigationInfo.GetRecordResult = grrError;
  // An empty table answers grrEOF for every mode, including backward steps and reads of the
  // current record.
  if (FRecordCount == 0) {
    navigationInfo.GetRecordResult = grrEOF;
    return;
  }
  const TVZGetRecordMode mode = navigationInfo.GetRecordMode;
  // At FirstPosition, a forward step reads the first record and a backward step answers grrBOF,
  // while grmCurrent keeps grrError. LastPosition mirrors this.
  if (navigationInfo.FirstPosition) {
    if (mode == grmNext) ReadFirstOrLast(sessionID, true, navigationInfo);
    if (mode == grmPrior) navigationInfo.GetRecordResult = grrBOF;
  } else if (navigationInfo.LastPosition) {
    if (mode == grmPrior) ReadFirstOrLast(sessionID, false, navigationInfo);
    if (mode == grmNext) navigationInfo.GetRecordResult = grrEOF;
  } else if (mode == grmNext) {
    ReadNext(sessionID, navigationInfo);
  } else if (mode == grmPrior) {
    ReadPrior(sessionID, navigationInfo);
  } else {
    ReadCurrent(sessionID, navigationInfo);
  }
}

void TVZDiskRecordManager::ReadFirstOrLast(int32_t sessionID, bool first,
                                           TVZNavigationInfo& navigationInfo) {
  // A new read: the rows a read before took ahead (perhaps of the same page) are done with.
  if (navigationInfo.PageRows != nullptr) navigationInfo.PageRows->Clear();
  int32_t pageNo = -1;
  const bool found = first ? FRecordPageIndex->GetFirstRecordPage(sessionID, pageNo)
                           : FRecordPageIndex->GetLastRecordPage(sessionID, pageNo);
  if (!found) return;  // grrError
  TVZFetchedPage page(LPageManager, sessionID, pageNo, TVZPageType::ptAny);
  if (!CheckPage(page.Get())) return;
  TVZSmallRecordPage view = View(page.Get());
  // Pages listed in the index are taken to hold records. If the slot is free and a buffer was
  // given, Deliver raises 20145.
  Deliver(view, first ? view.GetFirstRecordID() : view.GetLastRecordID(), navigationInfo);
}

void TVZDiskRecordManager::ReadAhead(int32_t sessionID, uint64_t epoch, TVZPage& page,
                                     TVZSmallRecordPage& view, TVZNavigationInfo& navigationInfo) {
  TVZPageRows* rows = navigationInfo.PageRows;
  if (rows == nullptr) return;
  const TVZPageItemID reached = navigationInfo.RecordID;
  // Rows still being handed out from this same page are kept as they are, with their own epoch and
  // FNext, and are not refilled.
  if (rows->IsPartlyHanded(reached.PageNo)) return;
  // Clearing before the checks below means a step that cannot read ahead leaves no rows from an
  // earlier page behind.
  rows->Clear();
  // Only a clean page's copy stays as it is until the epoch moves.
  if (navigationInfo.RecordBuffer == nullptr ||
      FPageCopy.Find(sessionID, page.GetPageNo()) != &page)
    return;
  // The epoch was taken before the page was read, so a change made during the read makes Next
  // refuse every row.
  rows->Start(sessionID, epoch, reached, FRecordBufferSize);
  TVZPageItemID recordID = reached;
  // Walks the used slots after `reached` in slot order and converts each one straight into the row
  // store.
  while (view.GetNextRecordID(recordID)) {
    const std::span<const uint8_t> stored = view.RecordBytes(recordID);
    // Left to the step that reaches it, which reports it.
    if (stored.empty()) break;
    LFieldManager.DiskRecordBufferToMemRecordBuffer(
        stored, {rows->Add(recordID), static_cast<size_t>(FRecordBufferSize)});
  }
}

void TVZDiskRecordManager::ReadNext(int32_t sessionID, TVZNavigationInfo& navigationInfo) {
  TVZPageItemID recordID = navigationInfo.RecordID;
  // Before the page is read: a change while it is read leaves the rows read ahead unused.
  const uint64_t epoch = TVZPage::ContentEpoch();
  bool delivered = false;
  // A page number of 0 or below, or one past the file, skips the page read and asks the index for
  // the following page.
  if (IsPageInFile(recordID.PageNo)) {
    // The caller's PageHold lets the page stay fetched for the next step.
    FPageCopy.ReadPage(navigationInfo.PageHold, sessionID, recordID.PageNo, TVZPageType::ptAny,
                       [&](TVZPage& page) {
                         // A page freed under the cursor has no slots left to visit: go on with the
                         // next page.
                         if (!CheckPage(page)) return;
                         TVZSmallRecordPage view = View(page);
                         if (view.GetNextRecordID(recordID)) {
                           Deliver(view, recordID, navigationInfo);
                           delivered = true;
                           ReadAhead(sessionID, epoch, page, view, navigationInfo);
                         }
                       });
    // The page had no later used slot or failed its check, so the index supplies the page after
    // recordID.PageNo.
    if (delivered) return;
  }
  int32_t nextPageNo = -1;
  if (!FRecordPageIndex->GetNextRecordPage(sessionID, recordID.PageNo, nextPageNo)) {
    navigationInfo.GetRecordResult = TVZGetRecordResult::grrEOF;
    return;
  }
  FPageCopy.ReadPage(navigationInfo.PageHold, sessionID, nextPageNo, TVZPageType::ptAny,
                     [&](TVZPage& page) {
                       if (!CheckPage(page)) return;  // grrError
                       TVZSmallRecordPage view = View(page);
                       // The first slot of the next page is delivered directly, and read-ahead
                       // fills from there using the same pre-read epoch.
                       Deliver(view, view.GetFirstRecordID(), navigationInfo);
                       ReadAhead(sessionID, epoch, page, view, navigationInfo);
                     });
}

void TVZDiskRecordManager::ReadPrior(int32_t sessionID, TVZNavigationInfo& navigationInfo) {
  TVZPageItemID recordID = navigationInfo.RecordID;
  if (IsPageInFile(recordID.PageNo)) {
    bool pageGone = false;
    bool delivered = false;
    // Backward steps pass no PageHold and never fill PageRows. Read-ahead serves forward steps
    // only.
    FPageCopy.ReadPage(nullptr, sessionID, recordID.PageNo, TVZPageType::ptAny, [&](TVZPage& page) {
      if (!CheckPage(page)) {
        pageGone = true;
        return;
      }
      TVZSmallRecordPage view = View(page);
      if (view.GetPriorRecordID(recordID)) {
        Deliver(view, recordID, navigationInfo);
        delivered = true;
      }
    });
    // The current page is gone: answer as a request for the last record.
    if (pageGone) ReadFirstOrLast(sessionID, false, navigationInfo);
    if (pageGone || delivered) return;
  }
  int32_t priorPageNo = -1;
  // No earlier record page means the cursor stood on the first record.
  if (!FRecordPageIndex->GetPriorRecordPage(sessionID, recordID.PageNo, priorPageNo)) {
    navigationInfo.GetRecordResult = TVZGetRecordResult::grrBOF;
    return;
  }
  FPageCopy.ReadPage(nullptr, sessionID, priorPageNo, TVZPageType::ptAny, [&](TVZPage& page) {
    if (!CheckPage(page)) return;  // grrError
    TVZSmallRecordPage view = View(page);
    // The last slot of the previous page is the record just before the current one in storage
    // order.
    Deliver(view, view.GetLastRecordID(), navigationInfo);
  });
}

bool TVZDiskRecordManager::IsPageInFile(int32_t pageNo) {
  // Numbers of 0 or below answer false without asking the page manager.
  if (pageNo <= 0) return false;
  // Files only grow while open: the count is asked again (a header read under a file lock)
  // only for a page past the one last known.
  if (pageNo >= FKnownPageCount) FKnownPageCount = LPageManager.GetPageCount();
  return pageNo < FKnownPageCount;
}

bool TVZDiskRecordManager::ReadCurrentFromBytes(int32_t sessionID,
                                                TVZNavigationInfo& navigationInfo) {
  const TVZPageItemID recordID = navigationInfo.RecordID;
  const int32_t slot = recordID.PageItemNo;
  // A slot at or past the page's capacity cannot be located by offset, so it falls back. A page
  // just read this way is fetched in full the second time, and resetting FLastUncachedPageNo lets
  // a later request for it try the byte read again.
  if (slot >= FMaxRecordsOnPage || recordID.PageNo == FLastUncachedPageNo) {
    FLastUncachedPageNo = -1;
    return false;
  }
  // The page's header, the byte of the slot's bit and the record: what CheckPage,
  // IsSlotUsed and Deliver look at on a fetched page.
  uint8_t header[kPageHeaderSize];
  uint8_t slotBits = 0;
  const TVZPageManager::TPageBytes pieces[] = {
      {0, kPageHeaderSize, header},
      {kPageHeaderSize + TVZSmallRecordPage::SlotBitOffset(slot), 1, &slotBits},
      {static_cast<int32_t>(kPageHeaderSize + TVZSmallRecordPage::SlotRecordOffset(
                                                  slot, FMaxRecordsOnPage, FDiskRecordBufferSize)),
       FDiskRecordBufferSize, FDiskRecordBuffer.data()}};
  // False means the page manager could not serve the bytes without fetching, so the page is read
  // in full. FLastUncachedPageNo is set only after a byte read succeeds.
  if (!LPageManager.ReadUncachedPageBytes(sessionID, recordID.PageNo, pieces)) return false;
  FLastUncachedPageNo = recordID.PageNo;
  using O = TVZPageHeaderOffsets;
  if (!CheckPageHeader(DecodeFixed16(header + O::kPageType),
                       static_cast<int32_t>(DecodeFixed32(header + O::kObjectID)),
                       static_cast<int32_t>(DecodeFixed32(header + O::kState)))) {
    return true;  // grrError, as for a fetched page that fails the check
  }
  // A free slot answers true with grrError left in place, as the fetched path does when IsSlotUsed
  // fails.
  if (!TVZSmallRecordPage::SlotBitSet(slotBits, slot)) return true;
  // FDiskRecordBuffer now holds the slot's disk record, and it is converted only when the request
  // has a buffer.
  DeliverBytes(FDiskRecordBuffer, recordID, navigationInfo);
  return true;
}

void TVZDiskRecordManager::ReadCurrent(int32_t sessionID, TVZNavigationInfo& navigationInfo) {
  const TVZPageItemID recordID = navigationInfo.RecordID;
  // A page number outside the file leaves grrError.
  if (!IsPageInFile(recordID.PageNo)) return;
  const auto deliver = [&](TVZPage& page) {
    if (!CheckPage(page)) return;
    TVZSmallRecordPage view = View(page);
    if (!view.IsSlotUsed(recordID.PageItemNo)) return;
    Deliver(view, recordID, navigationInfo);
  };
  // A copy that FPageCopy already holds is used with no read at all. The partial byte read comes
  // next, and a full page read comes last.
  if (TVZPage* copy = FPageCopy.Find(sessionID, recordID.PageNo)) {
    deliver(*copy);
    return;
  }
  if (ReadCurrentFromBytes(sessionID, navigationInfo)) return;
  FPageCopy.ReadPage(nullptr, sessionID, recordID.PageNo, TVZPageType::ptAny, deliver);
}

// --- Record numbers and positions ------------------------------------------------------

int TVZDiskRecordManager::CompareRecordID(const TVZPageItemID& recordID1,
                                          const TVZPageItemID& recordID2) {
  // Orders by page first and then by slot, which is storage order: (3,9) comes before (4,0).
  if (recordID1.PageNo != recordID2.PageNo) return recordID1.PageNo < recordID2.PageNo ? -1 : 1;
  if (recordID1.PageItemNo != recordID2.PageItemNo) {
    return recordID1.PageItemNo < recordID2.PageItemNo ? -1 : 1;
  }
  return 0;
}

int64_t TVZDiskRecordManager::GetRecNo(int32_t sessionID, const TVZPageItemID& recordID) {
  RequireInitialized();
  int64_t before = 0;
  // Index entries come in ascending page order, so the walk adds up counts until it reaches the
  // first page at or past the record's page.
  FRecordPageIndex->ForEachEntry(sessionID, [&](int32_t pageNo, int32_t count) {
    if (pageNo >= recordID.PageNo) return false;
    before += count;
    return true;
  });
  TVZFetchedPage page(LPageManager, sessionID, recordID.PageNo, TVZPageType::ptTableRecord);
  // The +1 makes the number 1-based. For example, with 10 and 7 records on earlier pages and the
  // record at 0-based slot rank 2, the result is 10+7+2+1 = 20.
  return before + View(page.Get()).GetRecNoOnPage(recordID) + 1;
}

void TVZDiskRecordManager::SetRecNo(int32_t sessionID, TVZPageItemID& recordID, int64_t recNo) {
  RequireInitialized();
  int64_t sum = 0;
  int32_t foundPageNo = -1;
  int64_t recNoOnPage = 0;
  // A recNo below 1 skips the walk, so it also ends in 20113.
  if (recNo >= 1) {
    FRecordPageIndex->ForEachEntry(sessionID, [&](int32_t pageNo, int32_t count) {
      // For example, with counts 10, 7 and 5 and a recNo of 15: 0+10 > 14 fails and sum becomes
      // 10; 10+7 > 14 holds, so the second page is chosen with recNoOnPage 4, its fifth record.
      if (sum + count > recNo - 1) {
        foundPageNo = pageNo;
        recNoOnPage = recNo - 1 - sum;
        return false;
      }
      sum += count;
      return true;
    });
  }
  // This is also reached when recNo is larger than the sum of all counts.
  if (foundPageNo < 0) throw EVZException(20113, "Cannot set RecNo greater than RecordCount");
  TVZFetchedPage page(LPageManager, sessionID, foundPageNo, TVZPageType::ptTableRecord);
  recordID = View(page.Get()).GetRecordID(static_cast<int32_t>(recNoOnPage));
}

int64_t TVZDiskRecordManager::RecordIDToPosition(const TVZPageItemID& recordID) const {
  // For example, with 40 slots per page, page 3 slot 5 becomes 125. Widening to int64 first keeps
  // the product from overflowing 32 bits.
  return int64_t{recordID.PageNo} * FMaxRecordsOnPage + recordID.PageItemNo;
}

TVZPageItemID TVZDiskRecordManager::PositionToRecordID(int64_t position) const {
  RequireInitialized();
  // The inverse: 125 / 40 = 3 and 125 % 40 = 5 give back page 3, slot 5.
  return {static_cast<int32_t>(position / FMaxRecordsOnPage),
          static_cast<uint16_t>(position % FMaxRecordsOnPage)};
}

int64_t TVZDiskRecordManager::GetMaxPosition(int32_t sessionID) {
  int32_t lastPageNo = -1;
  // A table with no record page gives 1. Otherwise the result is one past the last slot of the
  // last record page: a last page of 3 with 40 slots gives 160.
  if (!FRecordPageIndex->GetLastRecordPage(sessionID, lastPageNo)) return 1;
  return (int64_t{lastPageNo} + 1) * FMaxRecordsOnPage;
}

// --- Validation and repair -------------------------------------------------------------

void TVZDiskRecordManager::ValidateRecordPageIndex(int32_t sessionID) {
  int64_t sum = 0;
  FRecordPageIndex->ForEachEntry(sessionID, [&](int32_t, int32_t count) {
    sum += count;
    return true;
  });
  // Every index count is added up, so a page that is missing or counted twice shows up as a
  // mismatch with FRecordCount.
  if (sum != FRecordCount) {
    throw EVZException(20292,
                       "Invalid table RecordPageIndex or MostUpdated. "
                       "RecordPageIndex.RecordCount=%d, MostUpdated.RecordCount=%d",
                       {sum, FRecordCount});
  }
}

void TVZDiskRecordManager::RebuildRecordPageIndex(int32_t sessionID,
                                                  const std::function<bool(int32_t)>& isPageUsed) {
  RequireInitialized();
  // The index and FRecordCount start over, and both are rebuilt from the scan.
  FRecordPageIndex->CreateIndex(sessionID);
  FRecordCount = 0;
  const bool pageCheck = FPageCheck;
  // Checks are forced on so that only the table's live record pages are counted. The caller's
  // setting is put back after the loop.
  FPageCheck = true;
  // Scans every page from 1 up, whether or not the old index listed it.
  for (int32_t pageNo = 1; pageNo < LPageManager.GetPageCount(); ++pageNo) {
    try {
      int32_t count = 0;
      {
        TVZFetchedPage page(LPageManager, sessionID, pageNo, TVZPageType::ptAny);
        // A continue inside this block still hands the page back when the fetched page leaves
        // scope.
        if (!CheckPage(page.Get()) || !isPageUsed(pageNo)) continue;
        count = View(page.Get()).GetRecordCount();
      }
      // Pages with no records get no index entry.
      if (count == 0) continue;
      FRecordPageIndex->AddRecord(sessionID, pageNo, count, FMaxRecordsOnPage);
      FRecordCount += count;
    } catch (const EVZException&) {
      // A page that cannot be read is left out of the rebuilt index.
    }
  }
  FPageCheck = pageCheck;
}

}  // namespace vz
