/*
 * Fills a cursor's range batch by stepping the table reader's index walk for a number of rows,
 * then reads those rows' records in page order and hands them out one at a time in index order.
 * Each handed row's key path goes into the cursor's index position cache. Batch sizes start at
 * kFirstRows and double up to a limit set by the record size and the memory bound. Memos are read
 * for one field at a time on the first ReadMemo of that field, sorted by BLOB reference, and then
 * found by binary search. A batch is reused only while Serves holds, and a change in table state
 * refills it from the last handed row.
 */
#include "tables/data/range_batch.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "storage/interrupt.h"
#include "tables/blobs/blob_reference.h"
#include "tables/blobs/disk_blob_manager.h"
#include "tables/data/table_data.h"

namespace vz {

namespace {

using enum TVZGetRecordMode;
using enum TVZGetRecordResult;

// What a row costs beside its record (its entry, and a memo of usual size): bounds the
// rows of a batch.
constexpr size_t kRowAllowance = 320;

// Zero means no test cap; otherwise Fill takes the smaller of this and RowLimit.
int32_t gRowLimitForTests = 0;

// Storage order of records and of stored BLOB values.
bool InFileOrder(const TVZPageItemID& left, const TVZPageItemID& right) {
  // Page number first, then item number on the page: (3,9) comes before (4,0).
  return left.PageNo != right.PageNo ? left.PageNo < right.PageNo
                                     : left.PageItemNo < right.PageItemNo;
}

// Whether two paths differ at most in the leaf's entry number.
bool SameLeafPath(const TVZKeyPath& left, const TVZKeyPath& right) {
  // Paths that differ in depth, position type or index state, or are empty, never share a stored
  // path.
  if (left.Count != right.Count || left.PositionType != right.PositionType ||
      left.IndexState != right.IndexState || left.Count <= 0) {
    return false;
  }
  for (int32_t level = 0; level < left.Count; ++level) {
    const TVZKeyPathItem& a = left.Items[static_cast<size_t>(level)];
    const TVZKeyPathItem& b = right.Items[static_cast<size_t>(level)];
    if (a.PageNo != b.PageNo || a.EntryCount != b.EntryCount) return false;
    // Upper levels must also match in entry number. On the leaf only the page and entry count must
    // match, because each row keeps its own EntryNo.
    if (level + 1 < left.Count && a.EntryNo != b.EntryNo) return false;
  }
  return true;
}

}  // namespace

// A negative count becomes 0, which turns the cap off.
void TVZRangeBatch::SetRowLimitForTests(int32_t rows) { gRowLimitForTests = std::max(rows, 0); }

size_t TVZRangeBatch::RowLimit(int32_t recordSize) {
  // A record size of 704 gives 8388608 / (704 + 320) = 8192 rows. A negative size counts as 0.
  const size_t byMemory =
      kMemoryBound / (static_cast<size_t>(std::max(recordSize, 0)) + kRowAllowance);
  // At least one row, even when a single record is larger than the bound.
  return std::max<size_t>(byMemory, 1);
}

void TVZRangeBatch::Reset() {
  FRows.clear();
  FRecords.clear();
  FPaths.clear();
  FNextRow = 0;
  FHandedAny = false;
  FAtEnd = false;
  FEndResult = grrEOF;
  FEndError = nullptr;
  FMemoFields.clear();
  FMemoBytes.clear();
}

bool TVZRangeBatchReader::Serves(const TVZCursor& cursor, const TVZRangeBatch& batch,
                                 int32_t indexID) const {
  // The cursor must still stand on the row handed last; if another call moved it, the batch's next
  // row would not follow the cursor's position.
  return batch.FIndexID == indexID && batch.FTableState == FTable.GetTableState() &&
         batch.FSessionID == TVZTableData::SessionOf(cursor) && batch.FHandedAny &&
         !cursor.IsBeforeFirst() && !cursor.IsAfterLast() &&
         cursor.GetCurrentRecordID() == batch.FLastHanded;
}

TVZKeyPath TVZRangeBatchReader::PathOf(const TVZRangeBatch& batch,
                                       const TVZRangeBatch::TRow& row) const {
  // Rebuilds the row's full path: the shared leaf path with the row's own entry number.
  TVZKeyPath path = batch.FPaths[static_cast<size_t>(row.PathNo)];
  path.Leaf().EntryNo = row.EntryNo;
  return path;
}

void TVZRangeBatchReader::Fill(TVZCursor& cursor, const TVZScanPlan& plan, TVZRangeBatch& batch,
                               TVZScanPosition position) {
  const int32_t sessionID = TVZTableData::SessionOf(cursor);
  batch.Reset();
  batch.FTableState = FTable.GetTableState();
  batch.FSessionID = sessionID;
  batch.FRecordSize = FTable.GetRecordBufferSize();
  size_t rowLimit = TVZRangeBatch::RowLimit(batch.FRecordSize);
  if (gRowLimitForTests > 0) rowLimit = std::min<size_t>(rowLimit, gRowLimitForTests);
  // Row count is min(limit, FNextBatchRows), and the next count is min(rows * 2, limit). With a
  // limit of 8192 the batches go 64, 128, 256 and so on up to 8192.
  const size_t rows = std::min<size_t>(rowLimit, static_cast<size_t>(batch.FNextBatchRows));
  batch.FNextBatchRows = static_cast<int32_t>(std::min<size_t>(rows * 2, rowLimit));
  try {
    while (batch.FRows.size() < rows) {
      // The position's RecordID and Path are read after each Step, so Step advances it to the
      // entry just taken.
      const TVZGetRecordResult result =
          FTable.Reader().Step(cursor, plan, position, grmNext, nullptr, false);
      // A non-OK result ends the walk. It is kept and given out only after this batch's rows.
      if (result != grrOK) {
        batch.FAtEnd = true;
        batch.FEndResult = result;
        break;
      }
      TVZRangeBatch::TRow row;
      row.RecordID = position.RecordID;
      // Consecutive entries on one leaf share one stored path.
      if (batch.FPaths.empty() || !SameLeafPath(batch.FPaths.back(), position.Path))
        batch.FPaths.push_back(position.Path);
      row.PathNo = static_cast<int32_t>(batch.FPaths.size() - 1);
      row.EntryNo = position.Path.Count > 0 ? position.Path.Leaf().EntryNo : 0;
      batch.FRows.push_back(row);
    }
  } catch (...) {
    // The walk fails where the row by row read would: after the rows before it.
    batch.FAtEnd = true;
    batch.FEndError = std::current_exception();
  }
  // Lets the next Fill resume right after the last entry taken.
  batch.FContinue = position;
  // Records are read even after a failed walk, so the rows before the failure are still handed
  // out.
  ReadRecords(batch, sessionID);
}

void TVZRangeBatchReader::ReadRecords(TVZRangeBatch& batch, int32_t sessionID) {
  const auto recordSize = static_cast<size_t>(batch.FRecordSize);
  // One zeroed slot per row, at rowNo * recordSize in index order. Only the reading order is
  // sorted.
  batch.FRecords.assign(batch.FRows.size() * recordSize, 0);
  std::vector<uint32_t> order(batch.FRows.size());
  std::iota(order.begin(), order.end(), 0U);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t left, uint32_t right) {
    return InFileOrder(batch.FRows[left].RecordID, batch.FRows[right].RecordID);
  });
  // The record manager keeps a copy of the page read last: rows of one page read it once.
  for (const uint32_t rowNo : order) {
    TVZRangeBatch::TRow& row = batch.FRows[rowNo];
    TVZNavigationInfo navigation;
    navigation.GetRecordMode = grmCurrent;
    navigation.RecordID = row.RecordID;
    navigation.RecordBuffer = batch.FRecords.data() + rowNo * recordSize;
    try {
      FTable.GetRecordManager().GetRecordBuffer(sessionID, navigation);
      row.Result = navigation.GetRecordResult;
    } catch (...) {
      // The error is kept on its row and raised by Next only when that row's turn comes.
      row.Error = std::current_exception();
    }
  }
}

