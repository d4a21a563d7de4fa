/*
 * Inserts, updates and deletes a cursor's current record, and fills a new record's autoinc fields.
 * Each change takes the table's lock and follows the cursor's session, rebuilding temporary
 * indexes in multi-user mode. Under one page lock it writes BLOB values, the record and its index
 * entries and keeps the cursor's record bitmap in step. Afterwards it saves counters and applies
 * changes unless a batch update is running. TakeOwnBlobValues keeps a record from sharing another
 * record's BLOB values, and a delete first finds the neighbour the cursor lands on.
 */
#include "tables/data/table_writer.h"

#include <algorithm>
#include <cstring>

#include "platform/scope_guard.h"
#include "storage/exception.h"
#include "tables/blobs/blob_reference.h"
#include "tables/data/table_data.h"

namespace vz {

namespace {

using enum TVZGetRecordMode;
using enum TVZGetRecordResult;

// Raises a null-object error with the caller's code when the record manager or record buffer is
// missing.
[[noreturn]] void RaiseNil(int32_t errorCode) {
  throw EVZException(errorCode, "Nil pointer occured");
}

// Changes are applied as part of a transaction only when the cursor has a session that is in one.
bool InTransaction(const TVZCursor& cursor) {
  return cursor.GetSession() != nullptr && cursor.GetSession()->FInTransaction;
}

}  // namespace

// A BLOB reference the new record did not get from its own stored version (a copied record
// or field) names another record's value: storing over it, or deleting it later, would free
// that record's value. Such a value becomes a new value of this record; a value the record
// held and no longer refers to (the field was set NULL) is freed.
void TVZTableWriter::TakeOwnBlobValues(int32_t sessionID, std::span<uint8_t> record,
                                       const uint8_t* storedRecord) {
  // A table without a BLOB manager has no values to take.
  TVZDiskBlobManager* blobs = FTable.GetBlobManager();
  if (blobs == nullptr) return;
  const TVZFieldDefs& fields = FTable.GetFieldDefs();
  for (int32_t fieldNo = 0; fieldNo < fields.GetCount(); ++fieldNo) {
    const TVZFieldDef& field = fields.GetFieldDef(fieldNo);
    if (!field.IsBlob()) continue;
    const std::span<uint8_t> value =
        record.subspan(static_cast<size_t>(field.FMemoryOffset), kBlobMemoryFieldSize);
    // The stored record's reference, or the deleted reference for a new record, which then owns no
    // value.
    const TVZPageItemID own =
        storedRecord != nullptr
            ? ReadBlobReference({storedRecord + field.FMemoryOffset, kBlobDiskFieldSize})
            : kDeletedBlobReference;
    // ownStored: the stored record names a stored value in this field and the field is not NULL
    // there.
    const bool ownStored = storedRecord != nullptr && NamesStoredValue(own) &&
                           !IsFieldNull({storedRecord, record.size()}, fieldNo);
    if (IsFieldNull(record, fieldNo)) {
      if (ownStored) {
        // Frees the value the stored record holds, then forgets it.
        WriteBlobReference(value, own);
        // NULL is cleared so DeleteBlob sees the reference, then set again so the record stays
        // NULL.
        SetFieldNull(record, fieldNo, false);
        blobs->DeleteBlob(sessionID, record, fieldNo);
        SetFieldNull(record, fieldNo, true);
      }
      continue;
    }
    const TVZPageItemID reference = ReadBlobReference(value);
    // A reference naming no stored value, or naming the record's own, needs nothing done.
    if (!NamesStoredValue(reference) || (ownStored && reference == own)) continue;
    std::vector<uint8_t> data;
    TVZPartialTemporaryBLOBDescriptor descriptor;
    // Reads the other record's value into data and descriptor before the field's reference is
    // overwritten.
    blobs->GetDirectBlobInfoFromRecordBuffer(sessionID, record, data, descriptor, fieldNo);
    // Storing the copy replaces (frees) the record's own value, never the other record's.
    WriteBlobReference(value, ownStored ? own : kDeletedBlobReference);
    blobs->SetDirectBlobInfoFromRecordBuffer(record, data, descriptor, fieldNo);
  }
}

// In an active bitmap, sets the record's bit: visible only if a record is given and it passes the
// cursor's ranges and filters.
void TVZTableWriter::KeepBitmap(TVZCursor& cursor, int32_t stateBefore,
                                const TVZPageItemID& recordID, const uint8_t* record) {
  TVZRecordBitmap& bitmap = cursor.RecordBitmap();
  if (!bitmap.GetActive()) return;
  // Judged at the state before the change, so a bitmap already stale stays stale and the next
  // count refills it.
  const bool wasValid = bitmap.IsValid(stateBefore);
  bitmap.Set(FTable.RecordIDToPosition(recordID),
             record != nullptr && FTable.Reader().IsRecordVisible(cursor, record, recordID));
  // The cursor's own edit leaves its bitmap exact, unless DISTINCT hides neighbours.
  if (wasValid && !cursor.IsDistinctApplied()) bitmap.Activate(FTable.GetTableState());
}

bool TVZTableWriter::InsertRecord(TVZCursor& cursor) {
  auto lock = FTable.Lock();
  if (!FTable.HasRecordManager()) RaiseNil(20135);
  if (cursor.GetCurrentRecordBuffer() == nullptr) RaiseNil(20136);
  const int32_t sessionID = TVZTableData::SessionOf(cursor);
  FTable.FollowSession(sessionID);
  if (FTable.GetPageManager()->GetMultiUser()) FTable.RebuildTemporaryIndexes(sessionID);
  const std::span<uint8_t> record = FTable.RecordOf(cursor.GetCurrentRecordBuffer());
  {
    // The pages of the values, the record and its index entries are fetched and released
    // a dozen times: the page lock is taken once for all of them.
    const auto pages = FTable.GetPageManager()->LockPages();
    if (TVZDiskBlobManager* blobs = FTable.GetBlobManager()) {
      // With no stored version, every reference the record holds belongs to another record, so
      // each becomes a new value before the values are written.
      TakeOwnBlobValues(sessionID, record, nullptr);
      blobs->WriteBlobs(sessionID, record);
    }
    // Read before the record is added, so KeepBitmap can tell whether the bitmap was exact just
    // before.
    const int32_t stateBefore = FTable.GetTableState();
    TVZPageItemID recordID;
    if (!FTable.GetRecordManager().AddRecord(sessionID, record, recordID)) return false;
    // Keeps the cursor's before-first and after-last flags with the new record's ID.
    cursor.RestorePosition({cursor.IsBeforeFirst(), cursor.IsAfterLast(), recordID});
    KeepBitmap(cursor, stateBefore, recordID, cursor.GetCurrentRecordBuffer());
    FTable.GetIndexManager().InsertRecord(sessionID, cursor.GetCurrentRecordBuffer(), recordID);
  }
  // Once the page lock is released, the cursor moves onto the new record.
  cursor.MoveToRecord(cursor.GetCurrentRecordID());
  FTable.SaveCounters(sessionID);
  if (!cursor.InBatchUpdate()) FTable.ApplyChanges(sessionID, InTransaction(cursor));
  return true;
}

// Shared start of update and delete: checks the manager and buffer with the caller's error codes
// and follows the session; in multi-user mode it also reloads counters and rebuilds temporary
// indexes.
int32_t TVZTableWriter::BeginStoredRecordChange(TVZCursor& cursor, int32_t noManagerCode,
                                                int32_t noBufferCode) {
  if (!FTable.HasRecordManager()) RaiseNil(noManagerCode);
  if (cursor.GetCurrentRecordBuffer() == nullptr) RaiseNil(noBufferCode);
  const int32_t sessionID = TVZTableData::SessionOf(cursor);
  FTable.FollowSession(sessionID);
  if (FTable.GetPageManager()->GetMultiUser()) {
    FTable.ReloadCounters(sessionID);
    FTable.RebuildTemporaryIndexes(sessionID);
  }
  return sessionID;
}

bool TVZTableWriter::UpdateRecord(TVZCursor& cursor) {
  auto lock = FTable.Lock();
  const int32_t sessionID = BeginStoredRecordChange(cursor, 20138, 20139);
  const TVZPageItemID recordID = cursor.GetCurrentRecordID();
  int32_t stateBefore = 0;
  {
    const auto pages = FTable.GetPageManager()->LockPages();  // as for an insert
    // The record as stored: its index entries and BLOB values are the ones to replace.
    std::vector<uint8_t> stored(static_cast<size_t>(FTable.GetRecordBufferSize()));
    // A record that cannot be read as stored is not updated.
    if (FTable.Reader().ReadRecordByID(sessionID, recordID, stored.data()) != grrOK) return false;
    const std::span<uint8_t> record = FTable.RecordOf(cursor.GetCurrentRecordBuffer());
    // Only indexes whose key differs between the stored and the edited record have their entries
    // deleted and reinserted.
    const std::vector<int32_t> changed =
        FTable.GetIndexManager().ChangedIndexes(stored.data(), cursor.GetCurrentRecordBuffer());
    FTable.GetIndexManager().DeleteEntries(sessionID, changed, stored.data(), recordID, 20250);
    if (TVZDiskBlobManager* blobs = FTable.GetBlobManager()) {
      // The stored record tells which BLOB references are this record's own; a field set NULL
      // frees its value.
      TakeOwnBlobValues(sessionID, record, stored.data());
      blobs->WriteBlobs(sessionID, record);
    }
    // Taken just before the record write, for KeepBitmap.
    stateBefore = FTable.GetTableState();
    const bool updated = FTable.GetRecordManager().UpdateRecord(sessionID, record, recordID);
    // Entries are reinserted and index states incremented before the update's result is checked.
    FTable.GetIndexManager().InsertEntries(sessionID, changed, cursor.GetCurrentRecordBuffer(),
                                           recordID);
    FTable.GetIndexManager().IncrementTableStates();
    if (!updated) return false;
  }
  KeepBitmap(cursor, stateBefore, recordID, cursor.GetCurrentRecordBuffer());
  FTable.SaveCounters(sessionID);
  if (!cursor.InBatchUpdate()) FTable.ApplyChanges(sessionID, InTransaction(cursor));
  return true;
}

// Finds where the cursor lands after its record is deleted, the next record of the view or else
// the prior one, leaving the cursor itself as it was.
bool TVZTableWriter::FindRecordAfterDelete(TVZCursor& cursor, TVZPageItemID& nextID) {
  const TVZCursorPosition saved = cursor.SavePosition();
  const TVZScanPlan savedPlan = cursor.RunningScanPlan();
  const TVZIndexPositionCache savedCache = cursor.IndexPositionCache();
  // Steps read into a scratch copy, so the cursor's buffer keeps the record being deleted.
  uint8_t* const savedBuffer = cursor.GetCurrentRecordBuffer();
  std::vector<uint8_t> scratch(
      static_cast<size_t>(std::max(cursor.GetRecordBufferSize(), FTable.GetRecordBufferSize())));
  std::memcpy(scratch.data(), savedBuffer, static_cast<size_t>(FTable.GetRecordBufferSize()));
  cursor.UseRecordBuffer(scratch.data());
  // Restores buffer, position, running scan plan and index position cache on every return.
  TScopeGuard restore([&] {
    cursor.UseRecordBuffer(savedBuffer);
    cursor.RestorePosition(saved);
    cursor.RunningScanPlan() = savedPlan;
    cursor.IndexPositionCache() = savedCache;
  });
  const auto step = [&](TVZGetRecordMode mode) {
    // A restricted view steps through visible records; otherwise one step in the cursor's order (a
    // default plan) from where it stands.
    if (cursor.IsViewRestricted()) return FTable.Reader().NavigateVisible(cursor, mode, nullptr);
    static const TVZScanPlan kCursorOrder;
    TVZScanPosition position = TVZScanPosition::Of(cursor);
    const TVZGetRecordResult result =
        FTable.Reader().Step(cursor, kCursorOrder, position, mode, scratch.data(), true);
    FTable.Reader().ApplyResult(cursor, result, position.RecordID);
    return result;
  };
  if (step(grmNext) == grrOK) {
    nextID = cursor.GetCurrentRecordID();
    return true;
  }
  // The failed forward step moved the cursor, so the backward step starts again from the deleted
  // record.
  cursor.RestorePosition(saved);
  cursor.IndexPositionCache() = savedCache;
  if (step(grmPrior) == grrOK) {
    nextID = cursor.GetCurrentRecordID();
    return true;
  }
  return false;
}

bool TVZTableWriter::DeleteRecord(TVZCursor& cursor) {
  auto lock = FTable.Lock();
  const int32_t sessionID = BeginStoredRecordChange(cursor, 20137, 20136);
  const TVZPageItemID recordID = cursor.GetCurrentRecordID();
  TVZPageItemID nextID;
  // Searched before the record is removed, while the cursor can still step from it.
  const bool hasNext = FindRecordAfterDelete(cursor, nextID);
  const std::span<uint8_t> record = FTable.RecordOf(cursor.GetCurrentRecordBuffer());
  int32_t stateBefore = 0;
  {
    const auto pages = FTable.GetPageManager()->LockPages();  // as for an insert
    // The stored version, not the edited buffer, names the BLOB values and index entries to
    // delete.
    if (FTable.Reader().ReadRecordByID(sessionID, recordID, cursor.GetCurrentRecordBuffer()) !=
        grrOK)
      return false;
    if (TVZDiskBlobManager* blobs = FTable.GetBlobManager()) {
      blobs->ClearBlobsInRecordBuffer(record, true);
      blobs->DeleteBlobs(sessionID, record);
    }
    FTable.GetIndexManager().DeleteRecord(sessionID, cursor.GetCurrentRecordBuffer(), recordID,
                                          20027);
    stateBefore = FTable.GetTableState();
    if (!FTable.GetRecordManager().DeleteRecord(sessionID, recordID)) return false;
  }
  FTable.SaveCounters(sessionID);
  if (!cursor.InBatchUpdate()) FTable.ApplyChanges(sessionID, InTransaction(cursor));
  // A null record clears the deleted record's bit.
  KeepBitmap(cursor, stateBefore, recordID, nullptr);
  if (hasNext) {
    cursor.MoveToRecord(nextID);
  } else {
    // Without a neighbour the cursor goes before the first record.
    cursor.MoveBeforeFirst();
  }
  return true;
}

void TVZTableWriter::PrepareInsert(TVZCursor& cursor) {
  auto lock = FTable.Lock();
  const int32_t sessionID = TVZTableData::SessionOf(cursor);
  FTable.FollowSession(sessionID);
  // In multi-user mode counters are reloaded first, so the autoinc values written into the record
  // follow the reloaded counters.
  if (FTable.GetPageManager()->GetMultiUser()) FTable.ReloadCounters(sessionID);
  FTable.GetFieldManager().ApplyAutoincsToRecordBuffer(
      cursor.GetSession(), FTable.RecordOf(cursor.GetCurrentRecordBuffer()));
}

}  // namespace vz
