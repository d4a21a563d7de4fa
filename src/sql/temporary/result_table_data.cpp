/*
 * Creates, empties and deletes the storage of TEMP and MEMORY tables, and passes BLOB access from
 * a cursor's current record buffer to the table's TVZResultBlobManager. CreateTable builds the
 * page, field, constraint, index-definition and record managers, plus a BLOB manager when there
 * are BLOB fields. Each is owned through an FOwn member and lent to the base class through a Use
 * call; FreeStorage undoes this in reverse dependency order. Temporary tables get file-backed
 * managers sized by the table's budgets. Memory tables get in-memory ones and also free BLOB
 * values on update and delete.
 */
#include "sql/temporary/result_table_data.h"

#include <algorithm>

#include "sql/temporary/memory_page_manager.h"
#include "sql/temporary/memory_record_manager.h"
#include "sql/temporary/temporary_page_manager.h"
#include "sql/temporary/temporary_record_manager.h"
#include "storage/exception.h"
#include "tables/blobs/blob_column.h"

namespace vz {
namespace {

int32_t SessionIDOf(const TVZCursor& cursor) {
  // A cursor without a session counts as session 0.
  return cursor.GetSession() != nullptr ? cursor.GetSession()->FSessionID : 0;
}

bool InTransaction(const TVZCursor& cursor) {
  return cursor.GetSession() != nullptr && cursor.GetSession()->FInTransaction;
}

}  // namespace

TVZResultTableData::TVZResultTableData(TVZDatabaseData* databaseData, std::string tableName,
                                       TVZTemporaryLimits limits)
    : TVZTableData(databaseData, nullptr, std::move(tableName)), FLimits(limits) {}

TVZResultTableData::~TVZResultTableData() { FreeStorage(); }

void TVZResultTableData::FreeStorage() noexcept {
  // The index manager works on the others, the BLOB and record managers on nothing else.
  DropIndexManager();
  FBlobManager.reset();
  UseRecordManager(nullptr);
  FOwnRecordManager.reset();
  UseIndexDefs(nullptr);
  FOwnIndexDefs.reset();
  UseConstraintDefs(nullptr);
  FOwnConstraintDefs.reset();
  UseFieldManager(nullptr);
  FOwnFieldManager.reset();
  UsePageManager(nullptr);
  FOwnPageManager.reset();
  SetActive(false);
}

void TVZResultTableData::CreateTable(TVZCursor& cursor, const TVZFieldDefs& fieldDefs,
                                     const TVZIndexDefs& indexDefs,
                                     const TVZConstraintDefs& constraintDefs) {
  auto lock = Lock();
  if (fieldDefs.GetCount() == 0)
    throw EVZException(10132, "Error creating table - no fields were specified");
  // A deleted table that cursors still hold keeps its name until they close it.
  if (GetCreated() || !GetCursorList().empty())
    throw EVZException(30630, "Table '%s' already exists", {GetTableName()});
  // Drops whatever storage an earlier, deleted table under this name left behind.
  FreeStorage();
  SetDisableTempFiles(cursor.GetDisableTempFiles());
  try {
    FOwnPageManager = MakePageManager();
    UsePageManager(FOwnPageManager.get());
    FOwnFieldManager = std::make_unique<TVZBaseFieldManager>();
    FOwnFieldManager->AssignFieldDefs(fieldDefs);
    UseFieldManager(FOwnFieldManager.get());
    const int64_t recordSize = FOwnFieldManager->GetMemoryRecordBufferSize();
    // The size is checked before the record manager allocates anything. A 20 MB record exceeds the
    // 16 MiB limit and raises 30640.
    if (recordSize > kMaxRecordBytes) {
      throw EVZException(30640, "Record too large: %d bytes; a record may take %d bytes at most",
                         {recordSize, kMaxRecordBytes});
    }
    FOwnConstraintDefs = std::make_unique<TVZConstraintDefs>();
    FOwnConstraintDefs->Assign(constraintDefs);
    UseConstraintDefs(FOwnConstraintDefs.get());
    FOwnIndexDefs = std::make_unique<TVZIndexDefs>();
    UseIndexDefs(FOwnIndexDefs.get());
    FOwnRecordManager = MakeRecordManager(FOwnFieldManager->GetMemoryRecordBufferSize());
    UseRecordManager(FOwnRecordManager.get());
    // A table without BLOB fields has no BLOB manager, and BLOB calls on it raise 30632.
    if (FOwnFieldManager->BlobFieldsPresent()) {
      FBlobManager = std::make_unique<TVZResultBlobManager>(
          BlobRecordLayoutFromFieldDefs(FOwnFieldManager->GetFieldDefs()), MakeBlobStore(),
          GetDisableTempFiles());
    }
    InitIndexManager(-1);
    FCreated = true;
    // Clearing FDeleted lets a name that was deleted earlier exist again.
    FDeleted = false;
    SetActive(true);
    for (int32_t indexNo = 0; indexNo < indexDefs.GetCount(); ++indexNo)
      AddIndex(indexDefs.GetIndexDef(indexNo), &cursor);
    // The page changes made by AddIndex are written at once, whatever the session's transaction
    // state.
    ApplyChanges(SessionIDOf(cursor), InTransaction(cursor));
  } catch (...) {
    // A failed create leaves neither a table nor storage, so the same name can be created again.
    FCreated = false;
    FreeStorage();
    throw;
  }
}

void TVZResultTableData::DeleteTable(TVZCursor& cursor, bool designMode) {
  auto lock = Lock();
  if (!GetCreated()) return;
  // The deleting cursor itself does not count as another user.
  const bool usedByOthers = std::any_of(GetCursorList().begin(), GetCursorList().end(),
                                        [&](TVZCursor* other) { return other != &cursor; });
  if (usedByOthers) {
    if (!designMode) {
      throw EVZException(20017, "Cannot delete table '%s'. Table is open by another dataset",
                         {GetTableName()});
    }
    // The other cursors keep working on an empty table until they close.
    EmptyTable(cursor);
    FDeleted = true;
    return;
  }
  // With no other cursors, the storage is freed at once.
  FDeleted = true;
  FreeStorage();
}

void TVZResultTableData::EmptyTable(TVZCursor& cursor) {
  auto lock = Lock();
  if (!GetCreated()) return;
  // BLOB values are dropped before the records that refer to them. For a temporary table this
  // replaces its BLOB stream.
  if (FBlobManager) FBlobManager->Empty();
  TVZTableData::EmptyTable(cursor);
}

void TVZResultTableData::ApplyChanges(int32_t sessionID, bool /*inTransaction*/) {
  // The inTransaction flag is dropped, so the base class always writes the page changes.
  TVZTableData::ApplyChanges(sessionID, false);
}

void TVZResultTableData::OpenTable(TVZCursor& cursor) {
  auto lock = Lock();
  // A deleted table counts as absent here too.
  if (!GetCreated()) throw EVZException(30631, "Table '%s' does not exist", {GetTableName()});
  TVZTableData::OpenTable(cursor);
}

void TVZResultTableData::WriteBLOBFieldToRecordBuffer(TVZCursor& cursor,
                                                      TVZDiskBlobStream& stream) {
  auto lock = Lock();
  if (!FBlobManager || cursor.GetCurrentRecordBuffer() == nullptr)
    throw EVZException(30632, "Nil pointer occured");
  FBlobManager->CopyBlobFromStreamToRecordBuffer(RecordSpan(cursor.GetCurrentRecordBuffer()),
                                                 stream.GetFieldNo(), stream);
}

std::unique_ptr<TVZDiskBlobStream> TVZResultTableData::InternalCreateBlobStream(
    TVZCursor& cursor, int32_t fieldNo, TVZBLOBOpenMode openMode) {
  auto lock = Lock();
  if (!FBlobManager) throw EVZException(30632, "Nil pointer occured");
  // Without a current record buffer the manager gets an empty record and opens a new, empty value.
  const std::span<uint8_t> record = cursor.GetCurrentRecordBuffer() != nullptr
                                        ? RecordSpan(cursor.GetCurrentRecordBuffer())
                                        : std::span<uint8_t>();
  return FBlobManager->CreateBlobStream(record, fieldNo, openMode);
}

void TVZResultTableData::GetDirectBlobData(TVZCursor& cursor, int32_t fieldNo,
                                           std::vector<uint8_t>& data,
                                           TVZPartialTemporaryBLOBDescriptor& descriptor) {
  auto lock = Lock();
  if (!FBlobManager || cursor.GetCurrentRecordBuffer() == nullptr)
    throw EVZException(30632, "Nil pointer occured");
  FBlobManager->GetDirectBlobInfoFromRecordBuffer(RecordSpan(cursor.GetCurrentRecordBuffer()), data,
                                                  descriptor, fieldNo);
}

void TVZResultTableData::SetDirectBlobData(TVZCursor& cursor, int32_t fieldNo,
                                           std::span<const uint8_t> data,
                                           const TVZPartialTemporaryBLOBDescriptor& descriptor) {
  auto lock = Lock();
  if (!FBlobManager || cursor.GetCurrentRecordBuffer() == nullptr)
    throw EVZException(30632, "Nil pointer occured");
  FBlobManager->SetDirectBlobInfoFromRecordBuffer(RecordSpan(cursor.GetCurrentRecordBuffer()), data,
                                                  descriptor, fieldNo);
}

std::unique_ptr<TVZPageManager> TVZTemporaryTableData::MakePageManager() {
  // FLimits was fixed when this table data was made, so later SetLimits calls on the database do
  // not change it.
  return std::make_unique<TVZTemporaryPageManager>(GetDisableTempFiles(), FLimits.PageCacheBytes);
}

std::unique_ptr<TVZBaseRecordManager> TVZTemporaryTableData::MakeRecordManager(int32_t recordSize) {
  return std::make_unique<TVZTemporaryRecordManager>(recordSize, GetDisableTempFiles(),
                                                     FLimits.RecordCacheBytes, FAllocRecordsBy,
                                                     FRecordsPerPage);
}

std::unique_ptr<TVZResultBlobStore> TVZTemporaryTableData::MakeBlobStore() {
  return std::make_unique<TVZTemporaryBlobFile>(GetDisableTempFiles());
}

std::unique_ptr<TVZPageManager> TVZMemoryTableData::MakePageManager() {
  return std::make_unique<TVZMemoryPageManager>();
}

std::unique_ptr<TVZBaseRecordManager> TVZMemoryTableData::MakeRecordManager(int32_t recordSize) {
  return std::make_unique<TVZMemoryRecordManager>(recordSize);
}

std::unique_ptr<TVZResultBlobStore> TVZMemoryTableData::MakeBlobStore() {
  return std::make_unique<TVZMemoryBlobStore>();
}

bool TVZMemoryTableData::UpdateRecord(TVZCursor& cursor) {
  auto lock = Lock();
  if (!FBlobManager) return TVZTableData::UpdateRecord(cursor);
  // The static_cast holds because this class's MakeRecordManager always builds a
  // TVZMemoryRecordManager.
  const auto* records = static_cast<const TVZMemoryRecordManager*>(&GetRecordManager());
  const uint8_t* stored = records->FindRecord(cursor.GetCurrentRecordID());
  if (stored == nullptr) return false;
  // The stored record is copied first, so its old BLOB slots can still be read after the update
  // has replaced it. A failed or refused update releases nothing.
  FStoredRecord.assign(stored, stored + GetRecordBufferSize());
  if (!TVZTableData::UpdateRecord(cursor)) return false;
  if (const uint8_t* updated = records->FindRecord(cursor.GetCurrentRecordID()))
    FBlobManager->ReleaseReplacedBlobs(FStoredRecord, {updated, FStoredRecord.size()});
  return true;
}

bool TVZMemoryTableData::DeleteRecord(TVZCursor& cursor) {
  auto lock = Lock();
  if (!FBlobManager) return TVZTableData::DeleteRecord(cursor);
  const auto* records = static_cast<const TVZMemoryRecordManager*>(&GetRecordManager());
  const TVZPageItemID recordID = cursor.GetCurrentRecordID();
  const uint8_t* stored = records->FindRecord(recordID);
  if (stored == nullptr) return false;
  // The copy keeps the record's BLOB slots readable after the record is gone.
  FStoredRecord.assign(stored, stored + GetRecordBufferSize());
  if (!TVZTableData::DeleteRecord(cursor)) return false;
  // Values are released only after the delete succeeded, so a refused delete keeps them.
  FBlobManager->ReleaseBlobs(FStoredRecord);
  return true;
}

}  // namespace vz
