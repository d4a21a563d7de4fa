#include "tables/data/table_data.h"

#include <algorithm>
#include <cstring>

#include "platform/guid.h"
#include "platform/scope_guard.h"
#include "storage/exception.h"
#include "tables/blobs/blob_reference.h"

namespace vz {

namespace {

using enum TVZGetRecordMode;
using enum TVZGetRecordResult;

[[noreturn]] void RaiseNil(int32_t errorCode) {
  throw EVZException(errorCode, "Nil pointer occured");
}

constexpr char kTemporaryIndexPrefix[] = "TEMPORARY_INDEX_";
// Temporary indexes never reach the file; their ids come from a range stored objects of a
// database do not reach.
constexpr int32_t kFirstTemporaryIndexID = 0x70000000;

bool InTransaction(const TVZCursor& cursor) {
  return cursor.FSession != nullptr && cursor.FSession->FInTransaction;
}

}  // namespace

TVZTableData::TVZTableData(TVZDatabaseData* databaseData, TVZPageManager* pageManager,
                           std::string tableName)
    : FPageManager(pageManager), FDatabaseData(databaseData), FTableName(std::move(tableName)) {}

TVZTableData::~TVZTableData() = default;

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

int32_t TVZTableData::GetRecordBufferSize() const {
  return FFieldManager->GetMemoryRecordBufferSize();
}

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
  if (std::find(FCursorList.begin(), FCursorList.end(), &cursor) == FCursorList.end())
    FCursorList.push_back(&cursor);
  FActive = true;
}

void TVZTableData::CloseTable(TVZCursor& cursor) {
  auto lock = Lock();
  std::erase(FCursorList, &cursor);
  FActive = !FCursorList.empty();
}

void TVZTableData::RenameField(const std::string& fieldName, const std::string& newFieldName) {
  auto lock = Lock();
  TVZFieldDefs& fields = GetFieldDefs();
  TVZFieldDef* field = fields.GetFieldDefByName(fieldName);
  if (field == nullptr) throw EVZException(30343, "Field '%s' not found", {fieldName});
  if (TVZFieldDef* taken = fields.GetFieldDefByName(newFieldName);
      taken != nullptr && taken != field) {
    throw EVZException(30344, "Cannot rename field '%s'. Field '%s' already exists",
                       {fieldName, newFieldName});
  }
  field->FName = newFieldName;
  FIndexManager->RenameField(fieldName, newFieldName);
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
  FIndexManager->Refresh();
}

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
  std::vector<uint8_t> record(static_cast<size_t>(GetRecordBufferSize()));
  TVZNavigationInfo navigation;
  navigation.GetRecordMode = grmNext;
  navigation.RecordBuffer = record.data();
  navigation.FirstPosition = true;
  // Storage order only moves forwards; a count bounds a damaged page index all the same.
  for (int64_t left = GetTableRecordCount(); left > 0; --left) {
    FRecordManager->GetRecordBuffer(sessionID, navigation);
    if (navigation.GetRecordResult != grrOK) break;
    visit(record.data(), navigation.RecordID);
    navigation.FirstPosition = false;
  }
}

void TVZTableData::AddIndex(const TVZIndexDef& indexDef, TVZCursor* cursor) {
  auto lock = Lock();
  const int32_t sessionID =
      cursor != nullptr ? SessionOf(*cursor) : TVZPageManager::kSystemSessionID;
  TVZCursorPosition saved;
  if (cursor != nullptr) saved = cursor->SavePosition();
  TScopeGuard restore([&] {
    if (cursor != nullptr) cursor->RestorePosition(saved);
  });
  auto copy = indexDef.Clone();
  auto& index = static_cast<TVZIndexDef&>(*copy);
  if (index.FObjectID == -1) index.FObjectID = NewObjectID(index.FTemporary);
  TVZIndexDef& added = FIndexManager->AddIndexAndFill(
      sessionID, index, [&](const auto& visit) { ForEachStoredRecord(sessionID, visit); });
  if ((added.FPrimary || added.FUnique) && HasDuplicateEntries(sessionID, added)) {
    // The table breaks the uniqueness the index would promise: it stays as it was.
    const std::string constraintName = TVZConstraintDefs::ConstraintNameForIndex(added);
    FIndexManager->DropIndex(sessionID, added.FObjectID);
    throw EVZException(30320, "Constraint unique '%s' violated. Duplicate found.",
                       {constraintName});
  }
  if (!added.FTemporary && cursor != nullptr && !cursor->FTemporary &&
      (added.FPrimary || added.FUnique)) {
    FConstraintManager->AddConstraintFromIndex(added, NewObjectID(false), GetFieldDefs(),
                                               *FIndexDefs);
  }
}

