// A forward read of an index range in batches: the next index entries are taken at once,
// their records read in record-page order and, once a memo field is asked for, the memos
// of the batch read in BLOB-page order; the rows are then handed out in index order. A
// range whose rows are stored in another order so reads each page once per batch instead
// of once per row.
//
// The batch is the cursor's (TVZCursor::RangeBatch); TVZRangeBatchReader fills it and hands
// its rows out, under the table's lock. It serves only while the table's state, the
// cursor's session and index stay as they were and the cursor stands on the row it was
// handed last; otherwise it is dropped and the read goes on from the cursor's position.
//
//   NavigateVisible(next) -> Next: hand out the next visible row, filling a new batch
//   (first small, then doubling up to the memory bound) when the last one is used up.
//   ReadBlobValue -> ReadMemo: a memo of a batch row, from the batch.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "storage/page_item_id.h"
#include "tables/btree/key_path.h"
#include "tables/data/table_reader.h"

namespace vz {

class TVZTableData;

class TVZRangeBatch {
 public:
  // The memory a batch's records and memos take at most, and the rows of its first batch.
  static constexpr size_t kMemoryBound = 8 * 1024 * 1024;
  static constexpr int32_t kFirstRows = 64;

  // Tests make batches this small (0 goes back to the memory bound) to read a range in
  // many of them.
  static void SetRowLimitForTests(int32_t rows);
  // The rows a batch holds at most for records of `recordSize` bytes (tests aside).
  static size_t RowLimit(int32_t recordSize);

 private:
  friend class TVZRangeBatchReader;

  struct TRow {
    TVZPageItemID RecordID;
    int32_t PathNo = 0;   // the entry's path: FPaths[PathNo] with the leaf entry number below
    int32_t EntryNo = 0;  // on the leaf
    TVZGetRecordResult Result = TVZGetRecordResult::grrError;
    std::exception_ptr Error;  // reading the record failed: raised when the row is reached
  };
  // One memo of a row, read ahead: where its bytes are in FMemoBytes.
  struct TMemo {
    TVZPageItemID Reference;
    size_t Offset = 0;
    size_t Size = 0;
  };
  struct TMemoField {
    int32_t FieldNo = -1;
    std::vector<TMemo> Memos;  // by reference
  };

  void Reset();

  int32_t FIndexID = -1;
  int32_t FTableState = -1;
  int32_t FSessionID = -1;
  int32_t FRecordSize = 0;
  int32_t FNextBatchRows = kFirstRows;
  std::vector<TRow> FRows;
  std::vector<uint8_t> FRecords;  // FRecordSize bytes per row
  std::vector<TVZKeyPath> FPaths;
  size_t FNextRow = 0;  // the next row to hand out
  // The row handed out last (or being tested): the cursor stands on it between calls.
  TVZPageItemID FLastHanded;
  bool FHandedAny = false;
  // Where the index walk goes on after the batch, and whether it ended there (with the
  // walk's result, or the error it raised).
  TVZScanPosition FContinue;
  bool FAtEnd = false;
  TVZGetRecordResult FEndResult = TVZGetRecordResult::grrEOF;
  std::exception_ptr FEndError;
  std::vector<TMemoField> FMemoFields;
  std::string FMemoBytes;
};

class TVZRangeBatchReader {
 public:
  explicit TVZRangeBatchReader(TVZTableData& table) : FTable(table) {}

  // The next visible row of a forward read of the cursor's view through an index (the plan's
  // or the cursor's), as TVZTableReader::NavigateVisible gives it; `planned` when the plan
  // was made for this call. False when the read is not one the batch serves (nothing done).
  bool Next(TVZCursor& cursor, const TVZScanPlan& plan, bool planned, TVZGetRecordResult& result);
  // The value of memo field `fieldNo` in `record` (the cursor's layout) when the batch holds
  // it; false otherwise.
  bool ReadMemo(TVZCursor& cursor, std::span<const uint8_t> record, int32_t fieldNo,
                std::string& bytes);

 private:
  // Takes the next entries from `position` and reads their records in page order.
  void Fill(TVZCursor& cursor, const TVZScanPlan& plan, TVZRangeBatch& batch,
            TVZScanPosition position);
  void ReadRecords(TVZRangeBatch& batch, int32_t sessionID);
  // Reads field `fieldNo` of the rows still to come in BLOB-page order.
  TVZRangeBatch::TMemoField& ReadMemos(TVZRangeBatch& batch, int32_t fieldNo);
  TVZKeyPath PathOf(const TVZRangeBatch& batch, const TVZRangeBatch::TRow& row) const;
  bool Serves(const TVZCursor& cursor, const TVZRangeBatch& batch, int32_t indexID) const;

  TVZTableData& FTable;
};

}  // namespace vz
