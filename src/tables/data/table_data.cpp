/*
 * Holds the per-table state shared by every cursor open on a table: the list of those cursors,
 * table-wide operations (delete, empty, rename, field rename), index creation and removal, and
 * BLOB access through the cursor's current record buffer. New indexes are filled by one pass over
 * the records in storage order. Temporary indexes made for a session are refilled when the table
 * state they were built at is no longer the table's. Almost every method takes Lock() first.
 * Several do so while already holding it (ReadRecordBlob, DeleteAllIndexes, FindOrCreateIndex
 * through AddIndex), so that lock must allow one thread to take it again. Page changes are applied
 * per session, and the main page manager's only outside a transaction.
 */
#include "tables/data/table_data.h"

#include <algorithm>
#include <cstring>

#include "platform/guid.h"
#include "platform/scope_guard.h"
#include "storage/exception.h"
#include "tables/blobs/blob_reference.h"
#include "tables/data/range_batch.h"

namespace vz {

namespace {

using enum TVZGetRecordMode;
using enum TVZGetRecordResult;

// Every code gets the same message; only the code tells the callers apart.
[[noreturn]] void RaiseNil(int32_t errorCode) {
  throw EVZException(errorCode, "Nil pointer occured");
}

// Name prefix of the indexes FindOrCreateIndex creates; a GUID follows it.
constexpr char kTemporaryIndexPrefix[] = "TEMPORARY_INDEX_";
// Temporary indexes never reach the file; their ids come from a range stored objects of a
// database do not reach.
constexpr int32_t kFirstTemporaryIndexID = 0x70000000;

// A cursor with no session counts as being outside any transaction.
bool InTransaction(const TVZCursor& cursor) {
  return cursor.GetSession() != nullptr && cursor.GetSession()->FInTransaction;
}

}  // namespace

int32_t TVZTableData::SessionOf(const TVZCursor& cursor) {
  // A connection without a session id of its own (the in-memory databases') works as 0.
  const int32_t sessionID = cursor.GetSession() != nullptr ? cursor.GetSession()->FSessionID : 0;
  // The invalid session id also maps to 0, so both cases share session 0.
  return sessionID == TVZPageManager::kInvalidSessionID ? 0 : sessionID;
}

TVZTableData::TVZTableData(TVZDatabaseData* databaseData, TVZPageManager* pageManager,
                           std::string tableName)
    : FPageManager(pageManager), FDatabaseData(databaseData), FTableName(std::move(tableName)) {}

TVZTableData::~TVZTableData() = default;

// Reads the index defs, field defs and record manager, so those must be in place before this call,
// and any earlier index manager is replaced.
void TVZTableData::InitIndexManager(int32_t ownerObjectID) {
  FIndexManager =
      std::make_unique<TVZBaseIndexManager>(*FPageManager, GetTemporaryPageManager(), *FIndexDefs,
                                            GetFieldDefs(), *FRecordManager, ownerObjectID);
}

void TVZTableData::LoadFieldDefs(TVZFieldDefs& fieldDefs) { fieldDefs.Assign(GetFieldDefs()); }

void TVZTableData::LoadIndexDefs(TVZIndexDefs& indexDefs) { indexDefs.Assign(*FIndexDefs); }

void TVZTableData::LoadConstraintDefs(TVZConstraintDefs& constraintDefs) {
  constraintDefs.Assign(*FConstraintManager);
}

// The size of a record in memory as laid out by the field manager; RecordOf and
// ForEachStoredRecord both size their buffers by it.
int32_t TVZTableData::GetRecordBufferSize() const {
  return FFieldManager->GetMemoryRecordBufferSize();
}

// Inside a transaction the main page manager's changes stay pending, while the temporary page
// manager's are applied either way.
void TVZTableData::ApplyChanges(int32_t sessionID, bool inTransaction) {
  if (!inTransaction) FPageManager->ApplyChanges(sessionID);
  if (TVZPageManager* temporary = GetTemporaryPageManager()) temporary->ApplyChanges(sessionID);
}

void TVZTableData::CancelChanges(int32_t sessionID, bool inTransaction) {
  if (!inTransaction) FPageManager->CancelChanges(sessionID);
  if (TVZPageManager* temporary = GetTemporaryPageManager()) temporary->CancelChanges(sessionID);
}

void TVZTableData::CreateTable(TVZCursor& /*cursor*/, const TVZFieldDefs& /*fieldDefs*/,
                               const TVZIndexDefs& /*indexDefs*/,
                               const TVZConstraintDefs& /*constraintDefs*/) {
  // A table data serves a table that exists; the kinds that make tables override this.
  throw EVZException(10028, "Table not found, table name = %s", {FTableName});
}

// The design mode skips the check for other cursors. Indexes are dropped before the records are
// emptied, and both go into one apply. Cursors stay in FCursorList.
void TVZTableData::DeleteTable(TVZCursor& cursor, bool designMode) {
  auto lock = Lock();
  const bool usedByOthers = std::any_of(FCursorList.begin(), FCursorList.end(),
                                        [&](TVZCursor* c) { return c != &cursor; });
  if (!designMode && usedByOthers) {
    throw EVZException(20017, "Cannot delete table '%s'. Table is open by another dataset",
                       {FTableName});
  }
  const int32_t sessionID = SessionOf(cursor);
  FIndexManager->DropAllIndexes(sessionID);
  FRecordManager->Empty(sessionID);
  ApplyChanges(sessionID, InTransaction(cursor));
}

// Unlike DeleteTable, this does not check for other open cursors. The autoinc counters are reset
// and saved before the apply, so they go with the emptied data.
void TVZTableData::EmptyTable(TVZCursor& cursor) {
  auto lock = Lock();
  const int32_t sessionID = SessionOf(cursor);
  FollowSession(sessionID);
  FIndexManager->EmptyAllIndexes(sessionID);
  FRecordManager->Empty(sessionID);
  FFieldManager->ResetAutoincs();
  SaveCounters(sessionID);
  ApplyChanges(sessionID, InTransaction(cursor));
}

// Only the name held here changes; nothing is written to storage.
void TVZTableData::RenameTable(const std::string& newTableName, TVZCursor& cursor) {
  auto lock = Lock();
  if (std::any_of(FCursorList.begin(), FCursorList.end(),
                  [&](TVZCursor* c) { return c != &cursor; })) {
    throw EVZException(10150, "Cannot rename table '%s'. Table is open by another dataset",
                       {FTableName});
  }
  FTableName = newTableName;
}

void TVZTableData::OpenTable(TVZCursor& cursor) {
  auto lock = Lock();
  // A cursor opened twice is listed once, so a single CloseTable removes it.
  if (std::find(FCursorList.begin(), FCursorList.end(), &cursor) == FCursorList.end())
    FCursorList.push_back(&cursor);
  FActive = true;
}

void TVZTableData::CloseTable(TVZCursor& cursor) {
  auto lock = Lock();
  std::erase(FCursorList, &cursor);
  // The table counts as inactive once its last cursor closes.
  FActive = !FCursorList.empty();
}

void TVZTableData::RenameField(const std::string& fieldName, const std::string& newFieldName) {
  auto lock = Lock();
  TVZFieldDefs& fields = GetFieldDefs();
  TVZFieldDef* field = fields.GetFieldDefByName(fieldName);
  if (field == nullptr) throw EVZException(30343, "Field '%s' not found", {fieldName});
  // A new name that finds the same field is allowed.
  if (TVZFieldDef* taken = fields.GetFieldDefByName(newFieldName);
      taken != nullptr && taken != field) {
    throw EVZException(30344, "Cannot rename field '%s'. Field '%s' already exists",
                       {fieldName, newFieldName});
  }
  field->FName = newFieldName;
  FIndexManager->RenameField(fieldName, newFieldName);
  // Only NOT NULL and unique constraints name columns here; other constraint kinds are left alone.
  for (int32_t i = 0; i < FConstraintManager->GetCount(); ++i) {
    TVZConstraintDef& constraint = FConstraintManager->GetConstraintDef(i);
    if (auto* column = dynamic_cast<TVZConstraintDefNotNull*>(&constraint)) {
      if (SameObjectName(column->FColumnName, fieldName)) column->FColumnName = newFieldName;
    } else if (auto* unique = dynamic_cast<TVZConstraintDefUnique*>(&constraint)) {
      for (TVZConstraintColumn& item : unique->Columns) {
        if (SameObjectName(item.ColumnName, fieldName)) item.ColumnName = newFieldName;
      }
    }
  }
  // Refresh runs after every name has changed, so the index manager sees a consistent set.
  FIndexManager->Refresh();
}

bool TVZTableData::IsOpenBy(const TVZCursor& cursor) const {
  return std::find(FCursorList.begin(), FCursorList.end(), &cursor) != FCursorList.end();
}

// A temporary id is one above the highest object id among the index defs, but never below
// kFirstTemporaryIndexID. For example, ids 5 and 0x70000002 give 0x70000003, and 5 alone gives
// 0x70000000. Without database data, non-temporary ids come from here too.
int32_t TVZTableData::NewObjectID(bool temporary) {
  if (temporary || FDatabaseData == nullptr) {
    int32_t id = kFirstTemporaryIndexID;
    for (int32_t i = 0; i < FIndexDefs->GetCount(); ++i)
      id = std::max(id, FIndexDefs->GetIndexDef(i).FObjectID + 1);
    return id;
  }
  return FDatabaseData->GetNewObjectId();
}

void TVZTableData::ForEachStoredRecord(
    int32_t sessionID, const std::function<void(const uint8_t*, const TVZPageItemID&)>& visit) {
  // A single buffer is reused, so the pointer `visit` gets holds the current record only while
  // that call runs.
  std::vector<uint8_t> record(static_cast<size_t>(GetRecordBufferSize()));
  TVZNavigationInfo navigation;
  navigation.GetRecordMode = grmNext;
  navigation.RecordBuffer = record.data();
  navigation.FirstPosition = true;
  // Storage order only moves forwards; a count bounds a damaged page index all the same.
  for (int64_t left = GetTableRecordCount(); left > 0; --left) {
    FRecordManager->GetRecordBuffer(sessionID, navigation);
    // The pass stops at the first record that is not read cleanly.
    if (navigation.GetRecordResult != grrOK) break;
    visit(record.data(), navigation.RecordID);
    navigation.FirstPosition = false;
  }
}

void TVZTableData::AddIndex(const TVZIndexDef& indexDef, TVZCursor* cursor) {
  auto lock = Lock();
  // Without a cursor the work is done under the system session.
  const int32_t sessionID =
      cursor != nullptr ? SessionOf(*cursor) : TVZPageManager::kSystemSessionID;
  TVZCursorPosition saved;
  if (cursor != nullptr) saved = cursor->SavePosition();
  // The cursor's position is put back on every exit, throws included, since filling the index
  // reads through the table.
  TScopeGuard restore([&] {
    if (cursor != nullptr) cursor->RestorePosition(saved);
  });
  // The caller's def is cloned, so assigning an object id does not change it.
  auto copy = indexDef.Clone();
  auto& index = static_cast<TVZIndexDef&>(*copy);
  if (index.FObjectID == -1) index.FObjectID = NewObjectID(index.FTemporary);
  TVZIndexDef& added = FIndexManager->AddIndexAndFill(
      sessionID, index, [&](const auto& visit) { ForEachStoredRecord(sessionID, visit); });
  // Uniqueness is checked only after the fill, since the duplicates are found in the filled index.
  if ((added.FPrimary || added.FUnique) && FWriter.HasDuplicateEntries(sessionID, added)) {
    // The table breaks the uniqueness the index would promise: it stays as it was.
    const std::string constraintName = TVZConstraintDefs::ConstraintNameForIndex(added);
    FIndexManager->DropIndex(sessionID, added.FObjectID);
    throw EVZException(30320, "Constraint unique '%s' violated. Duplicate found.",
                       {constraintName});
  }
  // Only a lasting index added through a lasting cursor gets a matching constraint.
  if (!added.FTemporary && cursor != nullptr && !cursor->IsTemporary() &&
      (added.FPrimary || added.FUnique)) {
    FConstraintManager->AddConstraintFromIndex(added, NewObjectID(false), GetFieldDefs(),
                                               *FIndexDefs);
  }
}

void TVZTableData::DeleteIndex(int32_t indexID, TVZCursor* cursor) {
  auto lock = Lock();
  const TVZIndexDef* index = FIndexManager->GetIndexDef(indexID);
  // The lookup comes first, so an unknown id changes nothing.
  if (index == nullptr) throw EVZException(10324, "Cannot find index by ID = %d", {indexID});
  const int32_t sessionID =
      cursor != nullptr ? SessionOf(*cursor) : TVZPageManager::kSystemSessionID;
  // The constraint is removed before its index, mirroring the check AddIndex makes before adding
  // one.
  if (!index->FTemporary && cursor != nullptr && !cursor->IsTemporary())
    FConstraintManager->DeleteConstraintForIndexID(indexID);
  FIndexManager->DropIndex(sessionID, indexID);
}

int64_t TVZTableData::GetMaxPosition(int32_t sessionID) {
  return FRecordManager->GetMaxPosition(sessionID);
}

int64_t TVZTableData::RecordIDToPosition(const TVZPageItemID& recordID) const {
  return FRecordManager->RecordIDToPosition(recordID);
}

TVZPageItemID TVZTableData::PositionToRecordID(int64_t position) const {
  return FRecordManager->PositionToRecordID(position);
}

// The span covers a full record, so `recordBuffer` must hold at least GetRecordBufferSize() bytes.
std::span<uint8_t> TVZTableData::RecordOf(uint8_t* recordBuffer) const {
  return {recordBuffer, static_cast<size_t>(GetRecordBufferSize())};
}

void TVZTableData::ClearBlobsCacheInRecordBuffer(uint8_t* recordBuffer) {
  auto lock = Lock();
  // A null buffer or a table without a disk BLOB manager leaves nothing to clear.
  if (TVZDiskBlobManager* blobs = GetBlobManager(); blobs != nullptr && recordBuffer != nullptr)
    blobs->ClearBlobsInRecordBuffer(RecordOf(recordBuffer), true);
}

void TVZTableData::WriteBLOBFieldToRecordBuffer(TVZCursor& cursor, TVZDiskBlobStream& stream) {
  auto lock = Lock();
  TVZDiskBlobManager* blobs = GetBlobManager();
  // 10380 is raised both when there is no BLOB manager and when the cursor has no current record.
  if (blobs == nullptr || cursor.GetCurrentRecordBuffer() == nullptr) RaiseNil(10380);
  blobs->CopyBlobFromStreamToRecordBuffer(RecordOf(cursor.GetCurrentRecordBuffer()),
                                          stream.GetFieldNo(), stream);
}

void TVZTableData::ClearBLOBFieldInRecordBuffer(uint8_t* recordBuffer, int32_t fieldNo,
                                                bool forceClear) {
  auto lock = Lock();
  if (TVZDiskBlobManager* blobs = GetBlobManager())
    blobs->ClearBlobInRecordBuffer(RecordOf(recordBuffer), fieldNo, forceClear);
}

void TVZTableData::ClearBLOBFieldsInRecordBuffer(uint8_t* recordBuffer, bool forceClear) {
  auto lock = Lock();
  if (TVZDiskBlobManager* blobs = GetBlobManager())
    blobs->ClearBlobsInRecordBuffer(RecordOf(recordBuffer), forceClear);
}

std::unique_ptr<TVZDiskBlobStream> TVZTableData::InternalCreateBlobStream(
    TVZCursor& cursor, int32_t fieldNo, TVZBLOBOpenMode openMode) {
  auto lock = Lock();
  TVZDiskBlobManager* blobs = GetBlobManager();
  if (blobs == nullptr) RaiseNil(10380);
  // Without a current record the stream is created against an empty record.
  std::span<uint8_t> record;
  if (cursor.GetCurrentRecordBuffer() != nullptr)
    record = RecordOf(cursor.GetCurrentRecordBuffer());
  // Temporary files are off when either the table or the cursor turns them off.
  return blobs->CreateBlobStream(SessionOf(cursor), record, fieldNo, openMode,
                                 FDisableTempFiles || cursor.GetDisableTempFiles());
}

bool TVZTableData::ReopenBlobStreamForRead(TVZCursor& cursor, int32_t fieldNo,
                                           TVZDiskBlobStream& stream) {
  auto lock = Lock();
  TVZDiskBlobManager* blobs = GetBlobManager();
  // Where the write paths raise 10380, the read reopen reports the same cases as false.
  if (blobs == nullptr || cursor.GetCurrentRecordBuffer() == nullptr) return false;
  return blobs->ReopenBlobStreamForRead(SessionOf(cursor),
                                        RecordOf(cursor.GetCurrentRecordBuffer()), fieldNo, stream,
                                        FDisableTempFiles || cursor.GetDisableTempFiles());
}

bool TVZTableData::ReopenBlobStreamForWrite(TVZCursor& cursor, int32_t fieldNo,
                                            TVZDiskBlobStream& stream) {
  auto lock = Lock();
  TVZDiskBlobManager* blobs = GetBlobManager();
  // Reopening for write needs no record, only the BLOB manager.
  if (blobs == nullptr) return false;
  return blobs->ReopenBlobStreamForWrite(fieldNo, stream,
                                         FDisableTempFiles || cursor.GetDisableTempFiles());
}

bool TVZTableData::ReadBlobValue(TVZCursor& cursor, int32_t fieldNo, std::string& bytes) {
  auto lock = Lock();
  // Tables whose values are not kept by a disk BLOB manager read them through their streams.
  TVZDiskBlobManager* blobs = GetBlobManager();
  if (blobs == nullptr) return false;
  std::span<uint8_t> record;
  if (cursor.GetCurrentRecordBuffer() != nullptr)
    record = RecordOf(cursor.GetCurrentRecordBuffer());
  // A forward read of an index range read the memos of its batch ahead.
  if (cursor.RangeBatch() != nullptr &&
      TVZRangeBatchReader(*this).ReadMemo(cursor, record, fieldNo, bytes)) {
    return true;
  }
  return blobs->ReadSharedValue(SessionOf(cursor), record, fieldNo, bytes);
}

// The read works on a copy in FBlobRecord, so the caller's buffer stays as it was. FBlobRecord is
// a member, so each call overwrites the copy the last one used.
bool TVZTableData::ReadRecordBlob(TVZCursor& cursor, const uint8_t* recordBuffer, int32_t fieldNo,
                                  std::string& bytes) {
  auto lock = Lock();
  const std::span<const uint8_t> record{recordBuffer, static_cast<size_t>(GetRecordBufferSize())};
  FBlobRecord.assign(record.begin(), record.end());
  const TVZFieldDef& field = GetFieldDefs().GetFieldDef(fieldNo);
  // A value already in the BLOB cache is the record's own: the copy reads it and leaves it.
  const bool cached = field.FMemoryDataSize >= static_cast<int32_t>(kBlobMemoryFieldSize) &&
                      ReadBlobCacheHandle(record.subspan(static_cast<size_t>(field.FMemoryOffset),
                                                         kBlobMemoryFieldSize)) != 0;
  // Streams open on the cursor's current record: for this read, the copy.
  uint8_t* const current = cursor.GetCurrentRecordBuffer();
  // The cursor points at the copy for this read; the guard points it back at its own buffer on
  // every exit.
  cursor.UseRecordBuffer(FBlobRecord.data());
  TScopeGuard restore([&] { cursor.UseRecordBuffer(current); });
  if (ReadBlobValue(cursor, fieldNo, bytes)) return true;
  // Once the stream is gone, the cache entry it linked into the copy goes too; quietly, as the
  // copy is overwritten by the next read.
  TScopeGuard release([&] {
    if (!cached)
      RunQuietly([&] { ClearBLOBFieldInRecordBuffer(FBlobRecord.data(), fieldNo, false); });
  });
  // The stream is declared after `release`, so it is destroyed before the cache entry is cleared.
  std::unique_ptr<TVZDiskBlobStream> stream =
      InternalCreateBlobStream(cursor, fieldNo, TVZBLOBOpenMode::bomRead);
  if (stream == nullptr) return false;
  TVZCursor::ReadWholeStream(*stream, bytes);
  return true;
}

void TVZTableData::GetDirectBlobData(TVZCursor& cursor, int32_t fieldNo, std::vector<uint8_t>& data,
                                     TVZPartialTemporaryBLOBDescriptor& descriptor) {
  auto lock = Lock();
  TVZDiskBlobManager* blobs = GetBlobManager();
  if (blobs == nullptr || cursor.GetCurrentRecordBuffer() == nullptr) RaiseNil(10380);
  blobs->GetDirectBlobInfoFromRecordBuffer(
      SessionOf(cursor), RecordOf(cursor.GetCurrentRecordBuffer()), data, descriptor, fieldNo);
}

void TVZTableData::SetDirectBlobData(TVZCursor& cursor, int32_t fieldNo,
                                     std::span<const uint8_t> data,
                                     const TVZPartialTemporaryBLOBDescriptor& descriptor) {
  auto lock = Lock();
  TVZDiskBlobManager* blobs = GetBlobManager();
  if (blobs == nullptr || cursor.GetCurrentRecordBuffer() == nullptr) RaiseNil(10380);
  blobs->SetDirectBlobInfoFromRecordBuffer(RecordOf(cursor.GetCurrentRecordBuffer()), data,
                                           descriptor, fieldNo);
}

// Releases the vector's memory as well as emptying it.
void TVZTableData::FreeDirectBlobData(std::vector<uint8_t>& data) {
  data.clear();
  data.shrink_to_fit();
}

int64_t TVZTableData::LastAutoincValue(TVZCursor& cursor, int32_t fieldNo) {
  auto lock = Lock();
  // The autoinc value is looked up by the cursor's session itself, not by the id SessionOf gives.
  return FFieldManager->GetLastAutoinc(cursor.GetSession(), fieldNo);
}

// Only the temporary page manager is cancelled here. The counters are then reloaded, and the
// temporary indexes whose recorded table state differs are refilled.
void TVZTableData::Rollback(int32_t sessionID) {
  auto lock = Lock();
  if (TVZPageManager* temporary = GetTemporaryPageManager()) temporary->CancelChanges(sessionID);
  ReloadCounters(sessionID);
  RebuildTemporaryIndexes(sessionID);
}

void TVZTableData::EmptyIndex(int32_t indexID, int32_t sessionID) {
  auto lock = Lock();
  FIndexManager->EmptyIndex(sessionID, indexID);
}

void TVZTableData::DeleteAllIndexes(TVZCursor& cursor) {
  auto lock = Lock();
  while (FIndexDefs->GetCount() > 0) DeleteIndex(FIndexDefs->GetIndexDef(0).FObjectID, &cursor);
}

void TVZTableData::EmptyAllIndexes(int32_t sessionID) {
  auto lock = Lock();
  FIndexManager->EmptyAllIndexes(sessionID);
}

// Finds an index on these fields that the session can use, or creates a temporary B-tree for it.
// The temporary page manager's changes are applied on success and cancelled on any throw, which is
// then passed on.
void TVZTableData::FindOrCreateIndex(TVZCursor& cursor, const std::vector<std::string>& fieldNames,
                                     std::string& indexName, bool& isCreated,
                                     const std::vector<std::string>& caseSensitivityList,
                                     const std::vector<std::string>& ascDescList) {
  auto lock = Lock();
  const int32_t sessionID = SessionOf(cursor);
  const TVZCursorPosition saved = cursor.SavePosition();
  TScopeGuard restore([&] { cursor.RestorePosition(saved); });
  try {
    int32_t indexID = FIndexDefs->FindIndex(fieldNames, ascDescList, GetFieldDefs(), sessionID,
                                            caseSensitivityList);
    isCreated = indexID == -1;
    if (isCreated) {
      TVZIndexDef index;
      // Names are drawn until one is free among the table's defs.
      do {
        index.FName = kTemporaryIndexPrefix + NewGuidText();
      } while (FIndexDefs->GetDefByName(index.FName) != nullptr);
      index.AssignByNames(fieldNames, ascDescList, caseSensitivityList);
      index.FTemporary = true;
      index.FIndexType = TVZIndexType::itBTree;
      // The session and table state recorded here are what RebuildTemporaryIndexes tests to decide
      // whether the index needs a refill.
      index.FSessionID = sessionID;
      index.FTableState = GetTableState();
      index.FObjectID = NewObjectID(true);
      indexID = index.FObjectID;
      AddIndex(index, &cursor);
    }
    // The id is looked up again so that both the found and the created case read the name from the
    // index manager.
    const TVZIndexDef* found = FIndexManager->GetIndexDef(indexID);
    if (found == nullptr) throw EVZException(10324, "Cannot find index by ID = %d", {indexID});
    indexName = found->FName;
    if (TVZPageManager* temporary = GetTemporaryPageManager()) temporary->ApplyChanges(sessionID);
  } catch (...) {
    if (TVZPageManager* temporary = GetTemporaryPageManager()) temporary->CancelChanges(sessionID);
    throw;
  }
}

bool TVZTableData::IndexExists(TVZCursor& cursor, const std::vector<std::string>& fieldNames,
                               const std::vector<std::string>& caseSensitivityList,
                               const std::vector<std::string>& ascDescList) {
  auto lock = Lock();
  return FIndexDefs->IsIndexExists(fieldNames, ascDescList, GetFieldDefs(), SessionOf(cursor),
                                   caseSensitivityList);
}

void TVZTableData::RebuildTemporaryIndexes(int32_t sessionID) {
  auto lock = Lock();
  TVZPageManager* temporary = GetTemporaryPageManager();
  // A call made while a rebuild is running returns at once; the guard clears the flag however the
  // loop ends.
  if (temporary == nullptr || FIndexManager->FSynchronizing) return;
  FIndexManager->FSynchronizing = true;
  TScopeGuard done([&] { FIndexManager->FSynchronizing = false; });
  bool rebuilt = false;
  for (int32_t i = 0; i < FIndexDefs->GetCount(); ++i) {
    TVZIndexDef& index = FIndexDefs->GetIndexDef(i);
    // Only this session's temporary indexes are refilled, and only those built at a table state
    // other than the current one.
    if (!index.FTemporary || index.FSessionID != sessionID || index.FTableState == GetTableState())
      continue;
    FIndexManager->RefillIndex(sessionID, index.FObjectID,
                               [&](const auto& visit) { ForEachStoredRecord(sessionID, visit); });
    index.FTableState = GetTableState();
    rebuilt = true;
  }
  // All refills are applied together, and only when at least one took place.
  if (rebuilt) temporary->ApplyChanges(sessionID);
}

}  // namespace vz