bool TVZRangeBatchReader::Next(TVZCursor& cursor, const TVZScanPlan& plan, bool planned,
                               TVZGetRecordResult& result) {
  const int32_t indexID = plan.IndexID != -1 ? plan.IndexID : cursor.GetIndexID();
  std::unique_ptr<TVZRangeBatch>& owned = cursor.RangeBatch();
  // With no index, nothing after the end or no record buffer, the batch is dropped and false lets
  // the caller read row by row.
  if (indexID == -1 || cursor.IsAfterLast() || cursor.GetCurrentRecordBuffer() == nullptr) {
    owned.reset();
    return false;
  }
  if (owned == nullptr) owned = std::make_unique<TVZRangeBatch>();
  TVZRangeBatch& batch = *owned;
  // Refilling also restarts the doubling at kFirstRows.
  if (planned || cursor.IsBeforeFirst() || !Serves(cursor, batch, indexID)) {
    // A new read, or one that goes on from where the cursor stands.
    batch.FIndexID = indexID;
    batch.FNextBatchRows = TVZRangeBatch::kFirstRows;
    Fill(cursor, plan, batch, TVZScanPosition::Of(cursor));
  }
  uint8_t* buffer = cursor.GetCurrentRecordBuffer();
  const auto recordSize = static_cast<size_t>(batch.FRecordSize);
  for (;;) {
    // Stops as soon as the table state changes, for example when a visibility test runs code that
    // edits the table.
    while (batch.FNextRow < batch.FRows.size() && batch.FTableState == FTable.GetTableState()) {
      CheckInterrupt();
      const size_t rowNo = batch.FNextRow++;
      const TVZRangeBatch::TRow& row = batch.FRows[rowNo];
      // Set before the visibility test, so a refill after a state change resumes from the row
      // being tested.
      batch.FLastHanded = row.RecordID;
      batch.FHandedAny = true;
      if (row.Error) {
        const std::exception_ptr error = row.Error;
        owned.reset();
        std::rethrow_exception(error);
      }
      // A row whose record read gave no record becomes the read's result, and the batch is
      // dropped.
      if (row.Result != grrOK) {
        result = row.Result;
        TVZTableReader::ApplyResult(cursor, result, row.RecordID);
        owned.reset();
        return true;
      }
      std::memcpy(buffer, batch.FRecords.data() + rowNo * recordSize, recordSize);
      // The record is copied into the cursor's buffer first because the visibility test reads it
      // there. Invisible rows are skipped.
      if (!FTable.Reader().IsRecordVisible(cursor, buffer, row.RecordID)) continue;
      result = grrOK;
      TVZTableReader::ApplyResult(cursor, result, row.RecordID);
      // Later index navigation from this row can start from the cached path instead of searching
      // again.
      cursor.IndexPositionCache().Store(indexID, row.RecordID, batch.FTableState,
                                        PathOf(batch, row));
      return true;
    }
    if (batch.FTableState != FTable.GetTableState()) {
      // A filter changed the table (it runs the caller's code): go on from the row it tested.
      TVZScanPosition position;
      position.First = false;
      position.RecordID = batch.FLastHanded;
      Fill(cursor, plan, batch, position);
      continue;
    }
    // Walk ended and rows used up: the stored error is raised, or the end result is given for the
    // cursor's current record. Either way the batch is dropped.
    if (batch.FAtEnd) {
      const std::exception_ptr error = batch.FEndError;
      result = batch.FEndResult;
      owned.reset();
      if (error) std::rethrow_exception(error);
      TVZTableReader::ApplyResult(cursor, result, cursor.GetCurrentRecordID());
      return true;
    }
    // Rows used up but the walk goes on: the next, larger batch starts from FContinue.
    Fill(cursor, plan, batch, batch.FContinue);
  }
}

