// The record page index of a disk table: the B-tree record page index behind the
// interface the record manager calls. Its pages carry the table id as owner.
#pragma once

#include <vector>

#include "tables/btree/page_index.h"
#include "tables/records/record_page_index.h"

namespace vz {

// Every override forwards to FIndex. The page lookups turn the tree's negative "not found" answer
// into false through Found.
class TVZDiskRecordPageIndex : public TVZRecordPageIndex {
 public:
  TVZDiskRecordPageIndex(TVZPageManager& pageManager, int32_t tableID);

  void CreateIndex(int32_t sessionID) override;
  void OpenIndex(int32_t rootPageNo) override { FIndex.OpenIndex(rootPageNo); }
  int32_t GetRootPageNo() const override { return FIndex.GetRootPageNo(); }
  void EmptyIndex(int32_t sessionID) override { FIndex.EmptyIndex(sessionID); }
  void DropIndex(int32_t sessionID) override { FIndex.DropIndex(sessionID); }
  bool FindPageForNewRecord(int32_t sessionID, int32_t maxRecordsOnPage, int32_t& pageNo) override {
    return FIndex.FindPageForNewRecord(sessionID, maxRecordsOnPage, pageNo);
  }
  void AddRecord(int32_t sessionID, int32_t pageNo, int32_t addCount,
                 int32_t maxRecordsOnPage) override {
    FIndex.AddRecord(sessionID, pageNo, addCount, maxRecordsOnPage);
  }
  void DeleteRecord(int32_t sessionID, int32_t pageNo, int32_t newItemCount) override {
    FIndex.DeleteRecord(sessionID, pageNo, newItemCount);
  }
  // On false, pageNo keeps whatever the caller passed in, so callers should read it only after
  // true.
  bool GetFirstRecordPage(int32_t sessionID, int32_t& pageNo) override {
    return Found(FIndex.GetFirstRecordPage(sessionID), pageNo);
  }
  bool GetLastRecordPage(int32_t sessionID, int32_t& pageNo) override {
    return Found(FIndex.GetLastRecordPage(sessionID), pageNo);
  }
  bool GetNextRecordPage(int32_t sessionID, int32_t currentPageNo, int32_t& pageNo) override {
    return Found(FIndex.GetNextRecordPage(sessionID, currentPageNo), pageNo);
  }
  bool GetPriorRecordPage(int32_t sessionID, int32_t currentPageNo, int32_t& pageNo) override {
    return Found(FIndex.GetPriorRecordPage(sessionID, currentPageNo), pageNo);
  }
  void ForEachEntry(int32_t sessionID, const TEntryVisitor& visit) override {
    FIndex.ForEachEntry(sessionID, visit);
  }
  // The tree's inconsistencies as data; `pages` receives the tree's pages.
  std::vector<TVZBTreeFinding> Verify(int32_t sessionID, std::vector<int32_t>* pages = nullptr) {
    return FIndex.Verify(sessionID, 100, pages);
  }

 private:
  // TIndex uses a using declaration to make the base's ForEachEntry reachable here, and it
  // inherits the record page index constructors.
  class TIndex : public TVZBTreeRecordPageIndex {
   public:
    using TVZBTreePageIndex::ForEachEntry;
    using TVZBTreeRecordPageIndex::TVZBTreeRecordPageIndex;
  };
  // Example: found = -1 answers false and leaves pageNo alone. found = 12 sets pageNo to 12 and
  // answers true. Page 0 counts as found.
  static bool Found(int32_t found, int32_t& pageNo) {
    if (found < 0) return false;
    pageNo = found;
    return true;
  }

  TIndex FIndex;
  // This is the owner id that CreateIndex hands to the tree when it makes a new root.
  int32_t FTableID;
};

}  // namespace vz
