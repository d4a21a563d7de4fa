// The page indexes of a table: B-trees whose keys are page numbers (signed 32-bit,
// ascending, unique) and whose leaf references are 2-byte counters. The record page index
// counts the records on each record page; the BLOB page index counts the bytes used on
// each shared BLOB page. Every call takes the session whose page view it works on.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "storage/page_manager.h"
#include "tables/btree/btree.h"
#include "tables/btree/key_ref.h"

namespace vz {

class TVZBTreePageIndex {
 public:
  explicit TVZBTreePageIndex(TVZPageManager& pageManager);
  TVZBTreePageIndex(const TVZBTreePageIndex&) = delete;
  TVZBTreePageIndex& operator=(const TVZBTreePageIndex&) = delete;

  // Allocates an empty root and answers its page number.
  int32_t CreateIndex(int32_t sessionID, int32_t objectID = -1);
  void OpenIndex(int32_t rootPageNo) {
    ForgetRoomHint();
    FTree.OpenIndex(rootPageNo);
  }
  int32_t GetRootPageNo() const { return FTree.GetRootPageNo(); }
  void EmptyIndex(int32_t sessionID) {
    ForgetRoomHint();
    FTree.EmptyIndex(sessionID);
  }
  void DropIndex(int32_t sessionID) {
    ForgetRoomHint();
    FTree.DropIndex(sessionID);
  }
  TVZBTree& GetTree() {
    ForgetRoomHint();
    return FTree;
  }

  // The counter of a listed page; -1 when the page is not listed.
  int32_t GetCounter(int32_t sessionID, int32_t pageNo);
  // Lists the page with `counter`, or updates its counter; 0 removes the entry.
  void SetCounter(int32_t sessionID, int32_t pageNo, int32_t counter);
  // Listed pages in ascending order; -1 when there is none.
  int32_t GetFirstPage(int32_t sessionID);
  int32_t GetLastPage(int32_t sessionID);
  int32_t GetNextPage(int32_t sessionID, int32_t currentPageNo);
  int32_t GetPriorPage(int32_t sessionID, int32_t currentPageNo);
  // The sum of all counters.
  int64_t SumCounters(int32_t sessionID);
  std::vector<TVZBTreeFinding> Verify(int32_t sessionID, size_t maxFindings = 100,
                                      std::vector<int32_t>* pages = nullptr) {
    return FTree.Verify(sessionID, maxFindings, pages);
  }
  // Visits the entries in page order until `visit(pageNo, counter)` answers false.
  void ForEachEntry(int32_t sessionID, const std::function<bool(int32_t, int32_t)>& visit);

 protected:
  // A page whose counter is below `limit`: from the last entry backwards through at most
  // as many entries as the last leaf holds, then from the first entry forwards through at
  // most as many as the first leaf holds; -1 when none. `counter` gets the page's counter.
  int32_t FindPageWithRoom(int32_t sessionID, int32_t limit, int32_t& counter);
  // Finds the page's entry once and gives it the counter `change` answers for the current
  // one (-1 when the page is not listed), as SetCounter does.
  void ChangeCounter(int32_t sessionID, int32_t pageNo,
                     const std::function<int32_t(int32_t counter)>& change);

  TVZPageKeyRef FKeyRef;
  TVZBTree FTree;

 private:
  // Where FindPageWithRoom last found its page. A store finds a page and then changes
  // that page's counter; the change starts from here instead of descending again, and
  // only after the leaf is seen to still hold the page there. Used by the next call only:
  // every other call that reads or changes entries forgets it.
  struct TRoomHint {
    bool Valid = false;
    int32_t SessionID = -1;
    int32_t PageNo = -1;
    TVZKeyPath Path;
  };
  TRoomHint FRoomHint;
  void ForgetRoomHint() { FRoomHint.Valid = false; }
};

// One entry per record page with the number of records on it.
class TVZBTreeRecordPageIndex : public TVZBTreePageIndex {
 public:
  using TVZBTreePageIndex::TVZBTreePageIndex;

  // A listed page holding fewer than `maxRecordsOnPage` records; false when none.
  bool FindPageForNewRecord(int32_t sessionID, int32_t maxRecordsOnPage, int32_t& pageNo);
  // Adds `addCount` to the page's count, listing it when new. Raises 20106 "Cannot add
  // data item to page. Page is full" when the count already is `maxRecordsOnPage`.
  void AddRecord(int32_t sessionID, int32_t pageNo, int32_t addCount, int32_t maxRecordsOnPage);
  // Sets the page's count; 0 removes its entry.
  void DeleteRecord(int32_t sessionID, int32_t pageNo, int32_t newItemCount);
  int32_t GetFirstRecordPage(int32_t sessionID) { return GetFirstPage(sessionID); }
  int32_t GetLastRecordPage(int32_t sessionID) { return GetLastPage(sessionID); }
  int32_t GetNextRecordPage(int32_t sessionID, int32_t currentPageNo) {
    return GetNextPage(sessionID, currentPageNo);
  }
  int32_t GetPriorRecordPage(int32_t sessionID, int32_t currentPageNo) {
    return GetPriorPage(sessionID, currentPageNo);
  }
  // The page and the 0-based number among its records of record number `recNo` (1-based,
  // storage order). Raises 20113 "Cannot set RecNo greater than RecordCount" past the end.
  void GetRecordByRecNo(int32_t sessionID, int64_t recNo, int32_t& pageNo, int32_t& recNoOnPage);
  // The 1-based record number of the `recNoOnPage`-th record of `pageNo`; -1 when the
  // page is not listed.
  int64_t GetRecNoByRecord(int32_t sessionID, int32_t pageNo, int32_t recNoOnPage);
  int64_t GetRecordCount(int32_t sessionID) { return SumCounters(sessionID); }
  // Raises 20292 when the counts do not add up to `storedRecordCount`.
  void Validate(int32_t sessionID, int64_t storedRecordCount);
};

// One entry per shared BLOB page with the bytes its values' entries take.
class TVZBTreeBlobPageIndex : public TVZBTreePageIndex {
 public:
  using TVZBTreePageIndex::TVZBTreePageIndex;

  // A listed page whose used bytes u satisfy u + blobSize < pageDataSize - 2, where
  // `blobSize` is what the value's entry takes (22 + its stored size); false when none.
  bool FindPageForNewBlob(int32_t sessionID, int32_t blobSize, int32_t& pageNo);
  // The same, also giving the page's used bytes.
  bool FindPageForNewBlob(int32_t sessionID, int32_t blobSize, int32_t& pageNo, int32_t& used);
  // Adds `blobSize` to the page's used bytes, listing it when new; raises 20106 when the
  // count would leave its 2 bytes.
  void AddBlob(int32_t sessionID, int32_t blobSize, int32_t pageNo);
  // Subtracts `blobSize`; the entry goes when nothing is left. Raises 20078 "Index error:
  // invalid params" when the page is not listed or holds fewer bytes.
  void DeleteBlob(int32_t sessionID, int32_t blobSize, int32_t pageNo);
  // The used bytes of a listed page; -1 when the page is not listed.
  int32_t GetBlobPageAllocatedSpace(int32_t sessionID, int32_t pageNo) {
    return GetCounter(sessionID, pageNo);
  }
};

}  // namespace vz
