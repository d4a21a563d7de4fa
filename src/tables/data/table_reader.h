// Reading a table through a cursor: the next, prior or current record in storage or index
// order, restricted views (ranges, filters, DISTINCT) and the scan that serves them, record
// numbers, Locate and FindKey. The position it moves is the cursor's; where a scan stands
// between two records (a TVZScanPosition) is the reader's.
//
// One reader per table data (TVZTableData::Reader), used under the table's lock; its
// scratch buffers are reused from call to call.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/fetched_page.h"
#include "tables/btree/key_path.h"
#include "tables/data/cursor.h"
#include "tables/data/scan_plan.h"

namespace vz {

class TVZTableData;
class TVZBTree;
class TVZRecordKeyRef;
class TVZPageRows;

// Where a scan stands between two records (the cursor only moves to records it shows).
struct TVZScanPosition {
  bool First = true;
  bool Last = false;
  TVZPageItemID RecordID;
  TVZKeyPath Path;
  int32_t PathIndexID = -1;  // Path is valid for this index

  static TVZScanPosition Of(const TVZCursor& cursor) {
    TVZScanPosition position;
    position.First = cursor.IsBeforeFirst();
    position.Last = cursor.IsAfterLast();
    position.RecordID = cursor.GetCurrentRecordID();
    return position;
  }
};

class TVZTableReader {
 public:
  explicit TVZTableReader(TVZTableData& table) : FTable(table) {}
  TVZTableReader(const TVZTableReader&) = delete;
  TVZTableReader& operator=(const TVZTableReader&) = delete;

  // ---- Under the table's lock and access (each takes them) ----
  TVZGetRecordResult GetRecordBuffer(TVZCursor& cursor, TVZGetRecordMode getRecordMode);
  void SetRecNo(TVZCursor& cursor, int64_t recNo);
  int64_t GetRecNo(TVZCursor& cursor);
  // The first record of the view that also passes `searchExpression` becomes current.
  bool Locate(TVZCursor& cursor, TVZSQLFilter* searchExpression);
  // From the start of the view: whether a record also passes `condition`; the position
  // stays where it was.
  bool IsAnyRecordMatchCondition(TVZCursor& cursor, TVZSQLFilter* condition);
  bool FindKey(TVZCursor& cursor, TVZSearchCondition searchCondition);

  // ---- For the table's other parts, already under its lock ----
  TVZGetRecordResult ReadRecordByID(int32_t sessionID, const TVZPageItemID& recordID,
                                    uint8_t* buffer);
  // The cursor's position after a read with `result`.
  static void ApplyResult(TVZCursor& cursor, TVZGetRecordResult result,
                          const TVZPageItemID& recordID);
  // One step of a scan from `position` (the record read into `buffer` unless told not to).
  // A loop of steps under one table lock passes a hold, which keeps the record page between
  // steps in storage order; forward in storage order, the rest of a page comes with the step
  // that enters it (the cursor's PageRows).
  TVZGetRecordResult Step(TVZCursor& cursor, const TVZScanPlan& plan, TVZScanPosition& position,
                          TVZGetRecordMode mode, uint8_t* buffer, bool readRecord,
                          TVZPageHold* pageHold = nullptr);
  // The next record of the view (also passing `extraFilter`) becomes current.
  TVZGetRecordResult NavigateVisible(TVZCursor& cursor, TVZGetRecordMode mode,
                                     TVZSQLFilter* extraFilter);
  // Whether the record in `recordBuffer` passes the cursor's ranges and filters.
  bool IsRecordVisible(TVZCursor& cursor, const uint8_t* recordBuffer,
                       const TVZPageItemID& recordID);
  // Whether two records are equal on the cursor's DISTINCT columns.
  bool DistinctEqual(TVZCursor& cursor, const uint8_t* record1, const uint8_t* record2);
  // Compares two records by the index's columns (all of them).
  int CompareRecordsByIndex(int32_t indexID, const uint8_t* record1, const uint8_t* record2);
  int64_t InternalGetRecNo(TVZCursor& cursor);
  void InternalSetRecNo(TVZCursor& cursor, int64_t recNo);

 private:
  // The next record in storage order of a cursor showing every record, from the rows the
  // step that entered its page read ahead (taking no lock: they are the cursor's and are
  // checked to be good still); false when they do not serve.
  static bool StepAhead(TVZCursor& cursor);
  static TVZPageRows& PageRowsOf(TVZCursor& cursor);
  TVZGetRecordResult NavigateBitmap(TVZCursor& cursor, TVZGetRecordMode mode);
  // Positions `path` on the record's entry (`onEntry`), or on the first entry after where
  // it would be when the record is gone; false when there is none.
  bool LocateInIndex(TVZCursor& cursor, const TVZPageItemID& recordID, int32_t indexID,
                     TVZBTree& tree, TVZRecordKeyRef& keyRef, TVZKeyPath& path, bool& onEntry);
  bool PassesRanges(TVZCursor& cursor, const uint8_t* recordBuffer);
  bool PassesFilters(TVZCursor& cursor, const uint8_t* recordBuffer, const TVZPageItemID& recordID);
  // From the start of the view, the first record also passing `condition`; it stays
  // current with `keepFound`, else the position is restored.
  bool SearchFromStart(TVZCursor& cursor, TVZSQLFilter* condition, bool keepFound);

  TVZTableData& FTable;
  // Scratch buffers of the read path (used under the lock; never shrink).
  std::vector<uint8_t> FEntryKey;
  std::vector<uint8_t> FLocateRecord;
  std::vector<uint8_t> FLocateShortKey;
  std::vector<uint8_t> FLocateFullKey;
  std::vector<uint8_t> FRecordKey;
  std::vector<uint8_t> FRangeKey;
  std::vector<uint8_t> FFilterRecord;
  std::vector<uint8_t> FFindRecord;
  std::vector<uint8_t> FDistinctRecord;
};

}  // namespace vz