void TVZTableData::DeleteIndex(int32_t indexID, TVZCursor* cursor) {
  auto lock = Lock();
  const TVZIndexDef* index = FIndexManager->GetIndexDef(indexID);
  if (index == nullptr) throw EVZException(10324, "Cannot find index by ID = %d", {indexID});
  const int32_t sessionID =
      cursor != nullptr ? SessionOf(*cursor) : TVZPageManager::kSystemSessionID;
  if (!index->FTemporary && cursor != nullptr && !cursor->FTemporary)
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

std::span<uint8_t> TVZTableData::RecordOf(uint8_t* recordBuffer) const {
  return {recordBuffer, static_cast<size_t>(GetRecordBufferSize())};
}

void TVZTableData::ClearBlobsCacheInRecordBuffer(uint8_t* recordBuffer) {
  auto lock = Lock();
  if (TVZDiskBlobManager* blobs = GetBlobManager(); blobs != nullptr && recordBuffer != nullptr)
    blobs->ClearBlobsInRecordBuffer(RecordOf(recordBuffer), true);
}

void TVZTableData::WriteBLOBFieldToRecordBuffer(TVZCursor& cursor, TVZDiskBlobStream& stream) {
  auto lock = Lock();
  TVZDiskBlobManager* blobs = GetBlobManager();
  if (blobs == nullptr || cursor.FCurrentRecordBuffer == nullptr) RaiseNil(10380);
  blobs->CopyBlobFromStreamToRecordBuffer(RecordOf(cursor.FCurrentRecordBuffer),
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
  std::span<uint8_t> record;
  if (cursor.FCurrentRecordBuffer != nullptr) record = RecordOf(cursor.FCurrentRecordBuffer);
  return blobs->CreateBlobStream(SessionOf(cursor), record, fieldNo, openMode,
                                 FDisableTempFiles || cursor.FDisableTempFiles);
}

bool TVZTableData::ReopenBlobStreamForRead(TVZCursor& cursor, int32_t fieldNo,
                                           TVZDiskBlobStream& stream) {
  auto lock = Lock();
  TVZDiskBlobManager* blobs = GetBlobManager();
  if (blobs == nullptr || cursor.FCurrentRecordBuffer == nullptr) return false;
  return blobs->ReopenBlobStreamForRead(SessionOf(cursor), RecordOf(cursor.FCurrentRecordBuffer),
                                        fieldNo, stream,
                                        FDisableTempFiles || cursor.FDisableTempFiles);
}

bool TVZTableData::ReopenBlobStreamForWrite(TVZCursor& cursor, int32_t fieldNo,
                                            TVZDiskBlobStream& stream) {
  auto lock = Lock();
  TVZDiskBlobManager* blobs = GetBlobManager();
  if (blobs == nullptr) return false;
  return blobs->ReopenBlobStreamForWrite(fieldNo, stream,
                                         FDisableTempFiles || cursor.FDisableTempFiles);
}

bool TVZTableData::ReadBlobValue(TVZCursor& cursor, int32_t fieldNo, std::string& bytes) {
  auto lock = Lock();
  // Tables whose values are not kept by a disk BLOB manager read them through their streams.
  TVZDiskBlobManager* blobs = GetBlobManager();
  if (blobs == nullptr) return false;
  std::span<uint8_t> record;
  if (cursor.FCurrentRecordBuffer != nullptr) record = RecordOf(cursor.FCurrentRecordBuffer);
  return blobs->ReadSharedValue(SessionOf(cursor), record, fieldNo, bytes);
}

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
  uint8_t* const current = cursor.FCurrentRecordBuffer;
  cursor.FCurrentRecordBuffer = FBlobRecord.data();
  TScopeGuard restore([&] { cursor.FCurrentRecordBuffer = current; });
  if (ReadBlobValue(cursor, fieldNo, bytes)) return true;
  // Once the stream is gone, the cache entry it linked into the copy goes too; quietly, as the
  // copy is overwritten by the next read.
  TScopeGuard release([&] {
    if (!cached)
      RunQuietly([&] { ClearBLOBFieldInRecordBuffer(FBlobRecord.data(), fieldNo, false); });
  });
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
  if (blobs == nullptr || cursor.FCurrentRecordBuffer == nullptr) RaiseNil(10380);
  blobs->GetDirectBlobInfoFromRecordBuffer(SessionOf(cursor), RecordOf(cursor.FCurrentRecordBuffer),
                                           data, descriptor, fieldNo);
}

void TVZTableData::SetDirectBlobData(TVZCursor& cursor, int32_t fieldNo,
                                     std::span<const uint8_t> data,
                                     const TVZPartialTemporaryBLOBDescriptor& descriptor) {
  auto lock = Lock();
  TVZDiskBlobManager* blobs = GetBlobManager();
  if (blobs == nullptr || cursor.FCurrentRecordBuffer == nullptr) RaiseNil(10380);
  blobs->SetDirectBlobInfoFromRecordBuffer(RecordOf(cursor.FCurrentRecordBuffer), data, descriptor,
                                           fieldNo);
}

void TVZTableData::FreeDirectBlobData(std::vector<uint8_t>& data) {
  data.clear();
  data.shrink_to_fit();
}

// A BLOB reference the new record did not get from its own stored version (a copied record
// or field) names another record's value: storing over it, or deleting it later, would free
// that record's value. Such a value becomes a new value of this record; a value the record
// held and no longer refers to (the field was set NULL) is freed.
void TVZTableData::TakeOwnBlobValues(int32_t sessionID, std::span<uint8_t> record,
                                     const uint8_t* storedRecord) {
  TVZDiskBlobManager* blobs = GetBlobManager();
  if (blobs == nullptr) return;
  const TVZFieldDefs& fields = GetFieldDefs();
  for (int32_t fieldNo = 0; fieldNo < fields.GetCount(); ++fieldNo) {
    const TVZFieldDef& field = fields.GetFieldDef(fieldNo);
    if (!field.IsBlob()) continue;
    const std::span<uint8_t> value =
        record.subspan(static_cast<size_t>(field.FMemoryOffset), kBlobMemoryFieldSize);
    const TVZPageItemID own =
        storedRecord != nullptr
            ? ReadBlobReference({storedRecord + field.FMemoryOffset, kBlobDiskFieldSize})
            : kDeletedBlobReference;
    const bool ownStored = storedRecord != nullptr && NamesStoredValue(own) &&
                           !IsFieldNull({storedRecord, record.size()}, fieldNo);
    if (IsFieldNull(record, fieldNo)) {
      if (ownStored) {
        // Frees the value the stored record holds, then forgets it.
        WriteBlobReference(value, own);
        SetFieldNull(record, fieldNo, false);
        blobs->DeleteBlob(sessionID, record, fieldNo);
        SetFieldNull(record, fieldNo, true);
      }
      continue;
    }
    const TVZPageItemID reference = ReadBlobReference(value);
    if (!NamesStoredValue(reference) || (ownStored && reference == own)) continue;
    std::vector<uint8_t> data;
    TVZPartialTemporaryBLOBDescriptor descriptor;
    blobs->GetDirectBlobInfoFromRecordBuffer(sessionID, record, data, descriptor, fieldNo);
    // Storing the copy replaces (frees) the record's own value, never the other record's.
    WriteBlobReference(value, ownStored ? own : kDeletedBlobReference);
    blobs->SetDirectBlobInfoFromRecordBuffer(record, data, descriptor, fieldNo);
  }
}

void TVZTableData::KeepBitmap(TVZCursor& cursor, int32_t stateBefore, const TVZPageItemID& recordID,
                              const uint8_t* record) {
  TVZRecordBitmap& bitmap = *cursor.FRecordBitmap;
  if (!bitmap.GetActive()) return;
  const bool wasValid = bitmap.FTableState == stateBefore;
  bitmap.Set(RecordIDToPosition(recordID),
             record != nullptr && IsRecordVisible(cursor, record, recordID));
  // The cursor's own edit leaves its bitmap exact, unless DISTINCT hides neighbours.
  if (wasValid && !cursor.IsDistinctApplied()) bitmap.FTableState = GetTableState();
}

bool TVZTableData::InsertRecord(TVZCursor& cursor) {
  auto lock = Lock();
  if (FRecordManager == nullptr) RaiseNil(20135);
  if (cursor.FCurrentRecordBuffer == nullptr) RaiseNil(20136);
  const int32_t sessionID = SessionOf(cursor);
  FollowSession(sessionID);
  if (FPageManager->GetMultiUser()) RebuildTemporaryIndexes(sessionID);
  const std::span<uint8_t> record = RecordOf(cursor.FCurrentRecordBuffer);
  {
    // The pages of the values, the record and its index entries are fetched and released
    // a dozen times: the page lock is taken once for all of them.
    const auto pages = FPageManager->LockPages();
    if (TVZDiskBlobManager* blobs = GetBlobManager()) {
      TakeOwnBlobValues(sessionID, record, nullptr);
      blobs->WriteBlobs(sessionID, record);
    }
    const int32_t stateBefore = GetTableState();
    TVZPageItemID recordID;
    if (!FRecordManager->AddRecord(sessionID, record, recordID)) return false;
    cursor.CurrentRecordID = recordID;
    KeepBitmap(cursor, stateBefore, recordID, cursor.FCurrentRecordBuffer);
    FIndexManager->InsertRecord(sessionID, cursor.FCurrentRecordBuffer, recordID);
  }
  cursor.FirstPosition = false;
  cursor.LastPosition = false;
  SaveCounters(sessionID);
  if (!cursor.FBatchUpdate) ApplyChanges(sessionID, InTransaction(cursor));
  return true;
}

bool TVZTableData::UpdateRecord(TVZCursor& cursor) {
  auto lock = Lock();
  if (FRecordManager == nullptr) RaiseNil(20138);
  if (cursor.FCurrentRecordBuffer == nullptr) RaiseNil(20139);
  const int32_t sessionID = SessionOf(cursor);
  FollowSession(sessionID);
  if (FPageManager->GetMultiUser()) {
    ReloadCounters(sessionID);
    RebuildTemporaryIndexes(sessionID);
  }
  const TVZPageItemID recordID = cursor.CurrentRecordID;
  int32_t stateBefore = 0;
  {
    const auto pages = FPageManager->LockPages();  // as for an insert
    // The record as stored: its index entries and BLOB values are the ones to replace.
    std::vector<uint8_t> stored(static_cast<size_t>(GetRecordBufferSize()));
    if (ReadRecordByID(sessionID, recordID, stored.data()) != grrOK) return false;
    const std::span<uint8_t> record = RecordOf(cursor.FCurrentRecordBuffer);
    const std::vector<int32_t> changed =
        FIndexManager->ChangedIndexes(stored.data(), cursor.FCurrentRecordBuffer);
    FIndexManager->DeleteEntries(sessionID, changed, stored.data(), recordID, 20250);
    if (TVZDiskBlobManager* blobs = GetBlobManager()) {
      TakeOwnBlobValues(sessionID, record, stored.data());
      blobs->WriteBlobs(sessionID, record);
    }
    stateBefore = GetTableState();
    const bool updated = FRecordManager->UpdateRecord(sessionID, record, recordID);
    FIndexManager->InsertEntries(sessionID, changed, cursor.FCurrentRecordBuffer, recordID);
    FIndexManager->IncrementTableStates();
    if (!updated) return false;
  }
  KeepBitmap(cursor, stateBefore, recordID, cursor.FCurrentRecordBuffer);
  SaveCounters(sessionID);
  if (!cursor.FBatchUpdate) ApplyChanges(sessionID, InTransaction(cursor));
  return true;
}

bool TVZTableData::FindRecordAfterDelete(TVZCursor& cursor, TVZPageItemID& nextID) {
  const TVZCursorPosition saved = cursor.SavePosition();
  const TVZScanPlan savedPlan = cursor.FScanPlan;
  const TVZIndexPositionCache savedCache = cursor.FIndexPositionCache;
  uint8_t* const savedBuffer = cursor.FCurrentRecordBuffer;
  std::vector<uint8_t> scratch(
      static_cast<size_t>(std::max(cursor.FRecordBufferSize, GetRecordBufferSize())));
  std::memcpy(scratch.data(), savedBuffer, static_cast<size_t>(GetRecordBufferSize()));
  cursor.FCurrentRecordBuffer = scratch.data();
  TScopeGuard restore([&] {
    cursor.FCurrentRecordBuffer = savedBuffer;
    cursor.RestorePosition(saved);
    cursor.FScanPlan = savedPlan;
    cursor.FIndexPositionCache = savedCache;
  });
  const auto step = [&](TVZGetRecordMode mode) {
    if (cursor.IsViewRestricted()) return NavigateVisible(cursor, mode, nullptr);
    static const TVZScanPlan kCursorOrder;
    TScanPosition position = TScanPosition::Of(cursor);
    const TVZGetRecordResult result =
        Step(cursor, kCursorOrder, position, mode, scratch.data(), true);
    ApplyResult(cursor, result, position.RecordID);
    return result;
  };
  if (step(grmNext) == grrOK) {
    nextID = cursor.CurrentRecordID;
    return true;
  }
  cursor.RestorePosition(saved);
  cursor.FIndexPositionCache = savedCache;
  if (step(grmPrior) == grrOK) {
    nextID = cursor.CurrentRecordID;
    return true;
  }
  return false;
}

bool TVZTableData::DeleteRecord(TVZCursor& cursor) {
  auto lock = Lock();
  if (FRecordManager == nullptr) RaiseNil(20137);
  if (cursor.FCurrentRecordBuffer == nullptr) RaiseNil(20136);
  const int32_t sessionID = SessionOf(cursor);
  FollowSession(sessionID);
  if (FPageManager->GetMultiUser()) {
    ReloadCounters(sessionID);
    RebuildTemporaryIndexes(sessionID);
  }
  const TVZPageItemID recordID = cursor.CurrentRecordID;
  TVZPageItemID nextID;
  const bool hasNext = FindRecordAfterDelete(cursor, nextID);
  const std::span<uint8_t> record = RecordOf(cursor.FCurrentRecordBuffer);
  int32_t stateBefore = 0;
  {
    const auto pages = FPageManager->LockPages();  // as for an insert
    if (ReadRecordByID(sessionID, recordID, cursor.FCurrentRecordBuffer) != grrOK) return false;
    if (TVZDiskBlobManager* blobs = GetBlobManager()) {
      blobs->ClearBlobsInRecordBuffer(record, true);
      blobs->DeleteBlobs(sessionID, record);
    }
    FIndexManager->DeleteRecord(sessionID, cursor.FCurrentRecordBuffer, recordID, 20027);
    stateBefore = GetTableState();
    if (!FRecordManager->DeleteRecord(sessionID, recordID)) return false;
  }
  SaveCounters(sessionID);
  if (!cursor.FBatchUpdate) ApplyChanges(sessionID, InTransaction(cursor));
  KeepBitmap(cursor, stateBefore, recordID, nullptr);
  if (hasNext) {
    cursor.CurrentRecordID = nextID;
    cursor.FirstPosition = false;
  } else {
    cursor.FirstPosition = true;
  }
  cursor.LastPosition = false;
  return true;
}

int64_t TVZTableData::LastAutoincValue(TVZCursor& cursor, int32_t fieldNo) {
  auto lock = Lock();
  return FFieldManager->GetLastAutoinc(cursor.FSession, fieldNo);
}

void TVZTableData::PrepareInsert(TVZCursor& cursor) {
  auto lock = Lock();
  const int32_t sessionID = SessionOf(cursor);
  FollowSession(sessionID);
  if (FPageManager->GetMultiUser()) ReloadCounters(sessionID);
  FFieldManager->ApplyAutoincsToRecordBuffer(cursor.FSession,
                                             RecordOf(cursor.FCurrentRecordBuffer));
}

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
      do {
        index.FName = kTemporaryIndexPrefix + NewGuidText();
      } while (FIndexDefs->GetDefByName(index.FName) != nullptr);
      index.AssignByNames(fieldNames, ascDescList, caseSensitivityList);
      index.FTemporary = true;
      index.FIndexType = TVZIndexType::itBTree;
      index.FSessionID = sessionID;
      index.FTableState = GetTableState();
      index.FObjectID = NewObjectID(true);
      indexID = index.FObjectID;
      AddIndex(index, &cursor);
    }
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
  if (temporary == nullptr || FIndexManager->FSynchronizing) return;
  FIndexManager->FSynchronizing = true;
  TScopeGuard done([&] { FIndexManager->FSynchronizing = false; });
  bool rebuilt = false;
  for (int32_t i = 0; i < FIndexDefs->GetCount(); ++i) {
    TVZIndexDef& index = FIndexDefs->GetIndexDef(i);
    if (!index.FTemporary || index.FSessionID != sessionID || index.FTableState == GetTableState())
      continue;
    FIndexManager->RefillIndex(sessionID, index.FObjectID,
                               [&](const auto& visit) { ForEachStoredRecord(sessionID, visit); });
    index.FTableState = GetTableState();
    rebuilt = true;
  }
  if (rebuilt) temporary->ApplyChanges(sessionID);
}

}  // namespace vz