TVZRangeBatch::TMemoField& TVZRangeBatchReader::ReadMemos(TVZRangeBatch& batch, int32_t fieldNo) {
  // The entry is kept even when nothing is read, so this field is not scanned again for this
  // batch.
  TVZRangeBatch::TMemoField& field = batch.FMemoFields.emplace_back();
  field.FieldNo = fieldNo;
  TVZDiskBlobManager* blobs = FTable.GetBlobManager();
  if (blobs == nullptr) return field;
  const TVZFieldDef& def = FTable.GetFieldDefs().GetFieldDef(fieldNo);
  // A field too small to hold a BLOB reference has no memos to read ahead.
  if (def.FMemoryDataSize < static_cast<int32_t>(kBlobMemoryFieldSize)) return field;
  const auto recordSize = static_cast<size_t>(batch.FRecordSize);
  // The row being tested or handed out, and the ones after it.
  const size_t firstRow = batch.FNextRow > 0 ? batch.FNextRow - 1 : 0;
  std::vector<std::pair<TVZPageItemID, size_t>> wanted;
  for (size_t rowNo = firstRow; rowNo < batch.FRows.size(); ++rowNo) {
    const TVZRangeBatch::TRow& row = batch.FRows[rowNo];
    if (row.Error || row.Result != grrOK) continue;
    const std::span<const uint8_t> record{batch.FRecords.data() + rowNo * recordSize, recordSize};
    if (IsFieldNull(record, fieldNo)) continue;
    const auto value = record.subspan(static_cast<size_t>(def.FMemoryOffset), kBlobMemoryFieldSize);
    const TVZPageItemID reference = ReadBlobReference(value);
    // Values held in the BLOB cache, and references naming no stored value, are left to the usual
    // read.
    if (!NamesStoredValue(reference) || ReadBlobCacheHandle(value) != 0) continue;
    wanted.emplace_back(reference, rowNo);
  }
  // Sorting by reference reads BLOB pages in order and lets ReadMemo binary-search the result.
  std::sort(wanted.begin(), wanted.end(), [](const auto& left, const auto& right) {
    return InFileOrder(left.first, right.first);
  });
  // Whatever the records left of kMemoryBound: with 6 MiB of records, memos get 2 MiB. The check
  // runs before each read, so the last memo may go past it.
  const size_t memoBound =
      TVZRangeBatch::kMemoryBound - std::min(TVZRangeBatch::kMemoryBound, batch.FRecords.size());
  std::string bytes;
  for (const auto& [reference, rowNo] : wanted) {
    // Rows sharing one reference sit next to each other after sorting, so each value is read once.
    if (!field.Memos.empty() && field.Memos.back().Reference == reference) continue;
    if (batch.FMemoBytes.size() >= memoBound) break;
    const std::span<uint8_t> record{batch.FRecords.data() + rowNo * recordSize, recordSize};
    try {
      // Values read otherwise than as a plain copy are left to their streams.
      if (!blobs->ReadSharedValue(batch.FSessionID, record, fieldNo, bytes)) continue;
    } catch (...) {
      // Raised again, in its place, when the row's memo is read the usual way.
      break;
    }
    // Offset is the length of FMemoBytes before this memo's bytes are appended.
    field.Memos.push_back({reference, batch.FMemoBytes.size(), bytes.size()});
    batch.FMemoBytes += bytes;
  }
  return field;
}

