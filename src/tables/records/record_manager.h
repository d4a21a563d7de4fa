// The records of one disk table: fixed-size slots on record pages, found in order through
// the record page index. Storage order is ascending page number, then ascending slot; new
// records fill free slots of existing pages first.
//
// Record count and table state (the change counter other sessions compare) live in the
// table's most updated block; the state grows by one on every successful add, update and
// delete. Every operation takes the calling session's id, so the session works on its own
// copies of changed pages; every page taken is handed back on every path.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "storage/page_copy.h"
#include "storage/page_manager.h"
#include "tables/meta/field_manager.h"
#include "tables/meta/table_definition.h"
#include "tables/records/base_record_manager.h"
#include "tables/records/navigation_info.h"
#include "tables/records/record_page.h"
#include "tables/records/record_page_index.h"

namespace vz {

class TVZDiskRecordManager : public TVZBaseRecordManager {
 public:
  TVZDiskRecordManager(TVZPageManager& pageManager, TVZBaseFieldManager& fieldManager,
                       int32_t tableID, std::unique_ptr<TVZRecordPageIndex> recordPageIndex);

  // Derives the slots per page (20174 when a disk record does not fit a page).
  void Init(int32_t recordBufferSize, int32_t diskRecordBufferSize, int32_t fieldCount);
  void LoadMetadata(const TVZTableDefinition& definition);  // opens the page index
  void SaveMetadata(TVZTableDefinition& definition) const;
  void LoadMostUpdated(const TVZTableDefinition& definition);
  void SaveMostUpdated(TVZTableDefinition& definition) const;
  void CreateRecordPageIndex(int32_t sessionID);
  // Frees every record page and empties the page index (root kept).
  void Empty(int32_t sessionID) override;
  // Empties, then frees the page index.
  void Delete(int32_t sessionID);

  // Any error answers false (the caller drops the session's changes).
  bool AddRecord(int32_t sessionID, std::span<const uint8_t> recordBuffer,
                 TVZPageItemID& recordID) override;
  // False when the slot is free.
  bool UpdateRecord(int32_t sessionID, std::span<const uint8_t> recordBuffer,
                    const TVZPageItemID& recordID) override;
  bool DeleteRecord(int32_t sessionID, const TVZPageItemID& recordID) override;
  void GetRecordBuffer(int32_t sessionID, TVZNavigationInfo& navigationInfo) override;

  static int CompareRecordID(const TVZPageItemID& recordID1, const TVZPageItemID& recordID2);
  int64_t GetApproximateRecNo() const { return FRecordCount / 2; }
  // 1-based record numbers in storage order; 20113 past the last record.
  void SetRecNo(int32_t sessionID, TVZPageItemID& recordID, int64_t recNo) override;
  int64_t GetRecNo(int32_t sessionID, const TVZPageItemID& recordID) override;
  // Repair: a new page index from the pages that carry the table's id, pass the page
  // check and are marked used by `isPageUsed`.
  void RebuildRecordPageIndex(int32_t sessionID, const std::function<bool(int32_t)>& isPageUsed);
  // 20292 when the index's counts do not add up to the stored record count.
  void ValidateRecordPageIndex(int32_t sessionID);

  // Position numbers of record bitmaps: PageNo x M + PageItemNo.
  int64_t RecordIDToPosition(const TVZPageItemID& recordID) const override;
  TVZPageItemID PositionToRecordID(int64_t position) const override;
  int64_t GetMaxPosition(int32_t sessionID) override;

  // Whether navigation checks record pages (off while repairing or for old files).
  void SetPageCheck(bool value) { FPageCheck = value; }
  // Type 10, the table's id, and a state below the released mark.
  bool CheckPage(const TVZPage& page) const;
  // The same check on the header fields as read from a page header.
  bool CheckPageHeader(uint16_t pageType, int32_t objectID, int32_t state) const;

  int64_t GetRecordCount() const override { return FRecordCount; }
  int32_t GetTableState() const override { return FTableState; }
  int32_t GetRecordBufferSize() const { return FRecordBufferSize; }
  int32_t GetDiskRecordBufferSize() const override { return FDiskRecordBufferSize; }
  int32_t GetMaxRecordsOnPage() const { return FMaxRecordsOnPage; }
  int32_t GetTableID() const { return FTableID; }
  TVZRecordPageIndex& GetRecordPageIndex() { return *FRecordPageIndex; }

 private:
  TVZSmallRecordPage View(TVZPage& page) const {
    return TVZSmallRecordPage(page, FMaxRecordsOnPage, FDiskRecordBufferSize);
  }
  // Reads the slot into `navigationInfo`'s buffer (when given) and answers grrOK.
  void Deliver(TVZSmallRecordPage& page, const TVZPageItemID& recordID,
               TVZNavigationInfo& navigationInfo);
  void DeliverBytes(std::span<const uint8_t> stored, const TVZPageItemID& recordID,
                    TVZNavigationInfo& navigationInfo);
  // ReadCurrent from the few bytes it needs when the page manager can give them without
  // fetching the page (a record looked up by an index, its page not cached): true when
  // that answered the request. A page asked for twice in a row is fetched instead: its
  // records are likely read together (an index in storage order), and from the cache.
  bool ReadCurrentFromBytes(int32_t sessionID, TVZNavigationInfo& navigationInfo);
  // After a forward step delivered a record of `page`: the page's later records into the
  // request's PageRows, when it asks for them, and the page is a clean copy read at `epoch`.
  void ReadAhead(int32_t sessionID, uint64_t epoch, TVZPage& page, TVZSmallRecordPage& view,
                 TVZNavigationInfo& navigationInfo);
  void ReadFirstOrLast(int32_t sessionID, bool first, TVZNavigationInfo& navigationInfo);
  void ReadNext(int32_t sessionID, TVZNavigationInfo& navigationInfo);
  void ReadPrior(int32_t sessionID, TVZNavigationInfo& navigationInfo);
  void ReadCurrent(int32_t sessionID, TVZNavigationInfo& navigationInfo);
  void InsertRecord(int32_t sessionID, std::span<const uint8_t> recordBuffer,
                    TVZPageItemID& recordID);
  void RequireInitialized() const;
  // Whether a page number read from a cursor or an index lies inside the file.
  bool IsPageInFile(int32_t pageNo);

  TVZPageManager& LPageManager;
  TVZBaseFieldManager& LFieldManager;
  int32_t FTableID;
  std::unique_ptr<TVZRecordPageIndex> FRecordPageIndex;
  int64_t FRecordCount = 0;
  int32_t FTableState = 0;
  int32_t FRecordBufferSize = 0;
  int32_t FDiskRecordBufferSize = 0;
  int32_t FMaxRecordsOnPage = 0;
  bool FPageCheck = true;
  int32_t FKnownPageCount = 0;
  int32_t FLastUncachedPageNo = -1;  // the page ReadCurrentFromBytes read last
  std::vector<uint8_t> FDiskRecordBuffer;
  // The page a scan read last: its next records are read from the copy.
  TVZPageCopy FPageCopy;
};

}  // namespace vz
