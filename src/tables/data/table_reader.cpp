/*
 * Reads table records on behalf of a cursor: fetching the current, next or prior record, getting
 * and setting its 1-based record number, searching by a filter condition or by index key, and
 * comparing records by index key. Each public entry point takes the table lock and brackets its
 * work with BeginTableAccess and EndTableAccess before calling the internal helpers. Navigation
 * takes one of three routes: straight to the record manager in storage order, along a B-tree index
 * through Step, or through the cursor's record bitmap when that bitmap is valid for the current
 * table state. Step keeps a TVZScanPosition holding the record ID, the first and last flags, a
 * tree path and the index that path belongs to, so repeated steps resume without searching again.
 * After a successful move the path is stored in the cursor's IndexPositionCache, which
 * LocateInIndex checks first.
 */
#include "tables/data/table_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/scope_guard.h"
#include "storage/coding.h"
#include "storage/exception.h"
#include "storage/fetched_page.h"
#include "storage/interrupt.h"
#include "tables/data/key_guard.h"
#include "tables/data/range_batch.h"
#include "tables/data/table_data.h"
#include "tables/records/page_rows.h"

namespace vz {

namespace {

using enum TVZGetRecordMode;
using enum TVZGetRecordResult;
using enum TVZSearchCondition;

// Reads the page number from the first four bytes and the item number from the next two, the same
// layout EncodeReference writes.
TVZPageItemID DecodeReference(const uint8_t* reference) {
  return {static_cast<int32_t>(DecodeFixed32(reference)), DecodeFixed16(reference + 4)};
}

// Writes the record ID into the six bytes at reference in the layout DecodeReference reads, so a
// reference read from an index entry decodes back to the same ID.
void EncodeReference(const TVZPageItemID& recordID, uint8_t* reference) {
  EncodeFixed32(reference, static_cast<uint32_t>(recordID.PageNo));
  EncodeFixed16(reference + 4, recordID.PageItemNo);
}

// Marked noreturn, so callers can write a null check followed by a dereference without an else
// branch.
[[noreturn]] void RaiseNil(int32_t errorCode) {
  throw EVZException(errorCode, "Nil pointer occured");
}

}  // namespace

// Reads one stored record by its ID in grmCurrent mode into buffer and returns the record
// manager's result. The cursor's position is not changed.
TVZGetRecordResult TVZTableReader::ReadRecordByID(int32_t sessionID, const TVZPageItemID& recordID,
                                                  uint8_t* buffer) {
  TVZNavigationInfo navigation;
  navigation.GetRecordMode = grmCurrent;
  navigation.RecordID = recordID;
  navigation.RecordBuffer = buffer;
  FTable.GetRecordManager().GetRecordBuffer(sessionID, navigation);
  return navigation.GetRecordResult;
}

// Moves the cursor to match a navigation result: grrOK goes to recordID, grrEOF after the last
// record, grrBOF before the first. grrError leaves the cursor where it was.
void TVZTableReader::ApplyResult(TVZCursor& cursor, TVZGetRecordResult result,
                                 const TVZPageItemID& recordID) {
  switch (result) {
    case grrOK:
      cursor.MoveToRecord(recordID);
      break;
    case grrEOF:
      cursor.MoveAfterLast();
      break;
    case grrBOF:
      cursor.MoveBeforeFirst();
      break;
    case grrError:
      break;
  }
}

// Finds recordID's place in the index tree. It returns true with onEntry set when path sits on the
// record's own entry. It returns true with onEntry cleared when the record is gone and path sits
// on the first entry at or after the key the cursor last held. It returns false when neither can
// be found.
bool TVZTableReader::LocateInIndex(TVZCursor& cursor, const TVZPageItemID& recordID,
                                   int32_t indexID, TVZBTree& tree, TVZRecordKeyRef& keyRef,
                                   TVZKeyPath& path, bool& onEntry) {
  const int32_t sessionID = TVZTableData::SessionOf(cursor);
  // The cached path is used only when it was stored for this index, this record and the current
  // table state, so any table change forces a fresh search.
  if (cursor.IndexPositionCache().IsValidFor(indexID, recordID, FTable.GetTableState())) {
    path = cursor.IndexPositionCache().Position;
    onEntry = true;
    return true;
  }
  // The scratch buffers are members sized on each call to this table's record size and this
  // index's key sizes.
  FLocateRecord.resize(static_cast<size_t>(FTable.GetRecordBufferSize()));
  FLocateShortKey.resize(static_cast<size_t>(keyRef.GetShortKeySize()));
  FLocateFullKey.resize(static_cast<size_t>(keyRef.GetFullKeySize()));
  // The stored record gives the key (the cursor's buffer may hold an edit in progress).
  if (ReadRecordByID(sessionID, recordID, FLocateRecord.data()) == grrOK) {
    keyRef.MakeShortKeyFromRecordBuffer(FLocateRecord.data(), FLocateShortKey.data());
    keyRef.MakeFullKeyFromRecordBuffer(FLocateRecord.data(), FLocateFullKey.data());
    uint8_t reference[TVZRecordKeyRef::kRecordReferenceSize];
    EncodeReference(recordID, reference);
    // The scope object lives until the end of this block, so it covers the FindEntry call below.
    TVZKeySearchScope scope(keyRef, -1, FLocateFullKey.data());
    // FindEntry is given the reference as well as the short key, so among entries with equal keys
    // it can land on the one naming this record.
    if (tree.FindEntry(sessionID, FLocateShortKey.data(), reference, path)) {
      onEntry = true;
      return true;
    }
  }
  // The record is gone: go on from where its key, as the cursor last read it, would be.
  if (cursor.GetCurrentRecordBuffer() == nullptr) return false;
  keyRef.MakeShortKeyFromRecordBuffer(cursor.GetCurrentRecordBuffer(), FLocateShortKey.data());
  keyRef.MakeFullKeyFromRecordBuffer(cursor.GetCurrentRecordBuffer(), FLocateFullKey.data());
  TVZKeySearchScope scope(keyRef, -1, FLocateFullKey.data());
  onEntry = false;
  // Path lands on the first entry whose key is at or above the lost record's key, or the search
  // fails when no such entry exists.
  return tree.FindByCondition(sessionID, true, scGreaterEqual, FLocateShortKey.data(), path);
}

// Moves position one entry forward for grmNext and one entry backward for any other mode. It uses
// the plan's index, or the cursor's index when the plan has none. When readRecord is false only
// the position is updated, and buffer may be null.
TVZGetRecordResult TVZTableReader::Step(TVZCursor& cursor, const TVZScanPlan& plan,
                                        TVZScanPosition& position, TVZGetRecordMode mode,
                                        uint8_t* buffer, bool readRecord, TVZPageHold* pageHold) {
  const int32_t sessionID = TVZTableData::SessionOf(cursor);
  const bool forward = mode == grmNext;
  const int32_t indexID = plan.IndexID != -1 ? plan.IndexID : cursor.GetIndexID();
  if (indexID == -1) {
    // Read-ahead rows are used only on disk tables, when moving forward and reading into a buffer.
    TVZPageRows* rows = forward && readRecord && buffer != nullptr && FTable.IsDiskTable()
                            ? &PageRowsOf(cursor)
                            : nullptr;
    // Marking the rows as not serving the whole table keeps GetRecordBuffer's unlocked StepAhead
    // path from using rows filled for a planned scan.
    if (rows != nullptr) rows->SetForWholeTable(false);
    TVZPageItemID ahead;
    // From a record in mid-table, the next row may already be held in the page rows, and then no
    // record manager call is needed.
    if (rows != nullptr && !position.First && !position.Last &&
        rows->Next(sessionID, position.RecordID, buffer, ahead)) {
      position.RecordID = ahead;
      return grrOK;
    }
    TVZNavigationInfo navigation;
    navigation.GetRecordMode = mode;
    navigation.RecordID = position.RecordID;
    navigation.RecordBuffer = buffer;
    navigation.FirstPosition = position.First;
    navigation.LastPosition = position.Last;
    navigation.PageHold = pageHold;
    navigation.PageRows = rows;
    FTable.GetRecordManager().GetRecordBuffer(sessionID, navigation);
    // Position changes only on success; on EOF, BOF or error it keeps the last record reached.
    if (navigation.GetRecordResult == grrOK) {
      position.RecordID = navigation.RecordID;
      position.First = false;
      position.Last = false;
    }
    return navigation.GetRecordResult;
  }
  TVZBTree* tree = FTable.GetIndexManager().GetTree(indexID);
  TVZRecordKeyRef* keyRef = FTable.GetIndexManager().GetKeyRef(indexID);
  if (tree == nullptr || keyRef == nullptr) RaiseNil(10380);
  // The plan's start and end bounds apply only when the plan was made for the index being walked.
  const TVZScanBound* start = plan.IndexID == indexID && plan.Start.Present ? &plan.Start : nullptr;
  const TVZScanBound* end = plan.IndexID == indexID && plan.End.Present ? &plan.End : nullptr;
  TVZKeyPath& path = position.Path;
  bool found;
  // At before-first only a forward move is possible; it starts at the start bound, or at the first
  // entry when there is none. The after-last branch is the mirror of this.
  if (position.First) {
    if (!forward) return grrBOF;
    found = start != nullptr
                ? TVZTableScanPlanner::FindWithBound(sessionID, *tree, *keyRef, *start, true, path)
                : tree->GetFirstPosition(sessionID, path);
  } else if (position.Last) {
    if (forward) return grrEOF;
    found = end != nullptr
                ? TVZTableScanPlanner::FindWithBound(sessionID, *tree, *keyRef, *end, false, path)
                : tree->GetLastPosition(sessionID, path);
  } else if (position.PathIndexID == indexID) {
    found = forward ? tree->Next(sessionID, path) : tree->Prior(sessionID, path);
  } else {
    // Otherwise the path belongs to another index or to none, and the record's place in this index
    // is searched for again.
    bool onEntry = false;
    if (!LocateInIndex(cursor, position.RecordID, indexID, *tree, *keyRef, path, onEntry)) {
      // When the record cannot be placed, a forward move ends, and a backward move starts again
      // from the tree's last entry.
      if (forward) return grrEOF;
      found = tree->GetLastPosition(sessionID, path);
    } else if (onEntry) {
      found = forward ? tree->Next(sessionID, path) : tree->Prior(sessionID, path);
    } else {
      // Positioned on the first entry after the lost record.
      found = forward || tree->Prior(sessionID, path);
    }
  }
  if (!found) return forward ? grrEOF : grrBOF;
  FEntryKey.resize(static_cast<size_t>(keyRef->GetShortKeySize()));
  uint8_t reference[TVZRecordKeyRef::kRecordReferenceSize];
  tree->ReadEntry(sessionID, path, FEntryKey.data(), reference);
  // An entry outside either bound ends the scan in the direction of travel. For example, a forward
  // step past the end bound returns grrEOF even though the tree has more entries.
  if ((start != nullptr && !TVZTableScanPlanner::SatisfiesBound(sessionID, *keyRef, *start,
                                                                FEntryKey.data(), reference)) ||
      (end != nullptr && !TVZTableScanPlanner::SatisfiesBound(sessionID, *keyRef, *end,
                                                              FEntryKey.data(), reference))) {
    return forward ? grrEOF : grrBOF;
  }
  // PathIndexID records which index the path belongs to, so the next Step along this index moves
  // from it directly.
  position.RecordID = DecodeReference(reference);
  position.First = false;
  position.Last = false;
  position.PathIndexID = indexID;
  if (!readRecord) return grrOK;
  // An index entry naming no record is damage, reported as such.
  return ReadRecordByID(sessionID, position.RecordID, buffer);
}

// Checks the record's full key against the cursor's range. It passes when no range is applied,
// when the cursor has no index, or when the key ref is missing.
bool TVZTableReader::PassesRanges(TVZCursor& cursor, const uint8_t* recordBuffer) {
  if (!cursor.IsRangeApplied() || cursor.GetIndexID() == -1) return true;
  TVZRecordKeyRef* keyRef = FTable.GetIndexManager().GetKeyRef(cursor.GetIndexID());
  if (keyRef == nullptr) return true;
  const auto fullSize = static_cast<size_t>(keyRef->GetFullKeySize());
  // FRecordKey and FRangeKey are shared with DistinctEqual and CompareRecordsByIndex, so their
  // contents last only until the next such call.
  FRecordKey.resize(fullSize);
  FRangeKey.resize(fullSize);
  keyRef->MakeFullKeyFromRecordBuffer(recordBuffer, FRecordKey.data());
  if (cursor.GetRange().Start != nullptr) {
    keyRef->MakeFullKeyFromRecordBuffer(cursor.GetRange().Start.get(), FRangeKey.data());
    // The scope limits the comparison to the range's key field count, so a range set on the first
    // field alone matches every record with that field value.
    TVZKeySearchScope scope(*keyRef, cursor.GetRange().StartKeyFieldCount, nullptr);
    const int order = keyRef->CompareFullKeys(FRecordKey.data(), FRangeKey.data());
    // With an exclusive start, a key equal to the start (order 0) is rejected; with an inclusive
    // start it passes. The end test below mirrors this.
    if (cursor.GetRange().StartExclusive ? order <= 0 : order < 0) return false;
  }
  if (cursor.GetRange().End != nullptr) {
    keyRef->MakeFullKeyFromRecordBuffer(cursor.GetRange().End.get(), FRangeKey.data());
    TVZKeySearchScope scope(*keyRef, cursor.GetRange().EndKeyFieldCount, nullptr);
    const int order = keyRef->CompareFullKeys(FRecordKey.data(), FRangeKey.data());
    if (cursor.GetRange().EndExclusive ? order >= 0 : order > 0) return false;
  }
  return true;
}

// Applies the filter expression, then the SQL filter, then the filter callback. The callback is
// reached only when both earlier filters pass, or when they are absent.
bool TVZTableReader::PassesFilters(TVZCursor& cursor, const uint8_t* recordBuffer,
                                   const TVZPageItemID& recordID) {
  const std::span<const uint8_t> record{recordBuffer,
                                        static_cast<size_t>(cursor.GetRecordBufferSize())};
  if (cursor.GetFilterExpression() != nullptr && !cursor.GetFilterExpression()->Matches(record))
    return false;
  if (cursor.GetSQLFilter() != nullptr && !cursor.GetSQLFilter()->Matches(record)) return false;
  if (!cursor.GetFilterRecord()) return true;
  // The callback gets a copy that carries the record's identifier as its bookmark.
  FFilterRecord.assign(record.begin(), record.end());
  // The bookmark is written only when its offset is non-negative and the whole reference fits
  // inside the copy; otherwise the callback gets the record unchanged.
  if (cursor.GetBookmarkOffset() >= 0 &&
      static_cast<size_t>(cursor.GetBookmarkOffset()) + TVZRecordKeyRef::kRecordReferenceSize <=
          FFilterRecord.size()) {
    EncodeReference(recordID, FFilterRecord.data() + cursor.GetBookmarkOffset());
  }
  return cursor.GetFilterRecord()(cursor, FFilterRecord.data());
}

bool TVZTableReader::IsRecordVisible(TVZCursor& cursor, const uint8_t* recordBuffer,
                                     const TVZPageItemID& recordID) {
  return PassesRanges(cursor, recordBuffer) && PassesFilters(cursor, recordBuffer, recordID);
}

// Tells whether two records have the same key over the cursor's distinct field count. It returns
// false when the cursor has no index, so no record counts as a duplicate.
bool TVZTableReader::DistinctEqual(TVZCursor& cursor, const uint8_t* record1,
                                   const uint8_t* record2) {
  TVZRecordKeyRef* keyRef =
      cursor.GetIndexID() != -1 ? FTable.GetIndexManager().GetKeyRef(cursor.GetIndexID()) : nullptr;
  if (keyRef == nullptr) return false;
  const auto fullSize = static_cast<size_t>(keyRef->GetFullKeySize());
  FRecordKey.resize(fullSize);
  FRangeKey.resize(fullSize);
  keyRef->MakeFullKeyFromRecordBuffer(record1, FRecordKey.data());
  keyRef->MakeFullKeyFromRecordBuffer(record2, FRangeKey.data());
  TVZKeySearchScope scope(*keyRef, cursor.GetDistinctFieldCount(), nullptr);
  return keyRef->CompareFullKeys(FRecordKey.data(), FRangeKey.data()) == 0;
}

// Moves to the next or prior record that passes the cursor's ranges and filters and, when given,
// extraFilter. It updates the cursor and returns the result.
TVZGetRecordResult TVZTableReader::NavigateVisible(TVZCursor& cursor, TVZGetRecordMode mode,
                                                   TVZSQLFilter* extraFilter) {
  // True when the move starts from the edge of the view, before the first record going forward or
  // after the last going backward.
  const bool fromEdge =
      (mode == grmNext && cursor.IsBeforeFirst()) || (mode == grmPrior && cursor.IsAfterLast());
  // A valid bitmap already marks the visible records, so the bitmap walk replaces the scan, but
  // only when there is no extra condition to test.
  if (extraFilter == nullptr && cursor.RecordBitmap().IsValid(FTable.GetTableState()))
    return NavigateBitmap(cursor, mode);
  TVZScanPlan& plan = cursor.RunningScanPlan();
  // The plan is made again when the scan starts from an edge, or when the plan's TableState is -1.
  const bool planned = fromEdge || plan.TableState == -1;
  if (planned) FTable.Planner().MakePlan(cursor, plan);
  // A scan along another index than the cursor's finds the rows but not their order:
  // counting the view marks them in the record bitmap, read along the cursor's index.
  if (extraFilter == nullptr && plan.IndexID != -1 && cursor.GetIndexID() != -1 &&
      plan.IndexID != cursor.GetIndexID()) {
    cursor.RangeBatch().reset();
    FTable.Planner().InternalGetRecordCount(cursor);
    return NavigateBitmap(cursor, mode);
  }
  // Forward scans of disk tables without an extra condition try the range batch reader first. When
  // it returns true its result is final; otherwise the step loop below runs.
  if (mode == grmNext && extraFilter == nullptr && FTable.IsDiskTable()) {
    TVZGetRecordResult result;
    if (TVZRangeBatchReader(FTable).Next(cursor, plan, planned, result)) return result;
  } else {
    // Any batch kept on the cursor is dropped, since this move does not go through it.
    cursor.RangeBatch().reset();
  }
  TVZScanPosition position = TVZScanPosition::Of(cursor);
  uint8_t* buffer = cursor.GetCurrentRecordBuffer();
  // The span views the cursor's buffer, which each Step overwrites, so it always shows the row
  // just read.
  const std::span<const uint8_t> record{buffer, static_cast<size_t>(cursor.GetRecordBufferSize())};
  // One page hold is passed to every Step of this call.
  TVZPageHold pageHold;
  for (;;) {
    // A scan may pass over many rows before one matches: a long wait to stop it at.
    CheckInterrupt();
    const TVZGetRecordResult result = Step(cursor, plan, position, mode, buffer, true, &pageHold);
    if (result != grrOK) {
      ApplyResult(cursor, result, position.RecordID);
      return result;
    }
    // Rejected rows leave position on them, so the next Step continues past them.
    if (!IsRecordVisible(cursor, buffer, position.RecordID)) continue;
    if (extraFilter != nullptr && !extraFilter->Matches(record)) continue;
    ApplyResult(cursor, grrOK, position.RecordID);
    // The path is cached so a later LocateInIndex for this record skips the tree search.
    if (position.PathIndexID != -1) {
      cursor.IndexPositionCache().Store(position.PathIndexID, position.RecordID,
                                        FTable.GetTableState(), position.Path);
    }
    return grrOK;
  }
}

// Moves through the records marked in the cursor's record bitmap. In storage order, bit numbers
// come from record positions; in index order, the tree entries are walked.
TVZGetRecordResult TVZTableReader::NavigateBitmap(TVZCursor& cursor, TVZGetRecordMode mode) {
  const int32_t sessionID = TVZTableData::SessionOf(cursor);
  const bool forward = mode == grmNext;
  const TVZBitsArray& bits = cursor.RecordBitmap().GetBits();
  TVZPageItemID found;
  if (cursor.GetIndexID() == -1) {
    int64_t from;
    if (cursor.IsBeforeFirst()) {
      if (!forward) return grrBOF;
      from = 0;
    } else if (cursor.IsAfterLast()) {
      if (forward) return grrEOF;
      from = bits.GetBitCount() - 1;
    } else {
      // From a current record, the search starts one position past it in the direction of travel.
      // For example, a record at position 41 moving forward searches from 42.
      from = FTable.RecordIDToPosition(cursor.GetCurrentRecordID()) + (forward ? 1 : -1);
    }
    const int64_t bitNo = bits.FindBit(from, forward);
    // No marked record remains in that direction, so the cursor goes to the matching edge.
    if (bitNo < 0) {
      ApplyResult(cursor, forward ? grrEOF : grrBOF, cursor.GetCurrentRecordID());
      return forward ? grrEOF : grrBOF;
    }
    found = FTable.PositionToRecordID(bitNo);
  } else {
    // Index order: walk the entries, taking those whose record's bit is set.
    TVZScanPosition position = TVZScanPosition::Of(cursor);
    static const TVZScanPlan kCursorOrder;
    for (;;) {
      // Records are not read while walking; only the entry's reference is needed to test its bit.
      const TVZGetRecordResult result = Step(cursor, kCursorOrder, position, mode, nullptr, false);
      if (result != grrOK) {
        ApplyResult(cursor, result, cursor.GetCurrentRecordID());
        return result;
      }
      if (cursor.RecordBitmap().IsSet(FTable.RecordIDToPosition(position.RecordID))) break;
    }
    found = position.RecordID;
    cursor.IndexPositionCache().Store(cursor.GetIndexID(), found, FTable.GetTableState(),
                                      position.Path);
  }
  // The record is read into the cursor's buffer only once a marked one is found.
  const TVZGetRecordResult result =
      ReadRecordByID(sessionID, found, cursor.GetCurrentRecordBuffer());
  ApplyResult(cursor, result, found);
  return result;
}

// Fetches the record for getRecordMode into the cursor's buffer and moves the cursor. It returns
// grrOK, grrEOF, grrBOF or grrError.
TVZGetRecordResult TVZTableReader::GetRecordBuffer(TVZCursor& cursor,
                                                   TVZGetRecordMode getRecordMode) {
  // Fast path without the lock: a forward move in plain storage order can take the next row held
  // from the previous whole-table read.
  if (getRecordMode == grmNext && cursor.PageRows() != nullptr &&
      cursor.PageRows()->IsForWholeTable() && StepAhead(cursor)) {
    return grrOK;
  }
  auto lock = FTable.Lock();
  if (!FTable.BeginTableAccess(cursor)) return grrError;
  // The guard ends table access on every return and on any exception thrown below.
  TScopeGuard endAccess([&] { FTable.EndTableAccess(cursor); });
  if (!FTable.HasRecordManager()) RaiseNil(10015);
  if (cursor.GetCurrentRecordBuffer() == nullptr) RaiseNil(10016);
  // An empty table gives grrEOF for every mode, including grmCurrent.
  if (FTable.GetTableRecordCount() == 0) return grrEOF;
  const int32_t sessionID = TVZTableData::SessionOf(cursor);
  if (getRecordMode == grmCurrent) {
    if (cursor.IsBeforeFirst()) return grrBOF;
    if (cursor.IsAfterLast()) return grrEOF;
    // grmCurrent reads the record again; in a restricted view, a record that no longer passes the
    // ranges and filters gives grrError.
    TVZGetRecordResult result =
        ReadRecordByID(sessionID, cursor.GetCurrentRecordID(), cursor.GetCurrentRecordBuffer());
    if (result == grrOK && cursor.IsViewRestricted() &&
        !IsRecordVisible(cursor, cursor.GetCurrentRecordBuffer(), cursor.GetCurrentRecordID())) {
      result = grrError;
    }
    return result;
  }
  if (!cursor.IsViewRestricted() && cursor.GetIndexID() == -1) {
    // Storage order, every record: straight to the record manager.
    TVZNavigationInfo navigation;
    navigation.GetRecordMode = getRecordMode;
    navigation.RecordID = cursor.GetCurrentRecordID();
    navigation.RecordBuffer = cursor.GetCurrentRecordBuffer();
    navigation.FirstPosition = cursor.IsBeforeFirst();
    navigation.LastPosition = cursor.IsAfterLast();
    // Marking the page rows as serving the whole table lets the next grmNext take the unlocked
    // StepAhead path.
    if (getRecordMode == grmNext && FTable.IsDiskTable()) {
      navigation.PageRows = &PageRowsOf(cursor);
      navigation.PageRows->SetForWholeTable(true);
    }
    FTable.GetRecordManager().GetRecordBuffer(sessionID, navigation);
    ApplyResult(cursor, navigation.GetRecordResult, navigation.RecordID);
    return navigation.GetRecordResult;
  }
  // Unrestricted index order needs one Step, with no visibility checks.
  if (!cursor.IsViewRestricted()) {
    static const TVZScanPlan kCursorOrder;
    TVZScanPosition position = TVZScanPosition::Of(cursor);
    const TVZGetRecordResult result =
        Step(cursor, kCursorOrder, position, getRecordMode, cursor.GetCurrentRecordBuffer(), true);
    ApplyResult(cursor, result, position.RecordID);
    if (result == grrOK && position.PathIndexID != -1) {
      cursor.IndexPositionCache().Store(position.PathIndexID, position.RecordID,
                                        FTable.GetTableState(), position.Path);
    }
    return result;
  }
  // False when the move starts from an edge, where no previous record exists to compare with.
  const bool step = !((getRecordMode == grmNext && cursor.IsBeforeFirst()) ||
                      (getRecordMode == grmPrior && cursor.IsAfterLast()));
  // A thinned bitmap already shows one record per distinct key.
  const bool skipDuplicates =
      cursor.IsDistinctApplied() && step && !cursor.RecordBitmap().IsValid(FTable.GetTableState());
  if (skipDuplicates) {
    // The starting record is copied before the moves overwrite the cursor's buffer.
    FDistinctRecord.assign(cursor.GetCurrentRecordBuffer(),
                           cursor.GetCurrentRecordBuffer() + cursor.GetRecordBufferSize());
  }
  TVZGetRecordResult result = NavigateVisible(cursor, getRecordMode, nullptr);
  // Keeps moving while the record reached has the same distinct key as the starting record. For
  // example, from the first of keys A, A, B going forward, the second A is skipped and the cursor
  // lands on B.
  while (skipDuplicates && result == grrOK &&
         DistinctEqual(cursor, FDistinctRecord.data(), cursor.GetCurrentRecordBuffer())) {
    result = NavigateVisible(cursor, getRecordMode, nullptr);
  }
  return result;
}

// Creates the cursor's page rows on first use; the cursor owns them through its pointer.
TVZPageRows& TVZTableReader::PageRowsOf(TVZCursor& cursor) {
  if (cursor.PageRows() == nullptr) cursor.PageRows() = std::make_unique<TVZPageRows>();
  return *cursor.PageRows();
}

// Serves grmNext from the held page rows without the table lock. It is only used in unrestricted
// storage order from a current record. False sends the caller to the locked path.
bool TVZTableReader::StepAhead(TVZCursor& cursor) {
  uint8_t* buffer = cursor.GetCurrentRecordBuffer();
  if (buffer == nullptr || cursor.IsBeforeFirst() || cursor.IsAfterLast() ||
      cursor.GetIndexID() != -1 || cursor.IsViewRestricted()) {
    return false;
  }
  TVZPageItemID recordID;
  if (!cursor.PageRows()->Next(TVZTableData::SessionOf(cursor), cursor.GetCurrentRecordID(), buffer,
                               recordID)) {
    return false;
  }
  cursor.MoveToRecord(recordID);
  return true;
}

// Unlike GetRecordBuffer, which returns grrError, the record-number entry points throw when table
// access is refused.
void TVZTableReader::SetRecNo(TVZCursor& cursor, int64_t recNo) {
  auto lock = FTable.Lock();
  if (!FTable.BeginTableAccess(cursor)) throw EVZException(20216, "Table is locked");
  TScopeGuard endAccess([&] { FTable.EndTableAccess(cursor); });
  InternalSetRecNo(cursor, recNo);
}

int64_t TVZTableReader::GetRecNo(TVZCursor& cursor) {
  auto lock = FTable.Lock();
  if (!FTable.BeginTableAccess(cursor)) throw EVZException(20217, "Table is locked");
  TScopeGuard endAccess([&] { FTable.EndTableAccess(cursor); });
  return InternalGetRecNo(cursor);
}

// Moves the cursor to the recNo-th record of its view, counting from 1.
void TVZTableReader::InternalSetRecNo(TVZCursor& cursor, int64_t recNo) {
  const int32_t sessionID = TVZTableData::SessionOf(cursor);
  const int64_t count = FTable.Planner().InternalGetRecordCount(cursor);
  if (count == 0) return;
  // recNo is clamped into the view, so with 10 records, 0 becomes 1 and 25 becomes 10. An empty
  // view returns above without moving.
  recNo = std::clamp<int64_t>(recNo, 1, count);
  TVZPageItemID recordID;
  if (cursor.IsViewRestricted() && cursor.GetIndexID() == -1) {
    // In storage order the target is the recNo-th set bit, whose bit number maps back to a record
    // ID.
    recordID =
        FTable.PositionToRecordID(cursor.RecordBitmap().GetBits().GetBitNoByBitPosition(recNo - 1));
  } else if (cursor.IsViewRestricted()) {
    static const TVZScanPlan kCursorOrder;
    TVZScanPosition position;
    // In index order with a restricted view, entries are walked from the start and set bits
    // counted, so the cost grows with recNo. If a step fails, the cursor is left unmoved.
    for (int64_t seen = 0; seen < recNo;) {
      if (Step(cursor, kCursorOrder, position, grmNext, nullptr, false) != grrOK) return;
      if (cursor.RecordBitmap().IsSet(FTable.RecordIDToPosition(position.RecordID))) ++seen;
    }
    recordID = position.RecordID;
    cursor.IndexPositionCache().Store(cursor.GetIndexID(), recordID, FTable.GetTableState(),
                                      position.Path);
  } else if (cursor.GetIndexID() != -1) {
    TVZBTree* tree = FTable.GetIndexManager().GetTree(cursor.GetIndexID());
    if (tree == nullptr) RaiseNil(10380);
    TVZKeyPath path;
    // An unrestricted index gives the entry directly by its 0-based number.
    if (!tree->GetPositionByEntryNumber(sessionID, recNo - 1, path)) return;
    uint8_t reference[TVZRecordKeyRef::kRecordReferenceSize];
    tree->ReadEntry(sessionID, path, nullptr, reference);
    recordID = DecodeReference(reference);
    cursor.IndexPositionCache().Store(cursor.GetIndexID(), recordID, FTable.GetTableState(), path);
  } else {
    // In unrestricted storage order, the record manager fills recordID for recNo.
    FTable.GetRecordManager().SetRecNo(sessionID, recordID, recNo);
  }
  // After moving, the buffer is refilled so it matches the new position.
  cursor.MoveToRecord(recordID);
  if (cursor.GetCurrentRecordBuffer() != nullptr)
    ReadRecordByID(sessionID, recordID, cursor.GetCurrentRecordBuffer());
}

// Returns the 1-based number of the current record in the cursor's view: 0 before the first
// record, the record count after the last, and 0 when the current record is not found in the view.
int64_t TVZTableReader::InternalGetRecNo(TVZCursor& cursor) {
  const int32_t sessionID = TVZTableData::SessionOf(cursor);
  if (cursor.IsBeforeFirst()) return 0;
  if (cursor.IsAfterLast()) return FTable.Planner().InternalGetRecordCount(cursor);
  if (cursor.IsViewRestricted()) {
    FTable.Planner().InternalGetRecordCount(cursor);  // fills the bitmap when needed
    const TVZRecordBitmap& bitmap = cursor.RecordBitmap();
    const int64_t current = FTable.RecordIDToPosition(cursor.GetCurrentRecordID());
    if (cursor.GetIndexID() == -1) {
      // In storage order, the rank of the record's bit among the set bits, plus one, is its
      // number.
      return bitmap.IsSet(current) ? bitmap.GetBits().GetBitPositionByBitNo(current) + 1 : 0;
    }
    static const TVZScanPlan kCursorOrder;
    TVZScanPosition position;
    int64_t seen = 0;
    // In index order, entries are counted from the start until the current record is met, so the
    // cost grows with its number.
    while (Step(cursor, kCursorOrder, position, grmNext, nullptr, false) == grrOK) {
      if (!bitmap.IsSet(FTable.RecordIDToPosition(position.RecordID))) continue;
      ++seen;
      if (position.RecordID == cursor.GetCurrentRecordID()) return seen;
    }
    return 0;
  }
  if (cursor.GetIndexID() != -1) {
    TVZBTree* tree = FTable.GetIndexManager().GetTree(cursor.GetIndexID());
    TVZRecordKeyRef* keyRef = FTable.GetIndexManager().GetKeyRef(cursor.GetIndexID());
    if (tree == nullptr || keyRef == nullptr) RaiseNil(10380);
    TVZKeyPath path;
    bool onEntry = false;
    // The number is taken only when the path sits on the record's own entry; a lost record gives
    // 0.
    if (!LocateInIndex(cursor, cursor.GetCurrentRecordID(), cursor.GetIndexID(), *tree, *keyRef,
                       path, onEntry) ||
        !onEntry) {
      return 0;
    }
    return tree->GetEntryNumber(sessionID, path) + 1;
  }
  return FTable.GetRecordManager().GetRecNo(sessionID, cursor.GetCurrentRecordID());
}

// Searches the view from its start for a record that also matches condition. When keepFound is
// true and a match exists, the cursor stays on it. Otherwise the saved position and scan plan are
// restored, and the result says whether a match exists.
bool TVZTableReader::SearchFromStart(TVZCursor& cursor, TVZSQLFilter* condition, bool keepFound) {
  const TVZCursorPosition saved = cursor.SavePosition();
  const TVZScanPlan savedPlan = cursor.RunningScanPlan();
  cursor.MoveBeforeFirst();
  bool found = false;
  // On an exception the position and plan are restored before it is rethrown, so a failed search
  // does not move the cursor.
  try {
    found =
        FTable.GetTableRecordCount() > 0 && NavigateVisible(cursor, grmNext, condition) == grrOK;
  } catch (...) {
    cursor.RestorePosition(saved);
    cursor.RunningScanPlan() = savedPlan;
    throw;
  }
  if (found && keepFound) return true;
  cursor.RestorePosition(saved);
  cursor.RunningScanPlan() = savedPlan;
  // The search overwrote the cursor's buffer with scanned rows, so the restored record is read
  // again.
  if (!cursor.IsBeforeFirst() && !cursor.IsAfterLast() &&
      cursor.GetCurrentRecordBuffer() != nullptr)
    ReadRecordByID(TVZTableData::SessionOf(cursor), cursor.GetCurrentRecordID(),
                   cursor.GetCurrentRecordBuffer());
  return found;
}

bool TVZTableReader::Locate(TVZCursor& cursor, TVZSQLFilter* searchExpression) {
  // The condition is checked before the lock is taken.
  if (searchExpression == nullptr) RaiseNil(10272);
  auto lock = FTable.Lock();
  if (!FTable.BeginTableAccess(cursor)) throw EVZException(20214, "Table is locked");
  TScopeGuard endAccess([&] { FTable.EndTableAccess(cursor); });
  return SearchFromStart(cursor, searchExpression, true);
}

bool TVZTableReader::IsAnyRecordMatchCondition(TVZCursor& cursor, TVZSQLFilter* condition) {
  if (condition == nullptr) RaiseNil(10272);
  auto lock = FTable.Lock();
  if (!FTable.BeginTableAccess(cursor)) throw EVZException(20214, "Table is locked");
  TScopeGuard endAccess([&] { FTable.EndTableAccess(cursor); });
  // Same search as Locate, but the cursor always returns to where it was.
  return SearchFromStart(cursor, condition, false);
}

// Moves to the first visible record whose index key meets searchCondition against the cursor's key
// buffer, using the cursor's key field count. It returns false, leaving the cursor unmoved, when
// there is no index, no key buffer, no record buffer or no match.
bool TVZTableReader::FindKey(TVZCursor& cursor, TVZSearchCondition searchCondition) {
  auto lock = FTable.Lock();
  if (!FTable.BeginTableAccess(cursor)) throw EVZException(20215, "Table is locked");
  TScopeGuard endAccess([&] { FTable.EndTableAccess(cursor); });
  if (cursor.GetIndexID() == -1 || cursor.GetKeyBuffer() == nullptr ||
      cursor.GetCurrentRecordBuffer() == nullptr) {
    return false;
  }
  TVZBTree* tree = FTable.GetIndexManager().GetTree(cursor.GetIndexID());
  TVZRecordKeyRef* keyRef = FTable.GetIndexManager().GetKeyRef(cursor.GetIndexID());
  if (tree == nullptr || keyRef == nullptr) RaiseNil(10380);
  const int32_t sessionID = TVZTableData::SessionOf(cursor);
  TVZScanBound bound;
  bound.Present = true;
  bound.Condition = searchCondition;
  bound.KeyFieldCount = cursor.GetKeyFieldCount();
  TVZTableScanPlanner::MakeBoundKey(*keyRef, cursor.GetKeyBuffer(), bound);
  TVZKeyPath path;
  bool found = TVZTableScanPlanner::FindWithBound(sessionID, *tree, *keyRef, bound, true, path);
  FEntryKey.resize(static_cast<size_t>(keyRef->GetShortKeySize()));
  // The scratch record is sized to the larger of the cursor's and the table's buffer sizes; only
  // the table's record size is copied into the cursor.
  FFindRecord.resize(
      static_cast<size_t>(std::max(cursor.GetRecordBufferSize(), FTable.GetRecordBufferSize())));
  while (found) {
    uint8_t reference[TVZRecordKeyRef::kRecordReferenceSize];
    tree->ReadEntry(sessionID, path, FEntryKey.data(), reference);
    // The walk stops at the first entry that falls outside the bound, since the entries after it
    // are outside as well.
    if (!TVZTableScanPlanner::SatisfiesBound(sessionID, *keyRef, bound, FEntryKey.data(),
                                             reference))
      break;
    const TVZPageItemID recordID = DecodeReference(reference);
    // Entries whose record cannot be read, or that fail the view's ranges and filters, are passed
    // over.
    if (ReadRecordByID(sessionID, recordID, FFindRecord.data()) == grrOK &&
        (!cursor.IsViewRestricted() || IsRecordVisible(cursor, FFindRecord.data(), recordID))) {
      std::memcpy(cursor.GetCurrentRecordBuffer(), FFindRecord.data(),
                  static_cast<size_t>(FTable.GetRecordBufferSize()));
      ApplyResult(cursor, grrOK, recordID);
      cursor.IndexPositionCache().Store(cursor.GetIndexID(), recordID, FTable.GetTableState(),
                                        path);
      return true;
    }
    found = tree->Next(sessionID, path);
  }
  return false;
}

// Compares two records by their full key in indexID's index and returns the sign of
// CompareFullKeys. It returns 0 when the index has no key ref, so all records compare equal.
int TVZTableReader::CompareRecordsByIndex(int32_t indexID, const uint8_t* record1,
                                          const uint8_t* record2) {
  TVZRecordKeyRef* keyRef = FTable.GetIndexManager().GetKeyRef(indexID);
  if (keyRef == nullptr) return 0;
  const auto fullSize = static_cast<size_t>(keyRef->GetFullKeySize());
  FRecordKey.resize(fullSize);
  FRangeKey.resize(fullSize);
  keyRef->MakeFullKeyFromRecordBuffer(record1, FRecordKey.data());
  keyRef->MakeFullKeyFromRecordBuffer(record2, FRangeKey.data());
  return keyRef->CompareFullKeys(FRecordKey.data(), FRangeKey.data());
}

}  // namespace vz