bool TVZRangeBatchReader::ReadMemo(TVZCursor& cursor, std::span<const uint8_t> record,
                                   int32_t fieldNo, std::string& bytes) {
  TVZRangeBatch* batch = cursor.RangeBatch().get();
  // Only a non-empty batch of the current table state and the cursor's session can answer.
  if (batch == nullptr || batch->FRows.empty() || batch->FTableState != FTable.GetTableState() ||
      batch->FSessionID != TVZTableData::SessionOf(cursor) || record.empty()) {
    return false;
  }
  const TVZFieldDef& def = FTable.GetFieldDefs().GetFieldDef(fieldNo);
  // The reference must lie inside the given record, and a NULL field has no memo.
  if (def.FMemoryDataSize < static_cast<int32_t>(kBlobMemoryFieldSize) ||
      static_cast<size_t>(def.FMemoryOffset) + kBlobMemoryFieldSize > record.size() ||
      IsFieldNull(record, fieldNo)) {
    return false;
  }
  const auto value = record.subspan(static_cast<size_t>(def.FMemoryOffset), kBlobMemoryFieldSize);
  // A value being edited lives in the BLOB cache, not on its page.
  if (ReadBlobCacheHandle(value) != 0) return false;
  const TVZPageItemID reference = ReadBlobReference(value);
  if (!NamesStoredValue(reference)) return false;
  auto field = std::find_if(batch->FMemoFields.begin(), batch->FMemoFields.end(),
                            [&](const auto& known) { return known.FieldNo == fieldNo; });
  TVZRangeBatch::TMemoField& memos =
      field != batch->FMemoFields.end() ? *field : ReadMemos(*batch, fieldNo);
  const auto found =
      std::lower_bound(memos.Memos.begin(), memos.Memos.end(), reference,
                       [](const TVZRangeBatch::TMemo& memo, const TVZPageItemID& id) {
                         return InFileOrder(memo.Reference, id);
                       });
  // Memos past the bound, behind a failed read or before the first row scanned are not held; false
  // sends the caller to the usual read.
  if (found == memos.Memos.end() || !(found->Reference == reference)) return false;
  bytes.assign(batch->FMemoBytes, found->Offset, found->Size);
  return true;
}

}  // namespace vz
