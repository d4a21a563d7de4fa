/*
 * A cursor over the shared table data. Opening finds or creates that data by name under the
 * database data's lock, registers with it, loads the definitions and allocates this cursor's
 * buffers; closing undoes these steps in reverse and releases the table data. Reads, counts and
 * searches go to the table data's reader and planner. Record edits run through RunEdit, which
 * holds the table lock and, on multi-user tables, the table locks, and cancels the session's
 * pending changes when an edit fails outside a transaction or batch. BLOB streams opened on the
 * cursor stay in FBLOBStreams until they are closed or cleared.
 */
#include "tables/data/table_data_cursor.h"

#include <cstring>

#include "platform/code_page.h"
#include "platform/scope_guard.h"
#include "storage/exception.h"
#include "storage/memory_manager.h"
#include "tables/data/disk_table_data.h"
#include "tables/data/range_batch.h"
#include "tables/meta/table_definition.h"
#include "tables/records/page_rows.h"

namespace vz {

namespace {

using enum TVZGetRecordResult;

// RunEdit passes these as the try count and the delay in ms to LockTable on multi-user tables:
// 2250 × 40 ms is 90 seconds before it gives up with 20203.
constexpr int kWriteLockTryCount = 2250;
constexpr int kWriteLockDelayMS = 40;

}  // namespace

// A destructor never raises; the table data outlives this cursor's last call.
TVZTableDataCursor::~TVZTableDataCursor() {
  RunQuietly([this] { CloseTable(); });
}

// Each caller picks the error code raised when the cursor is not attached: 10260 for most calls,
// 10261 for UnlockTableData, 20221/20222 for the table locks.
TVZTableData& TVZTableDataCursor::RequireTableData(int32_t errorCode) const {
  if (LTableData == nullptr) throw EVZException(errorCode, "Nil pointer occured");
  return *LTableData;
}

int32_t TVZTableDataCursor::SessionID() const {
  // As the table data takes it: a connection without a session id works as 0.
  const int32_t sessionID = GetSession() != nullptr ? GetSession()->FSessionID : 0;
  return sessionID == TVZPageManager::kInvalidSessionID ? 0 : sessionID;
}

// A cursor without a session is never in a transaction, so RunEdit treats its edits as atomic
// unless a batch update is on.
bool TVZTableDataCursor::InTransaction() const {
  return GetSession() != nullptr && GetSession()->FInTransaction;
}

// Registration with the table data comes first, so a throw from it leaves the cursor unattached.
// LTableData must be set before InternalInitFieldDefs, which reads it through RequireTableData.
// FIsOpen is set only after the buffers and bitmap exist.
void TVZTableDataCursor::OpenTable(TVZTableData& tableData) {
  if (FIsOpen) return;
  tableData.OpenTable(*this);
  LTableData = &tableData;
  SetTableName(tableData.GetTableName());
  InternalInitFieldDefs();
  tableData.LoadIndexDefs(EditableIndexDefs());
  tableData.LoadConstraintDefs(EditableConstraintDefs());
  AllocateOwnBuffers();
  SetRecordBitmap(std::make_unique<TVZRecordBitmap>());
  MoveBeforeFirst();
  FIsOpen = true;
  // Reapplies the cursor's own index name now that the freshly loaded index definitions are in
  // place.
  SetIndexName(GetIndexName());
}

// The definitions passed in are ignored; the table's own are loaded. The shared table data is
// found or created under the database data's lock, first in the lock order. If opening fails it is
// released again, so a failed open does not keep it.
void TVZTableDataCursor::OpenTableByFieldDefs(const TVZFieldDefs* /*fieldDefs*/,
                                              const TVZIndexDefs* /*indexDefs*/,
                                              const TVZConstraintDefs* /*constraintDefs*/) {
  if (FIsOpen) return;
  if (FDatabaseData == nullptr) throw EVZException(10260, "Nil pointer occured");
  const auto lock = FDatabaseData->Lock();
  TVZDiskTableDataFactory factory(SessionID(), IsRepairing());
  auto& tableData =
      static_cast<TVZTableData&>(FDatabaseData->FindOrCreateTableData(GetTableName(), factory));
  try {
    OpenTable(tableData);
  } catch (...) {
    FDatabaseData->ReleaseTableData(tableData);
    throw;
  }
}

// Undoes OpenTable in reverse while the database data's lock is held. Streams are dropped and own
// buffers freed, with their cached BLOBs cleared, while LTableData is still set. Then the cursor
// leaves the table data's users, and the table data is released last.
void TVZTableDataCursor::CloseTable() {
  if (!FIsOpen) return;
  TVZTableData& tableData = *LTableData;
  std::unique_lock<std::recursive_mutex> databaseLock;
  if (FDatabaseData != nullptr) databaseLock = FDatabaseData->Lock();
  ClearBLOBStreams(false);
  FreeOwnBuffers([&](uint8_t* buffer) { tableData.ClearBlobsCacheInRecordBuffer(buffer); });
  ResetRange();
  tableData.CloseTable(*this);
  LTableData = nullptr;
  FIsOpen = false;
  SetRecordBitmap(std::make_unique<TVZRecordBitmap>());
  IndexPositionCache().Invalidate();
  // Its rows and memos are the closed table's.
  RangeBatch().reset();
  PageRows().reset();
  EditableIndexDefs().Clear();
  EditableConstraintDefs().Clear();
  // Released only after the table data's CloseTable removed this cursor from its cursor list.
  if (FDatabaseData != nullptr) FDatabaseData->ReleaseTableData(tableData);
}

// Field definitions come from the table data. The record layout and the visible fields are then
// reset to cover all of them.
void TVZTableDataCursor::InternalInitFieldDefs() {
  RequireTableData(10260).LoadFieldDefs(EditableFieldDefs());
  SetDefaultRecordLayout();
  ShowAllFields();
}

void TVZTableDataCursor::CreateTable(const TVZFieldDefs& fieldDefs, const TVZIndexDefs& indexDefs,
                                     const TVZConstraintDefs& constraintDefs) {
  if (FDatabaseData == nullptr) throw EVZException(10260, "Nil pointer occured");
  auto* disk = dynamic_cast<TVZDiskDatabaseData*>(FDatabaseData);
  // In-memory and temporary databases: the table data itself creates the table and is released
  // both on success and on failure.
  if (disk == nullptr) {
    // Tables of the in-memory and temporary databases live in their table data, which
    // stays listed (in use) while the table exists.
    const auto lock = FDatabaseData->Lock();
    TVZDiskTableDataFactory factory(SessionID());
    auto& tableData =
        static_cast<TVZTableData&>(FDatabaseData->FindOrCreateTableData(GetTableName(), factory));
    try {
      tableData.CreateTable(*this, fieldDefs, indexDefs, constraintDefs);
    } catch (...) {
      FDatabaseData->ReleaseTableData(tableData);
      throw;
    }
    FDatabaseData->ReleaseTableData(tableData);
    return;
  }
  // Disk databases: the definitions are copied into a table definition, and TVZDiskTable creates
  // the table in the file. The callback builds one B-tree per index over the file's page manager
  // and returns what CreateIndex returns.
  TVZTableDefinition definition;
  definition.GetFieldManager().AssignFieldDefs(fieldDefs);
  definition.GetIndexDefs().Assign(indexDefs);
  definition.GetConstraintDefs().Assign(constraintDefs);
  TVZDiskPageManager* pageManager = disk->GetPageManager();
  if (pageManager == nullptr) throw EVZException(10459, "Error - database file is not opened.");
  TVZDiskTable::CreateTable(
      *disk, SessionID(), GetTableName(), definition,
      [pageManager](int32_t sessionID, const TVZIndexDef& index, const TVZFieldDefs& fields) {
        TVZRecordKeyRef keyRef;
        keyRef.Assign(index, fields);
        TVZBTree tree(*pageManager, keyRef);
        return tree.CreateIndex(sessionID);
      });
}

// An open cursor runs the action as it is. A closed one is opened for the call, exclusive if asked
// or already exclusive, then closed. Guards run in reverse, so CloseTable runs before the
// exclusive flag is restored. If the open throws, only the flag is restored.
void TVZTableDataCursor::WithTableOpen(bool exclusive, const std::function<void()>& action) {
  if (FIsOpen) {
    action();
    return;
  }
  const bool wasExclusive = IsExclusive();
  SetExclusive(exclusive || wasExclusive);
  TScopeGuard restore([&] { SetExclusive(wasExclusive); });
  OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  TScopeGuard close([&] { CloseTable(); });
  action();
}

// The trailing CloseTable closes a cursor that was open before the call; for a cursor opened by
// WithTableOpen it does nothing.
void TVZTableDataCursor::DeleteTable() {
  WithTableOpen(true, [&] { RequireTableData(10260).DeleteTable(*this, IsDesignMode()); });
  CloseTable();
}

// The record bitmap is disabled once the table's records have been removed.
void TVZTableDataCursor::EmptyTable() {
  WithTableOpen(false, [&] { RequireTableData(10260).EmptyTable(*this); });
  DisableRecordBitmap();
}

// The cursor takes the new name only after the table data's rename succeeded. A closed cursor is
// the table data's user while it renames.
void TVZTableDataCursor::RenameTable(const std::string& newTableName) {
  WithTableOpen(false, [&] { RequireTableData(10260).RenameTable(newTableName, *this); });
  SetTableName(newTableName);
}

// No guard here: each call must be paired with UnlockTableData, and the recursive lock may be
// taken again by RunEdit and the other locked calls in between.
void TVZTableDataCursor::LockTableData() { RequireTableData(10260).GetLock().lock(); }

void TVZTableDataCursor::UnlockTableData() { RequireTableData(10261).GetLock().unlock(); }

// Table data that is not disk table data has no table locks: LockTable answers true with nothing
// done, and UnlockTable does nothing.
bool TVZTableDataCursor::LockTable(TVZLockType lockType, int tryCount, int delayMS,
                                   bool allowXIRWAfterSIRW) {
  auto* disk = dynamic_cast<TVZDiskTableData*>(&RequireTableData(20221));
  return disk == nullptr || disk->LockTable(*this, lockType, tryCount, delayMS, allowXIRWAfterSIRW);
}

void TVZTableDataCursor::UnlockTable(TVZLockType lockType, bool ignoreIfNoLock) {
  if (auto* disk = dynamic_cast<TVZDiskTableData*>(&RequireTableData(20222)))
    disk->UnlockTable(*this, lockType, ignoreIfNoLock);
}

// The table data renames first, so 30343 or 30344 is raised before the cursor changes. The index
// and constraint definitions are then reloaded, because index columns follow the new name.
void TVZTableDataCursor::RenameField(const std::string& fieldName,
                                     const std::string& newFieldName) {
  RequireTableData(10260).RenameField(fieldName, newFieldName);
  TVZCursor::RenameField(fieldName, newFieldName);
  LTableData->LoadIndexDefs(EditableIndexDefs());
  LTableData->LoadConstraintDefs(EditableConstraintDefs());
}

// Used after every index change: reloads both kinds of definitions and reselects the current index
// by its name against them.
void TVZTableDataCursor::RefreshIndexDefs() {
  LTableData->LoadIndexDefs(EditableIndexDefs());
  LTableData->LoadConstraintDefs(EditableConstraintDefs());
  SetIndexName(GetIndexName());
}

void TVZTableDataCursor::AddIndex(const TVZIndexDef& indexDef) {
  RequireTableData(10260).AddIndex(indexDef, this);
  RefreshIndexDefs();
}

void TVZTableDataCursor::DeleteIndex(const std::string& indexName) {
  TVZTableData& tableData = RequireTableData(10260);
  const TVZIndexDef* index = GetIndexDefs().GetIndexDefByName(indexName);
  // The lookup is by name, so there is no id for the message and it gets -1.
  if (index == nullptr) throw EVZException(10324, "Cannot find index by ID = %d", {-1});
  tableData.DeleteIndex(index->FObjectID, this);
  RefreshIndexDefs();
}

void TVZTableDataCursor::DeleteAllIndexes() {
  RequireTableData(10260).DeleteAllIndexes(*this);
  RefreshIndexDefs();
}

void TVZTableDataCursor::FindOrCreateIndex(const std::vector<std::string>& fieldNames,
                                           std::string& indexName, bool& isCreated,
                                           const std::vector<std::string>& caseSensitivityList,
                                           const std::vector<std::string>& ascDescList) {
  RequireTableData(10260).FindOrCreateIndex(*this, fieldNames, indexName, isCreated,
                                            caseSensitivityList, ascDescList);
  RefreshIndexDefs();
}

bool TVZTableDataCursor::IndexExists(const std::vector<std::string>& fieldNames,
                                     const std::vector<std::string>& caseSensitivityList,
                                     const std::vector<std::string>& ascDescList) {
  return RequireTableData(10260).IndexExists(*this, fieldNames, caseSensitivityList, ascDescList);
}

// A BLOB target copied from another table-data cursor goes through streams. Every other pair of
// fields goes through a variant.
void TVZTableDataCursor::CopyFieldValue(TVZCursor& sourceCursor, int32_t sourceFieldNo,
                                        int32_t fieldNo) {
  TVZTableData& tableData = RequireTableData(10260);
  const TVZFieldDef& target = GetVisibleFieldDefs().GetFieldDef(fieldNo);
  // The cast is looked at only for BLOBs: it costs more than copying a plain value.
  auto* source = target.IsBlob() ? dynamic_cast<TVZTableDataCursor*>(&sourceCursor) : nullptr;
  if (source != nullptr && source->LTableData != nullptr) {
    // Through the values, not the stored bytes: the two columns may compress differently.
    const int32_t sourceTableFieldNo = source->TableFieldNo(sourceFieldNo);
    const std::span<const uint8_t> sourceRecord{source->GetCurrentRecordBuffer(),
                                                static_cast<size_t>(source->GetRecordBufferSize())};
    std::vector<uint8_t> bytes;
    const bool isNull = IsFieldNull(sourceRecord, sourceTableFieldNo);
    if (!isNull) {
      auto reader = source->LTableData->InternalCreateBlobStream(*source, sourceTableFieldNo,
                                                                 TVZBLOBOpenMode::bomRead);
      bytes.resize(static_cast<size_t>(reader->GetSize()));
      reader->Read(bytes);
      // After reading, the field's state in the source's current record is cleared, as
      // InternalCloseBLOB does for read streams.
      source->LTableData->ClearBLOBFieldInRecordBuffer(source->GetCurrentRecordBuffer(),
                                                       sourceTableFieldNo, false);
    }
    // The write stream is created even for a null or empty source, so the target's old value is
    // replaced. The null flag is then set to match the source's.
    auto writer = tableData.InternalCreateBlobStream(*this, target.FFieldNoReference,
                                                     TVZBLOBOpenMode::bomWrite);
    if (!bytes.empty()) writer->Write(bytes);
    tableData.WriteBLOBFieldToRecordBuffer(*this, *writer);
    SetFieldNull({GetCurrentRecordBuffer(), static_cast<size_t>(GetRecordBufferSize())},
                 target.FFieldNoReference, isNull);
    return;
  }
  TVZVariant value;
  sourceCursor.GetFieldValue(value, sourceFieldNo, false);
  SetFieldValue(value, fieldNo, GetCurrentRecordBuffer(), false);
}

// Every null bitmap byte becomes 0xFF and every data byte 0. For example, a 2-byte bitmap in a
// 40-byte record gives bytes 0–1 = 0xFF and 2–39 = 0. Only inserts on cursors that are not
// temporary get the defaults.
void TVZTableDataCursor::InternalInitRecord(uint8_t* recordBuffer, bool insertMode) {
  TVZTableData& tableData = RequireTableData(10260);
  const int32_t nullBytes = GetFieldDefs().GetNullBitmapSize();
  std::memset(recordBuffer, 0xFF, static_cast<size_t>(nullBytes));
  std::memset(recordBuffer + nullBytes, 0, static_cast<size_t>(GetRecordBufferSize() - nullBytes));
  if (insertMode && !IsTemporary()) {
    tableData.GetFieldManager().ApplyDefaultValuesToRecordBuffer(
        GetSession(), {recordBuffer, static_cast<size_t>(tableData.GetRecordBufferSize())});
    WriteBlobDefaults(tableData, recordBuffer);
  }
}

// Memo text goes in as 8-bit text, wide memo text as UTF-16, as an assigned value would.
void TVZTableDataCursor::WriteBlobDefaults(TVZTableData& tableData, uint8_t* recordBuffer) {
  const TVZFieldDefs& fields = tableData.GetFieldDefs();
  for (int32_t fieldNo = 0; fieldNo < fields.GetCount(); ++fieldNo) {
    const TVZFieldDef& field = fields.GetFieldDef(fieldNo);
    // A field without a default is skipped before the field manager is asked. A default that
    // evaluates to null is skipped after.
    if (!field.IsBlob() || field.FDefaultValue.IsNull()) continue;
    TVZVariant value;
    tableData.GetFieldManager().GetBlobDefaultValue(fieldNo, value);
    if (value.IsNull()) continue;
    const std::u16string text = value.GetAsWideString();
    std::string bytes;
    if (field.FBaseFieldType == TVZBaseFieldType::bftWideClob) {
      // Raw UTF-16 code units, two bytes each: five characters give 10 bytes.
      bytes.assign(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    } else {
      bytes = UnicodeToAnsi(text);
    }
    // The streams write into the cursor's current record.
    uint8_t* const current = GetCurrentRecordBuffer();
    // The streams use the cursor's current record, so the target buffer is made current for one
    // field. The guard puts the previous buffer back at the end of each pass, also on a throw.
    UseRecordBuffer(recordBuffer);
    TScopeGuard restore([&] { UseRecordBuffer(current); });
    std::unique_ptr<TVZDiskBlobStream> stream =
        tableData.InternalCreateBlobStream(*this, fieldNo, TVZBLOBOpenMode::bomWrite);
    // Emptied first, so the default replaces whatever the stream opened with.
    stream->SetSize(0);
    stream->Write({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    tableData.WriteBLOBFieldToRecordBuffer(*this, *stream);
  }
}

// Cached BLOBs are cleared only while the cursor is attached; after CloseTable only the base free
// runs.
void TVZTableDataCursor::FreeRecordBuffer(uint8_t*& recordBuffer) {
  if (recordBuffer != nullptr && LTableData != nullptr)
    LTableData->ClearBlobsCacheInRecordBuffer(recordBuffer);
  TVZCursor::FreeRecordBuffer(recordBuffer);
}

// The scan planner counts the cursor's restricted view, not just the stored rows.
int64_t TVZTableDataCursor::GetRecordCount() {
  return RequireTableData(10260).Planner().GetRecordCount(*this);
}

TVZGetRecordResult TVZTableDataCursor::GetRecordBuffer(TVZGetRecordMode getRecordMode) {
  return RequireTableData(10260).Reader().GetRecordBuffer(*this, getRecordMode);
}

void TVZTableDataCursor::SetRecNo(int64_t recNo) {
  RequireTableData(10260).Reader().SetRecNo(*this, recNo);
}

int64_t TVZTableDataCursor::GetRecNo() { return RequireTableData(10260).Reader().GetRecNo(*this); }

// With an index set, both records are read through this cursor into scratch buffers and compared
// by that index. Ties, and cursors with no index (-1), fall back to physical order. The guard
// restores the position and the current buffer, also when a read throws.
int TVZTableDataCursor::CompareRecordsOrder(const TVZPageItemID& recordID1,
                                            const TVZPageItemID& recordID2) {
  TVZTableData& tableData = RequireTableData(10260);
  if (GetIndexID() != -1) {
    const auto lock = tableData.Lock();
    std::vector<uint8_t> record1(static_cast<size_t>(GetRecordBufferSize()));
    std::vector<uint8_t> record2(static_cast<size_t>(GetRecordBufferSize()));
    const TVZCursorPosition saved = SavePosition();
    uint8_t* const current = GetCurrentRecordBuffer();
    TScopeGuard restore([&] {
      UseRecordBuffer(current);
      RestorePosition(saved);
    });
    const auto read = [&](const TVZPageItemID& recordID, std::vector<uint8_t>& record) {
      UseRecordBuffer(record.data());
      MoveToRecord(recordID);
      return tableData.Reader().GetRecordBuffer(*this, TVZGetRecordMode::grmCurrent) == grrOK;
    };
    const bool read1 = read(recordID1, record1);
    const bool read2 = read(recordID2, record2);
    // An unreadable record sorts first; if both fail the answer is -1.
    if (!read1) return -1;
    if (!read2) return 1;
    const int order =
        tableData.Reader().CompareRecordsByIndex(GetIndexID(), record1.data(), record2.data());
    if (order != 0) return order;
  }
  // Page number, then item number: (3,7) against (3,9) gives -1, and (4,0) against (3,9) gives 1.
  if (recordID1.PageNo != recordID2.PageNo) return recordID1.PageNo < recordID2.PageNo ? -1 : 1;
  if (recordID1.PageItemNo != recordID2.PageItemNo)
    return recordID1.PageItemNo < recordID2.PageItemNo ? -1 : 1;
  return 0;
}

void TVZTableDataCursor::InternalFirst() { MoveBeforeFirst(); }

void TVZTableDataCursor::InternalLast() { MoveAfterLast(); }

// Runs one record edit under the table data's lock. It is atomic when neither a transaction nor a
// batch update is on. Then a throw or a false result cancels the session's pending changes, and
// the multi-user locks are dropped at the end.
bool TVZTableDataCursor::RunEdit(const std::function<bool(TVZTableData&)>& edit) {
  TVZTableData& tableData = RequireTableData(10260);
  const auto lock = tableData.Lock();
  SetErrorCode(0);
  // Single-user tables (every result table) skip the cast, which costs a row's worth of
  // work on the path that stores each result row.
  const TVZPageManager* pages = tableData.GetPageManager();
  auto* disk = pages != nullptr && pages->GetMultiUser()
                   ? dynamic_cast<TVZDiskTableData*>(&tableData)
                   : nullptr;
  const bool multiUser = disk != nullptr;
  const bool atomic = !InTransaction() && !InBatchUpdate();
  if (multiUser) {
    // Writers exclude each other (ltXIRW); outside a transaction readers wait (ltRW) while
    // the change is written.
    if (!disk->LockTable(*this, TVZLockType::ltXIRW, kWriteLockTryCount, kWriteLockDelayMS, true))
      throw EVZException(20203, "Cannot set table lock");
    if (atomic &&
        !disk->LockTable(*this, TVZLockType::ltRW, kWriteLockTryCount, kWriteLockDelayMS, true)) {
      // When the second lock fails, the first is released before raising, so no table lock is left
      // behind.
      disk->UnlockTable(*this, TVZLockType::ltXIRW, true);
      throw EVZException(20203, "Cannot set table lock");
    }
  }
  // Inside a transaction or batch, the ltXIRW lock taken above is not released here.
  TScopeGuard unlock([&] {
    if (!multiUser || !atomic) return;
    // Unlock errors are swallowed, since this runs in a guard's destructor, possibly while
    // unwinding.
    try {
      disk->UnlockTable(*this, TVZLockType::ltRW, true);
      disk->UnlockTable(*this, TVZLockType::ltXIRW, true);
    } catch (const EVZException&) {
    }
  });
  // A change that fails part-way must not leave half of itself for the next one to write.
  bool done = false;
  try {
    done = edit(tableData);
  } catch (...) {
    if (atomic) tableData.CancelChanges(SessionID(), false);
    throw;
  }
  if (!done && atomic) tableData.CancelChanges(SessionID(), false);
  return done;
}

// The insert is prepared before its constraints are checked (insert mode), and both happen inside
// RunEdit, so a failure cancels an atomic insert.
bool TVZTableDataCursor::InternalInsert() {
  return RunEdit([&](TVZTableData& tableData) {
    tableData.Writer().PrepareInsert(*this);
    tableData.Writer().CheckConstraints(*this, true);
    return tableData.InsertRecord(*this);
  });
}

// Temporary cursors refuse with -9. The record is read again, so the before-image that
// SaveRecordBeforeEdit keeps is the record as it is stored now. This step takes no table locks.
bool TVZTableDataCursor::InternalEdit() {
  TVZTableData& tableData = RequireTableData(10260);
  SetErrorCode(0);
  if (IsTemporary()) {
    SetErrorCode(-9);
    return false;
  }
  if (tableData.Reader().GetRecordBuffer(*this, TVZGetRecordMode::grmCurrent) != grrOK)
    return false;
  SaveRecordBeforeEdit(GetCurrentRecordBuffer());
  return true;
}

// Temporary cursors refuse with -11. Only write streams are dropped, read streams stay. The edited
// buffer's BLOB fields are force-cleared, and the record is read again unless the cursor is before
// the first or after the last record.
bool TVZTableDataCursor::InternalCancel() {
  TVZTableData& tableData = RequireTableData(10260);
  SetErrorCode(0);
  if (IsTemporary()) {
    SetErrorCode(-11);
    return false;
  }
  ClearBLOBStreams(true);
  tableData.ClearBLOBFieldsInRecordBuffer(GetCurrentRecordBuffer(), true);
  if (!IsBeforeFirst() && !IsAfterLast())
    tableData.Reader().GetRecordBuffer(*this, TVZGetRecordMode::grmCurrent);
  return true;
}

// Temporary cursors refuse with -9, as in InternalEdit. Constraints are checked in update mode.
bool TVZTableDataCursor::InternalPost() {
  if (IsTemporary()) {
    SetErrorCode(-9);
    return false;
  }
  return RunEdit([&](TVZTableData& tableData) {
    tableData.Writer().CheckConstraints(*this, false);
    return tableData.UpdateRecord(*this);
  });
}

// Temporary cursors refuse with -10.
bool TVZTableDataCursor::InternalDelete() {
  if (IsTemporary()) {
    SetErrorCode(-10);
    return false;
  }
  return RunEdit([&](TVZTableData& tableData) { return tableData.DeleteRecord(*this); });
}

// A lock can be reported only for disk table data on disk database data with a lock manager; every
// other case answers false. The check uses this cursor's session id and current record id.
bool TVZTableDataCursor::IsRecordLocked() {
  auto* disk = dynamic_cast<TVZDiskTableData*>(&RequireTableData(10260));
  if (disk == nullptr || FDatabaseData == nullptr) return false;
  auto* database = dynamic_cast<TVZDiskDatabaseData*>(FDatabaseData);
  TVZDatabaseTableLockManager* locks =
      database != nullptr ? database->GetTableLockManager() : nullptr;
  return locks != nullptr &&
         locks->IsRecordLocked(SessionID(), disk->GetTableLocksFile(), GetCurrentRecordID());
}

// Filters are parked in the FInactive fields while off and given back on activation. Each call
// does nothing when the filters are already in that state.
void TVZTableDataCursor::ActivateFilters() {
  if (FFiltersActive) return;
  SetFilterExpression(std::move(FInactiveFilterExpression));
  SetFilterRecord(std::move(FInactiveFilterRecord));
  FInactiveFilterRecord = nullptr;
  FFiltersActive = true;
}

void TVZTableDataCursor::DeactivateFilters() {
  if (!FFiltersActive) return;
  FInactiveFilterExpression = TakeFilterExpression();
  FInactiveFilterRecord = TakeFilterRecord();
  FFiltersActive = false;
  // The record bitmap is disabled whenever the filters are switched off.
  DisableRecordBitmap();
}

bool TVZTableDataCursor::Locate(TVZSQLFilter* searchExpression) {
  return RequireTableData(10260).Reader().Locate(*this, searchExpression);
}

bool TVZTableDataCursor::FindKey(TVZSearchCondition searchCondition) {
  return RequireTableData(10260).Reader().FindKey(*this, searchCondition);
}

bool TVZTableDataCursor::IsAnyRecordMatchCondition(TVZSQLFilter* condition) {
  return RequireTableData(10260).Reader().IsAnyRecordMatchCondition(*this, condition);
}

// The three flags are unused. Under the table lock, a stream in any mode other than bomRead fails
// with 10115 when a non-read stream on the same table field is already open; readers are not
// limited. The pointer returned stays valid until InternalCloseBLOB, ClearBLOBStreams or
// CloseTable drops the stream.
TVZStream* TVZTableDataCursor::InternalCreateBlobStream(bool /*toInsert*/, bool /*toEdit*/,
                                                        bool /*canDoGetRecordBuffer*/,
                                                        TVZBLOBOpenMode openMode, int32_t fieldNo) {
  TVZTableData& tableData = RequireTableData(10260);
  const auto lock = tableData.Lock();
  RequireVisibleFieldNo(fieldNo, 10110);
  const int32_t tableFieldNo = TableFieldNo(fieldNo);
  if (openMode != TVZBLOBOpenMode::bomRead) {
    for (const auto& stream : FBLOBStreams) {
      const auto* blob = dynamic_cast<const TVZDiskBlobStream*>(stream.get());
      if (blob != nullptr && blob->GetFieldNo() == tableFieldNo &&
          blob->GetOpenMode() != TVZBLOBOpenMode::bomRead) {
        throw EVZException(10115, "BLOB field already opened. FieldNo = %d, FieldName = %s",
                           {fieldNo, GetVisibleFieldDefs().GetFieldDef(fieldNo).FName});
      }
    }
  }
  FBLOBStreams.push_back(tableData.InternalCreateBlobStream(*this, tableFieldNo, openMode));
  return FBLOBStreams.back().get();
}

// Takes a table field number, not a visible one, checked with 10110. The record need not be the
// current one.
bool TVZTableDataCursor::ReadRecordBlobBytes(const uint8_t* recordBuffer, int32_t tableFieldNo,
                                             std::string& bytes) {
  TVZTableData& tableData = RequireTableData(10260);
  RequireTableFieldNo(tableFieldNo, 10110);
  return tableData.ReadRecordBlob(*this, recordBuffer, tableFieldNo, bytes);
}

// Closes every stream on that table field. Non-read streams put their content into the current
// record. Read streams clear the field in the current record buffer. Erasing the stream destroys
// it.
void TVZTableDataCursor::InternalCloseBLOB(int32_t fieldNo) {
  TVZTableData& tableData = RequireTableData(10260);
  const auto lock = tableData.Lock();
  RequireVisibleFieldNo(fieldNo, 10118);
  const int32_t tableFieldNo = TableFieldNo(fieldNo);
  std::erase_if(FBLOBStreams, [&](const std::unique_ptr<TVZStream>& stream) {
    auto* blob = dynamic_cast<TVZDiskBlobStream*>(stream.get());
    if (blob == nullptr || blob->GetFieldNo() != tableFieldNo) return false;
    if (blob->GetOpenMode() != TVZBLOBOpenMode::bomRead) {
      tableData.WriteBLOBFieldToRecordBuffer(*this, *blob);
    } else {
      tableData.ClearBLOBFieldInRecordBuffer(GetCurrentRecordBuffer(), tableFieldNo, false);
    }
    return true;
  });
}

// writeOnly keeps the read streams (InternalCancel); false drops them all (CloseTable). Dropped
// write streams are not written into the record.
void TVZTableDataCursor::ClearBLOBStreams(bool writeOnly) {
  std::erase_if(FBLOBStreams, [&](const std::unique_ptr<TVZStream>& stream) {
    const auto* blob = dynamic_cast<const TVZDiskBlobStream*>(stream.get());
    return !writeOnly || (blob != nullptr && blob->GetOpenMode() != TVZBLOBOpenMode::bomRead);
  });
}

int64_t TVZTableDataCursor::LastAutoincValue(int32_t fieldNo) {
  return RequireTableData(10260).LastAutoincValue(*this, fieldNo);
}

// In a transaction this does nothing: the changes already wait for its end. Otherwise RunEdit
// treats the following edits as non-atomic.
void TVZTableDataCursor::BeginBatchUpdate() {
  if (!InTransaction()) SetBatchUpdate(true);
}

void TVZTableDataCursor::EndBatchUpdate() {
  if (!InBatchUpdate()) return;
  SetBatchUpdate(false);
  // The session's batched changes are written, as outside a transaction.
  RequireTableData(10260).ApplyChanges(SessionID(), false);
}

void TVZTableDataCursor::CancelBatchUpdate() {
  if (!InBatchUpdate()) return;
  SetBatchUpdate(false);
  // The batched changes are dropped, and the record bitmap is disabled after them.
  RequireTableData(10260).CancelChanges(SessionID(), false);
  DisableRecordBitmap();
}

void TVZTableDataCursor::CheckConstraints(bool insertMode) {
  RequireTableData(10260).Writer().CheckConstraints(*this, insertMode);
}

}  // namespace vz
