// The records a forward step in storage order read ahead from the record page it reached:
// the used slots after the one it delivered, as memory records. The cursor's next steps
// take them one by one without going back to the table (no table lock, access check or
// page read), as long as nothing happened that could make them read differently.
//
// That holds while TVZPage::ContentEpoch stands still. The rows come only from a clean
// page seen through the record manager's private copy (TVZPageCopy, never taken in
// multi-user mode, where another process changes the file unseen), so any edit of the
// page's slots first marks a page dirty, and every commit, rollback or reload moves the
// epoch. (Emptying a table, which leaves its pages' bytes as they are until the commit,
// needs the emptying cursor to be the table's only one, and puts it before the first row.)
// The rows serve only the session that read them, and only a cursor still standing on the
// row handed out last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "storage/page.h"
#include "storage/page_item_id.h"

namespace vz {

class TVZPageRows {
 public:
  // ---- The record manager, filling ----
  // Starts over with the rows after `reached` on its page, read for `sessionID` at `epoch`
  // (the content epoch before the page was read), `recordSize` bytes each.
  void Start(int32_t sessionID, uint64_t epoch, const TVZPageItemID& reached, int32_t recordSize);
  // The bytes for the next row, `recordID`.
  uint8_t* Add(const TVZPageItemID& recordID) {
    if (FCount == FRecordIDs.size()) Grow();
    FRecordIDs[FCount] = recordID;
    return FRecords.data() + FCount++ * FRecordSize;
  }
  // Whether rows were read from page `pageNo` and not all handed out: a step inside that
  // page does not read it again (a read interrupted at each row would otherwise read the
  // rest of the page each time).
  bool IsPartlyHanded(int32_t pageNo) const { return FReached.PageNo == pageNo && FNext < FCount; }
  void Clear() {
    FSessionID = -1;
    FReached = {};
    FCount = 0;
    FNext = 0;
  }

  // ---- The cursor's step ----
  // Copies the row after `current` into `buffer` and gives its identifier, when these rows
  // are still good for the session and `current` is the row handed out last; false
  // (nothing done) otherwise.
  bool Next(int32_t sessionID, const TVZPageItemID& current, uint8_t* buffer,
            TVZPageItemID& recordID) {
    if (FNext >= FCount || sessionID != FSessionID || !(current == FLast) ||
        FEpoch != TVZPage::ContentEpoch()) {
      return false;
    }
    std::memcpy(buffer, FRecords.data() + FNext * FRecordSize, FRecordSize);
    recordID = FLast = FRecordIDs[FNext++];
    return true;
  }
  // Whether a read of every record (no filter, range or DISTINCT) used the rows last: its
  // next step tries them before it takes the table's lock. A filtered read tests each row
  // under the lock, and does not try them first.
  bool IsForWholeTable() const { return FForWholeTable; }
  void SetForWholeTable(bool value) { FForWholeTable = value; }

 private:
  void Grow();

  int32_t FSessionID = -1;
  uint64_t FEpoch = 0;
  size_t FRecordSize = 0;
  TVZPageItemID FReached;  // the row the filling step delivered
  TVZPageItemID FLast;     // the row handed out last (FReached before the first)
  // The rows: the first FCount items (the vectors only grow, to be reused page after page).
  std::vector<TVZPageItemID> FRecordIDs;
  std::vector<uint8_t> FRecords;  // FRecordSize bytes per row
  size_t FCount = 0;
  size_t FNext = 0;  // the next row to hand out
  bool FForWholeTable = false;
};

}  // namespace vz
