// Reading a table through a cursor: storage or index order, restricted views and the scan
// that serves them, counting, record numbers, Locate and FindKey.
#include <algorithm>
#include <cstring>

#include "platform/scope_guard.h"
#include "storage/coding.h"
#include "storage/exception.h"
#include "storage/fetched_page.h"
#include "storage/interrupt.h"
#include "tables/data/key_guard.h"
#include "tables/data/table_data.h"

namespace vz {

namespace {

using enum TVZGetRecordMode;
using enum TVZGetRecordResult;
using enum TVZSearchCondition;

// Reads the six-byte reference that EncodeReference writes: a 4-byte page number, then a 2-byte
// item number at offset 4. Index entries and bookmarks both carry this form.
TVZPageItemID DecodeReference(const uint8_t* reference) {
  return {static_cast<int32_t>(DecodeFixed32(reference)), DecodeFixed16(reference + 4)};
}

// Writes a record identifier in the same layout DecodeReference reads. It is used for the
// reference that picks one entry among equal keys in the index, and for the bookmark in the copy
// passed to the filter callback.
void EncodeReference(const TVZPageItemID& recordID, uint8_t* reference) {
  EncodeFixed32(reference, static_cast<uint32_t>(recordID.PageNo));
  EncodeFixed16(reference + 4, recordID.PageItemNo);
}

// Never returns, so a caller can test a pointer for null and then use it on the next line without
// another check.
[[noreturn]] void RaiseNil(int32_t errorCode) {
  throw EVZException(errorCode, "Nil pointer occured");
}

}  // namespace

int32_t TVZTableData::SessionOf(const TVZCursor& cursor) {
  // A connection without a session id of its own (the in-memory databases') works as 0.
  const int32_t sessionID = cursor.FSession != nullptr ? cursor.FSession->FSessionID : 0;
  // The page manager's invalid session id also becomes 0, so every caller gets an id it can pass
  // to the record and index managers.
  return sessionID == TVZPageManager::kInvalidSessionID ? 0 : sessionID;
}

// Reads one record by identifier into `buffer` in grmCurrent mode, without changing any cursor
// state. `buffer` must hold at least GetRecordBufferSize() bytes. The caller gets the record
// manager's own result, so a missing record comes back as that manager reports it.
TVZGetRecordResult TVZTableData::ReadRecordByID(int32_t sessionID, const TVZPageItemID& recordID,
                                                uint8_t* buffer) {
  TVZNavigationInfo navigation;
  navigation.GetRecordMode = grmCurrent;
  navigation.RecordID = recordID;
  navigation.RecordBuffer = buffer;
  FRecordManager->GetRecordBuffer(sessionID, navigation);
  return navigation.GetRecordResult;
}

// Copies a navigation outcome into the cursor. Only grrOK moves CurrentRecordID. grrEOF and grrBOF
// set one edge flag and leave the identifier where it was, so `recordID` is ignored for them.
// grrError changes nothing.
void TVZTableData::ApplyResult(TVZCursor& cursor, TVZGetRecordResult result,
                               const TVZPageItemID& recordID) {
  switch (result) {
    case grrOK:
      cursor.CurrentRecordID = recordID;
      cursor.FirstPosition = false;
      cursor.LastPosition = false;
      break;
    case grrEOF:
      cursor.FirstPosition = false;
      cursor.LastPosition = true;
      break;
    case grrBOF:
      cursor.FirstPosition = true;
      cursor.LastPosition = false;
      break;
    case grrError:
      break;
  }
}

// The scope sets the bound's key field count and full key for as long as the tree search runs, and
// releases them on return. The search itself is driven by the short key. `first` picks whether the
// first or the last matching entry is sought.
bool TVZTableData::FindWithBound(int32_t sessionID, TVZBTree& tree, TVZRecordKeyRef& keyRef,
                                 const TVZScanBound& bound, bool first, TVZKeyPath& path) {
  TVZKeySearchScope scope(keyRef, bound.KeyFieldCount, bound.FullKey.data());
  return tree.FindByCondition(sessionID, first, bound.Condition, bound.ShortKey.data(), path);
}

// Checks whether an index entry lies inside a scan bound. For example, with scGreater, a bound key
// of 10 and an entry key of 12, `order` is negative and the entry passes. With an entry key of 10,
// `order` is 0 and the entry fails. Conditions not listed in the switch accept every entry.
bool TVZTableData::SatisfiesBound(int32_t sessionID, TVZRecordKeyRef& keyRef,
                                  const TVZScanBound& bound, const uint8_t* entryKey,
                                  const uint8_t* entryReference) {
  TVZKeySearchScope scope(keyRef, bound.KeyFieldCount, bound.FullKey.data());
  // The bound against the entry: the entry's order is the opposite.
  const int order = keyRef.CompareShortKeys(bound.ShortKey.data(), entryKey, entryReference,
                                            nullptr, sessionID, true);
  switch (bound.Condition) {
    case scEqual:
      return order == 0;
    case scGreater:
      return order < 0;
    case scGreaterEqual:
      return order <= 0;
    case scLower:
      return order > 0;
    case scLowerEqual:
      return order >= 0;
    default:
      return true;
  }
}

// Sizes both key buffers from the key reference before filling them, so a bound reused for another
// index gets the right lengths. `keyRecord` is in record layout, for example the cursor's key
// buffer.
void TVZTableData::MakeBoundKey(TVZRecordKeyRef& keyRef, const uint8_t* keyRecord,
                                TVZScanBound& bound) {
  bound.ShortKey.resize(static_cast<size_t>(keyRef.GetShortKeySize()));
  bound.FullKey.resize(static_cast<size_t>(keyRef.GetFullKeySize()));
  keyRef.MakeShortKeyFromRecordBuffer(keyRecord, bound.ShortKey.data());
  keyRef.MakeFullKeyFromRecordBuffer(keyRecord, bound.FullKey.data());
}

// Finds the tree position of `recordID` in one of three ways. The first is a cache hit. The second
// is an exact search using the stored record's key plus its reference. The third, when the record
// can no longer be read or found, lands on the first entry at or after the key in the cursor's
// last-read buffer, with `onEntry` set false. It returns false only when that fallback has no
// buffer, or finds no entry at or after the key.
bool TVZTableData::LocateInIndex(TVZCursor& cursor, const TVZPageItemID& recordID, int32_t indexID,
                                 TVZBTree& tree, TVZRecordKeyRef& keyRef, TVZKeyPath& path,
                                 bool& onEntry) {
  const int32_t sessionID = SessionOf(cursor);
  // The cache matches only for the same index, record and table state. Any change that moves the
  // table state forces a new search.
  if (cursor.FIndexPositionCache.IsValidFor(indexID, recordID, GetTableState())) {
    path = cursor.FIndexPositionCache.Position;
    onEntry = true;
    return true;
  }
  // These scratch buffers are members, resized on each call rather than allocated. Their contents
  // are overwritten by every locate.
  FLocateRecord.resize(static_cast<size_t>(GetRecordBufferSize()));
  FLocateShortKey.resize(static_cast<size_t>(keyRef.GetShortKeySize()));
  FLocateFullKey.resize(static_cast<size_t>(keyRef.GetFullKeySize()));
  // The stored record gives the key (the cursor's buffer may hold an edit in progress).
  if (ReadRecordByID(sessionID, recordID, FLocateRecord.data()) == grrOK) {
    keyRef.MakeShortKeyFromRecordBuffer(FLocateRecord.data(), FLocateShortKey.data());
    keyRef.MakeFullKeyFromRecordBuffer(FLocateRecord.data(), FLocateFullKey.data());
    uint8_t reference[TVZRecordKeyRef::kRecordReferenceSize];
    EncodeReference(recordID, reference);
    // The record's reference, passed with its key, lets FindEntry land on this record's own entry
    // even when other records share the key.
    TVZKeySearchScope scope(keyRef, -1, FLocateFullKey.data());
    if (tree.FindEntry(sessionID, FLocateShortKey.data(), reference, path)) {
      onEntry = true;
      return true;
    }
  }
  // The record is gone: go on from where its key, as the cursor last read it, would be.
  if (cursor.FCurrentRecordBuffer == nullptr) return false;
  keyRef.MakeShortKeyFromRecordBuffer(cursor.FCurrentRecordBuffer, FLocateShortKey.data());
  keyRef.MakeFullKeyFromRecordBuffer(cursor.FCurrentRecordBuffer, FLocateFullKey.data());
  TVZKeySearchScope scope(keyRef, -1, FLocateFullKey.data());
  onEntry = false;
  // `onEntry` false tells Step that this entry has not been visited yet. A forward step then takes
  // it as it is, while a backward step moves before it.
  return tree.FindByCondition(sessionID, true, scGreaterEqual, FLocateShortKey.data(), path);
}

// Makes one move along a scan. When no index applies, it hands the move to the record manager in
// storage order. Otherwise it walks the B-tree, honoring the plan's bounds. `position` carries the
// state between calls. With `readRecord` false only `position` changes, so `buffer` may be null.
TVZGetRecordResult TVZTableData::Step(TVZCursor& cursor, const TVZScanPlan& plan,
                                      TScanPosition& position, TVZGetRecordMode mode,
                                      uint8_t* buffer, bool readRecord, TVZPageHold* pageHold) {
  const int32_t sessionID = SessionOf(cursor);
  const bool forward = mode == grmNext;
  // A plan whose IndexID is -1 defers to the cursor's index. An index of -1 there means storage
  // order.
  const int32_t indexID = plan.IndexID != -1 ? plan.IndexID : cursor.FIndexID;
  if (indexID == -1) {
    TVZNavigationInfo navigation;
    navigation.GetRecordMode = mode;
    navigation.RecordID = position.RecordID;
    navigation.RecordBuffer = buffer;
    navigation.FirstPosition = position.First;
    navigation.LastPosition = position.Last;
    navigation.PageHold = pageHold;
    FRecordManager->GetRecordBuffer(sessionID, navigation);
    if (navigation.GetRecordResult == grrOK) {
      position.RecordID = navigation.RecordID;
      position.First = false;
      position.Last = false;
    }
    return navigation.GetRecordResult;
  }
  TVZBTree* tree = FIndexManager->GetTree(indexID);
  TVZRecordKeyRef* keyRef = FIndexManager->GetKeyRef(indexID);
  if (tree == nullptr || keyRef == nullptr) RaiseNil(10380);
  // Bounds apply only when the tree being walked is the plan's own index. A default plan therefore
  // walks the whole index.
  const TVZScanBound* start = plan.IndexID == indexID && plan.Start.Present ? &plan.Start : nullptr;
  const TVZScanBound* end = plan.IndexID == indexID && plan.End.Present ? &plan.End : nullptr;
  TVZKeyPath& path = position.Path;
  bool found;
  if (position.First) {
    // Stepping backward from before the first record can find nothing. Stepping forward seeks the
    // start bound, or the first entry.
    if (!forward) return grrBOF;
    found = start != nullptr ? FindWithBound(sessionID, *tree, *keyRef, *start, true, path)
                             : tree->GetFirstPosition(sessionID, path);
  } else if (position.Last) {
    if (forward) return grrEOF;
    found = end != nullptr ? FindWithBound(sessionID, *tree, *keyRef, *end, false, path)
                           : tree->GetLastPosition(sessionID, path);
  } else if (position.PathIndexID == indexID) {
    found = forward ? tree->Next(sessionID, path) : tree->Prior(sessionID, path);
  } else {
    bool onEntry = false;
    // If the current record can't be placed in this index, forward ends the scan. Backward starts
    // again from the last entry.
    if (!LocateInIndex(cursor, position.RecordID, indexID, *tree, *keyRef, path, onEntry)) {
      if (forward) return grrEOF;
      found = tree->GetLastPosition(sessionID, path);
    } else if (onEntry) {
      found = forward ? tree->Next(sessionID, path) : tree->Prior(sessionID, path);
    } else {
      // Positioned on the first entry after the lost record.
      found = forward || tree->Prior(sessionID, path);
    }
  }
  // No neighbouring entry in the chosen direction is reported as the matching edge.
  if (!found) return forward ? grrEOF : grrBOF;
  FEntryKey.resize(static_cast<size_t>(keyRef->GetShortKeySize()));
  uint8_t reference[TVZRecordKeyRef::kRecordReferenceSize];
  tree->ReadEntry(sessionID, path, FEntryKey.data(), reference);
  // The entries are in key order, so the first entry that fails a bound ends the walk in that
  // direction. For example, moving forward past an end bound of 20 onto an entry of 21 returns
  // grrEOF.
  if ((start != nullptr &&
       !SatisfiesBound(sessionID, *keyRef, *start, FEntryKey.data(), reference)) ||
      (end != nullptr && !SatisfiesBound(sessionID, *keyRef, *end, FEntryKey.data(), reference))) {
    return forward ? grrEOF : grrBOF;
  }
  // The position is updated only after the bounds pass. An entry that fails leaves `position` on
  // the last accepted record.
  position.RecordID = DecodeReference(reference);
  position.First = false;
  position.Last = false;
  position.PathIndexID = indexID;
  if (!readRecord) return grrOK;
  // An index entry naming no record is damage, reported as such.
  return ReadRecordByID(sessionID, position.RecordID, buffer);
}

// Tests the record against the cursor's range, comparing only the range's leading key fields. With
// an inclusive start, a record whose key equals the start (order 0) passes. With an exclusive
// start it is rejected. The end is handled the same way in the mirror direction. With no range or
// no index applied, every record passes.
bool TVZTableData::PassesRanges(TVZCursor& cursor, const uint8_t* recordBuffer) {
  if (!cursor.IsRangeApplied() || cursor.FIndexID == -1) return true;
  TVZRecordKeyRef* keyRef = FIndexManager->GetKeyRef(cursor.FIndexID);
  if (keyRef == nullptr) return true;
  const auto fullSize = static_cast<size_t>(keyRef->GetFullKeySize());
  FRecordKey.resize(fullSize);
  FRangeKey.resize(fullSize);
  keyRef->MakeFullKeyFromRecordBuffer(recordBuffer, FRecordKey.data());
  if (cursor.FRangeStartBuffer != nullptr) {
    keyRef->MakeFullKeyFromRecordBuffer(cursor.FRangeStartBuffer, FRangeKey.data());
    TVZKeySearchScope scope(*keyRef, cursor.FRangeStartKeyFieldCount, nullptr);
    const int order = keyRef->CompareFullKeys(FRecordKey.data(), FRangeKey.data());
    if (cursor.FRangeStartExclusive ? order <= 0 : order < 0) return false;
  }
  if (cursor.FRangeEndBuffer != nullptr) {
    keyRef->MakeFullKeyFromRecordBuffer(cursor.FRangeEndBuffer, FRangeKey.data());
    TVZKeySearchScope scope(*keyRef, cursor.FRangeEndKeyFieldCount, nullptr);
    const int order = keyRef->CompareFullKeys(FRecordKey.data(), FRangeKey.data());
    if (cursor.FRangeEndExclusive ? order >= 0 : order > 0) return false;
  }
  return true;
}

// Tests the filter expression, then the SQL filter expression, then the callback, stopping at the
// first one that rejects the record. The callback gets a member copy, so nothing it writes reaches
// the cursor's buffer.
bool TVZTableData::PassesFilters(TVZCursor& cursor, const uint8_t* recordBuffer,
                                 const TVZPageItemID& recordID) {
  const std::span<const uint8_t> record{recordBuffer,
                                        static_cast<size_t>(cursor.FRecordBufferSize)};
  if (cursor.FFilterExpression != nullptr && !cursor.FFilterExpression->Matches(record))
    return false;
  if (cursor.FSQLFilterExpression != nullptr && !cursor.FSQLFilterExpression->Matches(record))
    return false;
  if (!cursor.FilterRecord) return true;
  // The callback gets a copy that carries the record's identifier as its bookmark.
  FFilterRecord.assign(record.begin(), record.end());
  // The bookmark is written only when the offset is non-negative and all six reference bytes fit
  // inside the copied record.
  if (cursor.FBookmarkOffset >= 0 &&
      static_cast<size_t>(cursor.FBookmarkOffset) + TVZRecordKeyRef::kRecordReferenceSize <=
          FFilterRecord.size()) {
    EncodeReference(recordID, FFilterRecord.data() + cursor.FBookmarkOffset);
  }
  return cursor.FilterRecord(cursor, FFilterRecord.data());
}

// Filters run only for records inside the range.
bool TVZTableData::IsRecordVisible(TVZCursor& cursor, const uint8_t* recordBuffer,
                                   const TVZPageItemID& recordID) {
  return PassesRanges(cursor, recordBuffer) && PassesFilters(cursor, recordBuffer, recordID);
}

// Compares only the first FDistinctFieldCount fields of the cursor's index key. In storage order
// there is no key, so nothing counts as a duplicate.
bool TVZTableData::DistinctEqual(TVZCursor& cursor, const uint8_t* record1,
                                 const uint8_t* record2) {
  TVZRecordKeyRef* keyRef =
      cursor.FIndexID != -1 ? FIndexManager->GetKeyRef(cursor.FIndexID) : nullptr;
  if (keyRef == nullptr) return false;
  const auto fullSize = static_cast<size_t>(keyRef->GetFullKeySize());
  FRecordKey.resize(fullSize);
  FRangeKey.resize(fullSize);
  keyRef->MakeFullKeyFromRecordBuffer(record1, FRecordKey.data());
  keyRef->MakeFullKeyFromRecordBuffer(record2, FRangeKey.data());
  TVZKeySearchScope scope(*keyRef, cursor.FDistinctFieldCount, nullptr);
  return keyRef->CompareFullKeys(FRecordKey.data(), FRangeKey.data()) == 0;
}

// Moves to the next or prior record that the view shows and `extraFilter` accepts. A valid bitmap
// serves the move directly. Otherwise it builds a scan plan and calls Step until a record passes,
// then caches the index position for the next call.
TVZGetRecordResult TVZTableData::NavigateVisible(TVZCursor& cursor, TVZGetRecordMode mode,
                                                 TVZSQLFilter* extraFilter) {
  const bool fromEdge =
      (mode == grmNext && cursor.FirstPosition) || (mode == grmPrior && cursor.LastPosition);
  // The bitmap knows nothing of `extraFilter`, so a search with an extra condition always scans.
  if (extraFilter == nullptr && cursor.FRecordBitmap->IsValid(GetTableState()))
    return NavigateBitmap(cursor, mode);
  TVZScanPlan& plan = cursor.FScanPlan;
  // The plan is rebuilt when the move starts from an edge, or when the plan is marked unset with
  // TableState -1.
  if (fromEdge || plan.TableState == -1) MakePlan(cursor, plan);
  TScanPosition position = TScanPosition::Of(cursor);
  uint8_t* buffer = cursor.FCurrentRecordBuffer;
  // The span views the cursor's buffer, which each Step fills, so `extraFilter` always sees the
  // record just read.
  const std::span<const uint8_t> record{buffer, static_cast<size_t>(cursor.FRecordBufferSize)};
  TVZPageHold pageHold;
  for (;;) {
    // A scan may pass over many rows before one matches: a long wait to stop it at.
    CheckInterrupt();
    const TVZGetRecordResult result = Step(cursor, plan, position, mode, buffer, true, &pageHold);
    if (result != grrOK) {
      // At an edge the flags change but CurrentRecordID is kept. The cursor's buffer may still
      // hold the last record scanned, whether or not it passed.
      ApplyResult(cursor, result, position.RecordID);
      return result;
    }
    if (!IsRecordVisible(cursor, buffer, position.RecordID)) continue;
    if (extraFilter != nullptr && !extraFilter->Matches(record)) continue;
    ApplyResult(cursor, grrOK, position.RecordID);
    if (position.PathIndexID != -1) {
      cursor.FIndexPositionCache.Store(position.PathIndexID, position.RecordID, GetTableState(),
                                       position.Path);
    }
    // Set to -1 when the scan ran in storage order.
    cursor.CurrentIndexID = position.PathIndexID;
    return grrOK;
  }
}

// Moves using the valid bitmap of visible records. In storage order it searches the bits directly.
// For example, with the current record at position 7, a forward move searches from bit 8. In index
// order it walks the tree without reading records until it reaches an entry whose bit is set. Only
// the record it lands on is read.
TVZGetRecordResult TVZTableData::NavigateBitmap(TVZCursor& cursor, TVZGetRecordMode mode) {
  const int32_t sessionID = SessionOf(cursor);
  const bool forward = mode == grmNext;
  const TVZBitsArray& bits = cursor.FRecordBitmap->GetBits();
  TVZPageItemID found;
  if (cursor.FIndexID == -1) {
    int64_t from;
    if (cursor.FirstPosition) {
      if (!forward) return grrBOF;
      from = 0;
    } else if (cursor.LastPosition) {
      if (forward) return grrEOF;
      // Stepping backward from the end starts from the highest bit.
      from = bits.GetBitCount() - 1;
    } else {
      from = RecordIDToPosition(cursor.CurrentRecordID) + (forward ? 1 : -1);
    }
    const int64_t bitNo = bits.FindBit(from, forward);
    if (bitNo < 0) {
      ApplyResult(cursor, forward ? grrEOF : grrBOF, cursor.CurrentRecordID);
      return forward ? grrEOF : grrBOF;
    }
    found = PositionToRecordID(bitNo);
  } else {
    // Index order: walk the entries, taking those whose record's bit is set.
    TScanPosition position = TScanPosition::Of(cursor);
    // A default plan with no bounds, shared by every call. Step then walks the cursor's own index
    // over all entries.
    static const TVZScanPlan kCursorOrder;
    for (;;) {
      const TVZGetRecordResult result = Step(cursor, kCursorOrder, position, mode, nullptr, false);
      if (result != grrOK) {
        ApplyResult(cursor, result, cursor.CurrentRecordID);
        return result;
      }
      if (cursor.FRecordBitmap->IsSet(RecordIDToPosition(position.RecordID))) break;
    }
    found = position.RecordID;
    cursor.FIndexPositionCache.Store(cursor.FIndexID, found, GetTableState(), position.Path);
  }
  const TVZGetRecordResult result = ReadRecordByID(sessionID, found, cursor.FCurrentRecordBuffer);
  ApplyResult(cursor, result, found);
  return result;
}

TVZGetRecordResult TVZTableData::GetRecordBuffer(TVZCursor& cursor,
                                                 TVZGetRecordMode getRecordMode) {
  auto lock = Lock();
  // When access is refused this call returns grrError, while the counting and positioning calls
  // below throw. The guard ends access even when a later step throws.
  if (!BeginTableAccess(cursor)) return grrError;
  TScopeGuard endAccess([&] { EndTableAccess(cursor); });
  if (FRecordManager == nullptr) RaiseNil(10015);
  if (cursor.FCurrentRecordBuffer == nullptr) RaiseNil(10016);
  // An empty table answers grrEOF for every mode, grmCurrent and grmPrior included.
  if (GetTableRecordCount() == 0) return grrEOF;
  const int32_t sessionID = SessionOf(cursor);
  if (getRecordMode == grmCurrent) {
    if (cursor.FirstPosition) return grrBOF;
    if (cursor.LastPosition) return grrEOF;
    // Re-reads the current record. A record that the range or filters now hide is reported as
    // grrError, so the caller does not show it.
    TVZGetRecordResult result =
        ReadRecordByID(sessionID, cursor.CurrentRecordID, cursor.FCurrentRecordBuffer);
    if (result == grrOK && cursor.IsViewRestricted() &&
        !IsRecordVisible(cursor, cursor.FCurrentRecordBuffer, cursor.CurrentRecordID)) {
      result = grrError;
    }
    return result;
  }
  if (!cursor.IsViewRestricted() && cursor.FIndexID == -1) {
    // Storage order, every record: straight to the record manager.
    TVZNavigationInfo navigation;
    navigation.GetRecordMode = getRecordMode;
    navigation.RecordID = cursor.CurrentRecordID;
    navigation.RecordBuffer = cursor.FCurrentRecordBuffer;
    navigation.FirstPosition = cursor.FirstPosition;
    navigation.LastPosition = cursor.LastPosition;
    FRecordManager->GetRecordBuffer(sessionID, navigation);
    ApplyResult(cursor, navigation.GetRecordResult, navigation.RecordID);
    return navigation.GetRecordResult;
  }
  // All records, in index order: a single Step with no bounds.
  if (!cursor.IsViewRestricted()) {
    static const TVZScanPlan kCursorOrder;
    TScanPosition position = TScanPosition::Of(cursor);
    const TVZGetRecordResult result =
        Step(cursor, kCursorOrder, position, getRecordMode, cursor.FCurrentRecordBuffer, true);
    ApplyResult(cursor, result, position.RecordID);
    if (result == grrOK && position.PathIndexID != -1) {
      cursor.FIndexPositionCache.Store(position.PathIndexID, position.RecordID, GetTableState(),
                                       position.Path);
    }
    return result;
  }
  // `step` is false when the move starts from an edge. With no earlier record to compare against,
  // no duplicate skipping is needed.
  const bool step = !((getRecordMode == grmNext && cursor.FirstPosition) ||
                      (getRecordMode == grmPrior && cursor.LastPosition));
  // A thinned bitmap already shows one record per distinct key.
  const bool skipDuplicates =
      cursor.IsDistinctApplied() && step && !cursor.FRecordBitmap->IsValid(GetTableState());
  // Keeps a copy of the record before the move, then steps on while the distinct key stays equal.
  // For example, with keys A, A, B and the cursor on the first A, the next move passes the second
  // A and stops on B.
  if (skipDuplicates) {
    FDistinctRecord.assign(cursor.FCurrentRecordBuffer,
                           cursor.FCurrentRecordBuffer + cursor.FRecordBufferSize);
  }
  TVZGetRecordResult result = NavigateVisible(cursor, getRecordMode, nullptr);
  while (skipDuplicates && result == grrOK &&
         DistinctEqual(cursor, FDistinctRecord.data(), cursor.FCurrentRecordBuffer)) {
    result = NavigateVisible(cursor, getRecordMode, nullptr);
  }
  return result;
}

// Marks every record the view shows, in one forward scan of the plan. The bitmap has
// GetMaxPosition()+1 bits and is tied to the current table state, so any later change in that
// state makes it invalid.
void TVZTableData::FillRecordBitmap(TVZCursor& cursor) {
  const int32_t sessionID = SessionOf(cursor);
  TVZRecordBitmap& bitmap = *cursor.FRecordBitmap;
  bitmap.Start(GetMaxPosition(sessionID) + 1);
  TVZScanPlan plan;
  MakePlan(cursor, plan);
  // A range scan whose bounds are all the view asks for needs no record read.
  const bool readRecords = plan.IndexID == -1 || plan.IndexID != cursor.FIndexID ||
                           cursor.IsFilterApplied() || cursor.IsDistinctApplied() ||
                           !plan.FromRange;
  // Sized to the larger of the cursor's buffer and the table's record buffer, so both the reads
  // and the visibility checks stay inside it.
  FFillRecord.assign(static_cast<size_t>(std::max(cursor.FRecordBufferSize, GetRecordBufferSize())),
                     0);
  std::vector<uint8_t> previous;
  TScanPosition position;
  TVZPageHold pageHold;
  while (Step(cursor, plan, position, grmNext, FFillRecord.data(), readRecords, &pageHold) ==
         grrOK) {
    if (readRecords && !IsRecordVisible(cursor, FFillRecord.data(), position.RecordID)) continue;
    // Sets only the first record of each run of equal distinct keys, in scan order.
    if (cursor.IsDistinctApplied()) {
      if (!previous.empty() && DistinctEqual(cursor, previous.data(), FFillRecord.data())) continue;
      previous = FFillRecord;
    }
    bitmap.Set(RecordIDToPosition(position.RecordID), true);
  }
  bitmap.Activate(GetTableState());
}

int64_t TVZTableData::GetRecordCount(TVZCursor& cursor) {
  auto lock = Lock();
  if (!BeginTableAccess(cursor)) throw EVZException(20218, "Table is locked");
  TScopeGuard endAccess([&] { EndTableAccess(cursor); });
  // The guard ends table access whether the count returns or throws.
  return InternalGetRecordCount(cursor);
}

int64_t TVZTableData::InternalGetRecordCount(TVZCursor& cursor) {
  // Without restrictions the table's own count is used. Otherwise the count is the number of set
  // bits, filling the bitmap first when it is out of date.
  if (!cursor.IsViewRestricted()) return GetTableRecordCount();
  if (!cursor.FRecordBitmap->IsValid(GetTableState())) FillRecordBitmap(cursor);
  return cursor.FRecordBitmap->GetCount();
}

void TVZTableData::SetRecNo(TVZCursor& cursor, int64_t recNo) {
  auto lock = Lock();
  if (!BeginTableAccess(cursor)) throw EVZException(20216, "Table is locked");
  TScopeGuard endAccess([&] { EndTableAccess(cursor); });
  InternalSetRecNo(cursor, recNo);
}

int64_t TVZTableData::GetRecNo(TVZCursor& cursor) {
  auto lock = Lock();
  if (!BeginTableAccess(cursor)) throw EVZException(20217, "Table is locked");
  TScopeGuard endAccess([&] { EndTableAccess(cursor); });
  return InternalGetRecNo(cursor);
}

// Moves the cursor to the 1-based record number `recNo`, clamped to the view. For example, with 10
// visible records, 0 becomes 1 and 15 becomes 10. An empty view leaves the cursor where it is.
void TVZTableData::InternalSetRecNo(TVZCursor& cursor, int64_t recNo) {
  const int32_t sessionID = SessionOf(cursor);
  const int64_t count = InternalGetRecordCount(cursor);
  if (count == 0) return;
  recNo = std::clamp<int64_t>(recNo, 1, count);
  TVZPageItemID recordID;
  if (cursor.IsViewRestricted() && cursor.FIndexID == -1) {
    // In storage order the n-th set bit gives the record position directly, so `recNo` 3 looks up
    // bit position 2.
    recordID = PositionToRecordID(cursor.FRecordBitmap->GetBits().GetBitNoByBitPosition(recNo - 1));
  } else if (cursor.IsViewRestricted()) {
    // In index order with restrictions, the walk counts entries whose bit is set until it has seen
    // `recNo` of them. It returns without moving if the index ends first.
    static const TVZScanPlan kCursorOrder;
    TScanPosition position;
    for (int64_t seen = 0; seen < recNo;) {
      if (Step(cursor, kCursorOrder, position, grmNext, nullptr, false) != grrOK) return;
      if (cursor.FRecordBitmap->IsSet(RecordIDToPosition(position.RecordID))) ++seen;
    }
    recordID = position.RecordID;
    cursor.FIndexPositionCache.Store(cursor.FIndexID, recordID, GetTableState(), position.Path);
  } else if (cursor.FIndexID != -1) {
    TVZBTree* tree = FIndexManager->GetTree(cursor.FIndexID);
    if (tree == nullptr) RaiseNil(10380);
    TVZKeyPath path;
    // Without restrictions the index's entry numbers are the record numbers, shifted by one.
    if (!tree->GetPositionByEntryNumber(sessionID, recNo - 1, path)) return;
    uint8_t reference[TVZRecordKeyRef::kRecordReferenceSize];
    tree->ReadEntry(sessionID, path, nullptr, reference);
    recordID = DecodeReference(reference);
    cursor.FIndexPositionCache.Store(cursor.FIndexID, recordID, GetTableState(), path);
  } else {
    // In storage order, all records: the record manager turns `recNo` into a record identifier.
    FRecordManager->SetRecNo(sessionID, recordID, recNo);
  }
  cursor.CurrentRecordID = recordID;
  cursor.FirstPosition = false;
  cursor.LastPosition = false;
  if (cursor.FCurrentRecordBuffer != nullptr)
    ReadRecordByID(sessionID, recordID, cursor.FCurrentRecordBuffer);
}

// Returns the 1-based number of the current record. It is 0 before the first record, and the count
// after the last. It is also 0 when the current record is hidden, or not on an index entry.
int64_t TVZTableData::InternalGetRecNo(TVZCursor& cursor) {
  const int32_t sessionID = SessionOf(cursor);
  if (cursor.FirstPosition) return 0;
  if (cursor.LastPosition) return InternalGetRecordCount(cursor);
  if (cursor.IsViewRestricted()) {
    InternalGetRecordCount(cursor);  // fills the bitmap when needed
    const TVZRecordBitmap& bitmap = *cursor.FRecordBitmap;
    const int64_t current = RecordIDToPosition(cursor.CurrentRecordID);
    // Storage order: the record's rank among the set bits, plus one.
    if (cursor.FIndexID == -1) {
      return bitmap.IsSet(current) ? bitmap.FBitmap.GetBitPositionByBitNo(current) + 1 : 0;
    }
    // Index order: the rank is counted by walking the index from the start, so the cost grows with
    // the record's number.
    static const TVZScanPlan kCursorOrder;
    TScanPosition position;
    int64_t seen = 0;
    while (Step(cursor, kCursorOrder, position, grmNext, nullptr, false) == grrOK) {
      if (!bitmap.IsSet(RecordIDToPosition(position.RecordID))) continue;
      ++seen;
      if (position.RecordID == cursor.CurrentRecordID) return seen;
    }
    return 0;
  }
  if (cursor.FIndexID != -1) {
    TVZBTree* tree = FIndexManager->GetTree(cursor.FIndexID);
    TVZRecordKeyRef* keyRef = FIndexManager->GetKeyRef(cursor.FIndexID);
    if (tree == nullptr || keyRef == nullptr) RaiseNil(10380);
    TVZKeyPath path;
    bool onEntry = false;
    // A record found only by the fallback position has no entry of its own, and its number is
    // reported as 0.
    if (!LocateInIndex(cursor, cursor.CurrentRecordID, cursor.FIndexID, *tree, *keyRef, path,
                       onEntry) ||
        !onEntry) {
      return 0;
    }
    return tree->GetEntryNumber(sessionID, path) + 1;
  }
  return FRecordManager->GetRecNo(sessionID, cursor.CurrentRecordID);
}

// Scans the view from the start for the first record that `condition` also accepts. The cursor
// stays there only when `keepFound` is set and a record was found. Otherwise the saved position
// and scan plan are restored, including when the scan throws.
bool TVZTableData::SearchFromStart(TVZCursor& cursor, TVZSQLFilter* condition, bool keepFound) {
  const TVZCursorPosition saved = cursor.SavePosition();
  const TVZScanPlan savedPlan = cursor.FScanPlan;
  cursor.FirstPosition = true;
  cursor.LastPosition = false;
  bool found = false;
  try {
    // An empty table answers false without scanning.
    found = GetTableRecordCount() > 0 && NavigateVisible(cursor, grmNext, condition) == grrOK;
  } catch (...) {
    cursor.RestorePosition(saved);
    cursor.FScanPlan = savedPlan;
    throw;
  }
  if (found && keepFound) return true;
  cursor.RestorePosition(saved);
  cursor.FScanPlan = savedPlan;
  // The scan wrote records into the cursor's buffer, so the restored current record is read again.
  if (!cursor.FirstPosition && !cursor.LastPosition && cursor.FCurrentRecordBuffer != nullptr)
    ReadRecordByID(SessionOf(cursor), cursor.CurrentRecordID, cursor.FCurrentRecordBuffer);
  return found;
}

bool TVZTableData::Locate(TVZCursor& cursor, TVZSQLFilter* searchExpression) {
  // The null check runs before the lock is taken.
  if (searchExpression == nullptr) RaiseNil(10272);
  auto lock = Lock();
  if (!BeginTableAccess(cursor)) throw EVZException(20214, "Table is locked");
  TScopeGuard endAccess([&] { EndTableAccess(cursor); });
  return SearchFromStart(cursor, searchExpression, true);
}

bool TVZTableData::IsAnyRecordMatchCondition(TVZCursor& cursor, TVZSQLFilter* condition) {
  if (condition == nullptr) RaiseNil(10272);
  auto lock = Lock();
  if (!BeginTableAccess(cursor)) throw EVZException(20214, "Table is locked");
  TScopeGuard endAccess([&] { EndTableAccess(cursor); });
  // Answers whether any record matches, leaving the cursor where it was.
  return SearchFromStart(cursor, condition, false);
}

// Seeks the first index entry from the key buffer that meets `searchCondition` over FKeyFieldCount
// fields. From there it walks forward, skipping records it can't read or that the view hides. It
// returns false without searching when there is no index, no key buffer or no current buffer.
bool TVZTableData::FindKey(TVZCursor& cursor, TVZSearchCondition searchCondition) {
  auto lock = Lock();
  if (!BeginTableAccess(cursor)) throw EVZException(20215, "Table is locked");
  TScopeGuard endAccess([&] { EndTableAccess(cursor); });
  if (cursor.FIndexID == -1 || cursor.FKeyBuffer == nullptr ||
      cursor.FCurrentRecordBuffer == nullptr) {
    return false;
  }
  TVZBTree* tree = FIndexManager->GetTree(cursor.FIndexID);
  TVZRecordKeyRef* keyRef = FIndexManager->GetKeyRef(cursor.FIndexID);
  if (tree == nullptr || keyRef == nullptr) RaiseNil(10380);
  const int32_t sessionID = SessionOf(cursor);
  TVZScanBound bound;
  bound.Present = true;
  bound.Condition = searchCondition;
  bound.KeyFieldCount = cursor.FKeyFieldCount;
  MakeBoundKey(*keyRef, cursor.FKeyBuffer, bound);
  TVZKeyPath path;
  bool found = FindWithBound(sessionID, *tree, *keyRef, bound, true, path);
  FEntryKey.resize(static_cast<size_t>(keyRef->GetShortKeySize()));
  // The record is read into a member buffer first, so the cursor's buffer changes only when a
  // match is found.
  FFindRecord.resize(
      static_cast<size_t>(std::max(cursor.FRecordBufferSize, GetRecordBufferSize())));
  while (found) {
    uint8_t reference[TVZRecordKeyRef::kRecordReferenceSize];
    tree->ReadEntry(sessionID, path, FEntryKey.data(), reference);
    // The first entry outside the bound ends the search. With scEqual, that is the first entry
    // with a different key.
    if (!SatisfiesBound(sessionID, *keyRef, bound, FEntryKey.data(), reference)) break;
    const TVZPageItemID recordID = DecodeReference(reference);
    if (ReadRecordByID(sessionID, recordID, FFindRecord.data()) == grrOK &&
        (!cursor.IsViewRestricted() || IsRecordVisible(cursor, FFindRecord.data(), recordID))) {
      std::memcpy(cursor.FCurrentRecordBuffer, FFindRecord.data(),
                  static_cast<size_t>(GetRecordBufferSize()));
      ApplyResult(cursor, grrOK, recordID);
      cursor.FIndexPositionCache.Store(cursor.FIndexID, recordID, GetTableState(), path);
      return true;
    }
    found = tree->Next(sessionID, path);
  }
  return false;
}

// Compares two records by the full key of the given index over all its fields. An unknown index
// makes every pair equal (0). It shares the FRecordKey and FRangeKey scratch buffers with
// PassesRanges and DistinctEqual.
int TVZTableData::CompareRecordsByIndex(int32_t indexID, const uint8_t* record1,
                                        const uint8_t* record2) {
  TVZRecordKeyRef* keyRef = FIndexManager->GetKeyRef(indexID);
  if (keyRef == nullptr) return 0;
  const auto fullSize = static_cast<size_t>(keyRef->GetFullKeySize());
  FRecordKey.resize(fullSize);
  FRangeKey.resize(fullSize);
  keyRef->MakeFullKeyFromRecordBuffer(record1, FRecordKey.data());
  keyRef->MakeFullKeyFromRecordBuffer(record2, FRangeKey.data());
  return keyRef->CompareFullKeys(FRecordKey.data(), FRangeKey.data());
}

}  // namespace vz
