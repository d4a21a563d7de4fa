/*
 * Runs a local session's cursor over a table data object, adding the locks and checks that shared
 * table data needs. Table-level operations and opening run under the lock of the session's
 * database data, which BindDatabaseData records so that closing takes the same lock. Edits go
 * through GuardedStore, which takes the table data's lock and, on a multi-user disk table, an
 * engine table lock and a re-read of the stored row before the base cursor stores, turning each
 * refusal into a negative code. BLOB values are served as TVZLocalBLOBStream objects kept until
 * closed, and one closed read stream and one closed write stream are kept to be reopened.
 */
#include "access/local/local_cursor.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "access/local/cursor_record_layout.h"
#include "access/local/edit_error_text.h"
#include "platform/scope_guard.h"
#include "storage/exception.h"
#include "tables/data/disk_table_data.h"

namespace vz {
namespace {

// A BLOB read on a multi-user disk table waits for a shared lock through 2250 tries 40 ms apart,
// about 90 s of delay in all.
constexpr int kReadLockTryCount = 2250;
constexpr int kReadLockDelayMS = 40;

const char* const kNilPointer = "Nil pointer occured";

}  // namespace

TVZLocalCursor::TVZLocalCursor(TVZLocalSession& session) : LSession(session) {
  SetSession(&session);
}

TVZLocalCursor::~TVZLocalCursor() {
  try {
    CloseTable();
  } catch (...) {
    // A destructor cannot report; the table data lets the cursor go either way.
  }
}

TVZDatabaseData& TVZLocalCursor::BindDatabaseData() {
  TVZDatabaseData* database = LSession.GetDatabaseData();
  // A session without database data reaches no table, so this is reported as the table not being
  // found.
  if (database == nullptr) {
    throw EVZException(10028, "Table not found, table name = %s", {GetTableName()});
  }
  FDatabaseData = database;
  return *database;
}

void TVZLocalCursor::CreateTable(const TVZFieldDefs& fieldDefs, const TVZIndexDefs& indexDefs,
                                 const TVZConstraintDefs& constraintDefs) {
  auto databaseLock = BindDatabaseData().Lock();
  TVZTableDataCursor::CreateTable(fieldDefs, indexDefs, constraintDefs);
}

void TVZLocalCursor::DeleteTable() {
  auto databaseLock = BindDatabaseData().Lock();
  TVZTableDataCursor::DeleteTable();
}

void TVZLocalCursor::EmptyTable() {
  auto databaseLock = BindDatabaseData().Lock();
  TVZTableDataCursor::EmptyTable();
}

void TVZLocalCursor::RenameTable(const std::string& newTableName) {
  auto databaseLock = BindDatabaseData().Lock();
  TVZTableDataCursor::RenameTable(newTableName);
}

void TVZLocalCursor::OpenTableByFieldDefs(const TVZFieldDefs* fieldDefs,
                                          const TVZIndexDefs* indexDefs,
                                          const TVZConstraintDefs* constraintDefs) {
  // An open cursor stays as it is. Without disk database data and outside design mode, the table
  // must already be known to the database data.
  if (FIsOpen) return;
  TVZDatabaseData& database = BindDatabaseData();
  auto databaseLock = database.Lock();
  if (LSession.GetDiskDatabaseData() == nullptr && !IsDesignMode() &&
      database.FindTableData(GetTableName()) == nullptr) {
    throw EVZException(10028, "Table not found, table name = %s", {GetTableName()});
  }
  TVZTableDataCursor::OpenTableByFieldDefs(fieldDefs, indexDefs, constraintDefs);
}

void TVZLocalCursor::CloseTable() {
  // A cursor neither open nor attached to table data has nothing to close; every BLOB stream,
  // reading ones included, goes before the table data lets the cursor go.
  if (!FIsOpen && LTableData == nullptr) return;
  ClearBLOBStreams(false);
  // A cursor never bound to a database is closed without that lock.
  if (FDatabaseData == nullptr) {
    TVZTableDataCursor::CloseTable();
    return;
  }
  auto databaseLock = FDatabaseData->Lock();
  TVZTableDataCursor::CloseTable();
}

void TVZLocalCursor::InternalInitFieldDefs() {
  TVZTableDataCursor::InternalInitFieldDefs();
  // Raises 10119 for a record past 2^31 - 1 bytes before any buffer is sized from the layout.
  const TVZCursorRecordLayout layout = ComputeCursorRecordLayout(GetFieldDefs());
  SetRecordLayout(layout.RecordBufferSize, layout.BookmarkOffset);
}

void TVZLocalCursor::LockTableData() {
  if (LTableData == nullptr) throw EVZException(10260, kNilPointer);
  TVZTableDataCursor::LockTableData();
}

void TVZLocalCursor::UnlockTableData() {
  if (LTableData == nullptr) throw EVZException(10261, kNilPointer);
  TVZTableDataCursor::UnlockTableData();
}

bool TVZLocalCursor::LockTable(TVZLockType lockType, int tryCount, int delayMS,
                               bool allowXIRWAfterSIRW) {
  if (LTableData == nullptr) throw EVZException(20221, "Pointer is nil");
  return TVZTableDataCursor::LockTable(lockType, tryCount, delayMS, allowXIRWAfterSIRW);
}

void TVZLocalCursor::UnlockTable(TVZLockType lockType, bool ignoreIfNoLock) {
  if (LTableData == nullptr) throw EVZException(20222, "Pointer is nil");
  TVZTableDataCursor::UnlockTable(lockType, ignoreIfNoLock);
}

bool TVZLocalCursor::IsMultiUserDiskTable() const {
  return LSession.FMultiUser && dynamic_cast<TVZDiskTableData*>(LTableData) != nullptr;
}

void TVZLocalCursor::RefuseEdit(int32_t code, const std::string& message) {
  // A given message wins; without one the code's fixed text is used, which is empty for a code it
  // does not know.
  SetError(code, message.empty() ? EditErrorText(code) : message);
}

bool TVZLocalCursor::LockForEdit(bool& unlockAfter) {
  unlockAfter = false;
  // No engine lock off multi-user disk tables. In a transaction the XIRW lock is taken and not
  // released here; outside one an RW lock is taken and released after the edit.
  if (!IsMultiUserDiskTable()) return true;
  const TVZLockType lockType = LSession.FInTransaction ? TVZLockType::ltXIRW : TVZLockType::ltRW;
  if (!TVZTableDataCursor::LockTable(lockType, FEditLockTryCount, FEditLockDelayMS, true))
    return false;
  unlockAfter = !LSession.FInTransaction;
  return true;
}

void TVZLocalCursor::UnlockAfterEdit(bool unlockAfter) {
  if (unlockAfter) TVZTableDataCursor::UnlockTable(TVZLockType::ltRW, true);
}

int TVZLocalCursor::RecheckStoredRow(const uint8_t* expected) {
  // Reads the stored row into a scratch buffer by pointing the cursor at it, then compares: -1
  // when the row cannot be read again, 1 when it differs, 0 when it matches.
  std::vector<uint8_t> stored(static_cast<size_t>(GetRecordBufferSize()), 0);
  const TVZCursorPosition position = SavePosition();
  uint8_t* current = GetCurrentRecordBuffer();
  UseRecordBuffer(stored.data());
  TVZGetRecordResult result = TVZGetRecordResult::grrError;
  {
    // Buffer and position come back even if the read raises, leaving the cursor where the edit
    // found it.
    TScopeGuard restore([&] {
      UseRecordBuffer(current);
      RestorePosition(position);
    });
    result = LTableData->Reader().GetRecordBuffer(*this, TVZGetRecordMode::grmCurrent);
  }
  if (result != TVZGetRecordResult::grrOK) {
    // The scratch buffer's BLOB caches are released on both ways out.
    LTableData->ClearBlobsCacheInRecordBuffer(stored.data());
    return -1;
  }
  // BLOB fields hold references and caches, not values: the other fields and every null
  // flag tell whether another process stored the row again.
  bool same = true;
  const TVZFieldDefs& fields = GetFieldDefs();
  for (int32_t i = 0; i < fields.GetCount() && same; ++i) {
    const TVZFieldDef& field = fields.GetFieldDef(i);
    const bool storedNull = IsFieldNull(stored, i);
    const bool expectedNull = IsFieldNull(
        std::span<const uint8_t>(expected, static_cast<size_t>(GetRecordBufferSize())), i);
    // A differing null flag ends the comparison; for a null or BLOB field the flag alone counts.
    if (storedNull != expectedNull) same = false;
    if (!same || storedNull || field.IsBlob()) continue;
    same = std::memcmp(stored.data() + field.FMemoryOffset, expected + field.FMemoryOffset,
                       field.FMemoryDataSize) == 0;
  }
  LTableData->ClearBlobsCacheInRecordBuffer(stored.data());
  return same ? 0 : 1;
}

// The unlock guard is declared after the table lock, so the engine lock is released while the
// table data is still locked. A Post on a row another process deleted gets -1 from the re-read and
// is refused with its deleted code, -6.
template <typename TStore>
bool TVZLocalCursor::GuardedStore(const uint8_t* recheckAgainst, int changedCode, int deletedCode,
                                  int refusedCode, TStore store) {
  TVZTableData& tableData = LockedTableData(10260);
  auto tableLock = tableData.Lock();
  bool unlockAfter = false;
  if (!LockForEdit(unlockAfter)) {
    RefuseEdit(-13, {});
    return false;
  }
  TScopeGuard unlock([&] {
    try {
      UnlockAfterEdit(unlockAfter);
    } catch (const EVZException&) {
      // The lock goes with the session at the latest; the edit's outcome stands.
    }
  });
  try {
    if (recheckAgainst != nullptr && IsMultiUserDiskTable()) {
      const int found = RecheckStoredRow(recheckAgainst);
      if (found != 0) {
        RefuseEdit(found < 0 ? deletedCode : changedCode, {});
        return false;
      }
    }
    if (!store()) {
      // A store that set its own error keeps it; otherwise the refused code's text is given.
      if (GetErrorCode() == 0) RefuseEdit(refusedCode, {});
      return false;
    }
  } catch (const EVZException& error) {
    // An engine exception is recorded as -8 with its own message and raised on.
    RefuseEdit(-8, error.what());
    throw;
  }
  return true;
}

TVZTableData& TVZLocalCursor::LockedTableData(int32_t errorCode) {
  if (LTableData == nullptr) throw EVZException(errorCode, kNilPointer);
  return *LTableData;
}

bool TVZLocalCursor::InternalInsert() {
  SetError(0, {});
  // An insert has no stored row to recheck; a failed store refuses with -1.
  return GuardedStore(nullptr, 0, 0, -1, [this] { return TVZTableDataCursor::InternalInsert(); });
}

bool TVZLocalCursor::InternalEdit() {
  SetError(0, {});
  // A temporary cursor refuses editing, cancelling, posting and deleting, each with its own code.
  if (IsTemporary()) {
    RefuseEdit(-9, {});
    return false;
  }
  auto tableLock = LockedTableData(10260).Lock();
  return TVZTableDataCursor::InternalEdit();
}

bool TVZLocalCursor::InternalCancel() {
  SetError(0, {});
  if (IsTemporary()) {
    RefuseEdit(-11, {});
    return false;
  }
  auto tableLock = LockedTableData(10260).Lock();
  return TVZTableDataCursor::InternalCancel();
}

bool TVZLocalCursor::InternalPost() {
  SetError(0, {});
  if (IsTemporary()) {
    RefuseEdit(-9, {});
    return false;
  }
  // Rechecks against the edit record buffer: a changed row gives -4, an unreadable one -6, a
  // failed store -2.
  return GuardedStore(GetEditRecordBuffer(), -4, -6, -2,
                      [this] { return TVZTableDataCursor::InternalPost(); });
}

bool TVZLocalCursor::InternalDelete() {
  SetError(0, {});
  if (IsTemporary()) {
    RefuseEdit(-10, {});
    return false;
  }
  // Rechecks against the current record buffer: -5 changed, -7 unreadable, -3 failed store.
  return GuardedStore(GetCurrentRecordBuffer(), -5, -7, -3,
                      [this] { return TVZTableDataCursor::InternalDelete(); });
}

TVZStream* TVZLocalCursor::InternalCreateBlobStream(bool toInsert, bool toEdit,
                                                    bool canDoGetRecordBuffer,
                                                    TVZBLOBOpenMode openMode, int32_t fieldNo) {
  TVZTableData& tableData = LockedTableData(10110);
  auto tableLock = tableData.Lock();
  if (IsMultiUserDiskTable()) {
    if (!TVZTableDataCursor::LockTable(TVZLockType::ltS, kReadLockTryCount, kReadLockDelayMS,
                                       true)) {
      return nullptr;
    }
    // The shared lock lasts only to the end of this block, so it is released before the stream is
    // made.
    TScopeGuard unlock([this] {
      try {
        TVZTableDataCursor::UnlockTable(TVZLockType::ltS, true);
      } catch (const EVZException&) {
        // Released with the session at the latest.
      }
    });
    // Browsing reads the row again: another process may have changed it since.
    if (!toInsert && !toEdit && canDoGetRecordBuffer && FBLOBStreams.empty()) {
      // Only when browsing with no stream open; a failed re-read gives no stream.
      const TVZCursorPosition position = SavePosition();
      const TVZGetRecordResult result =
          tableData.Reader().GetRecordBuffer(*this, TVZGetRecordMode::grmCurrent);
      RestorePosition(position);
      if (result != TVZGetRecordResult::grrOK) return nullptr;
    }
  }
  RequireVisibleFieldNo(fieldNo, 10110);
  // Many streams may read one field, but only one may write it; a second writer raises 10115.
  if (openMode != TVZBLOBOpenMode::bomRead) {
    for (const std::unique_ptr<TVZStream>& open : FBLOBStreams) {
      const auto& stream = static_cast<const TVZLocalBLOBStream&>(*open);
      if (stream.GetFieldNo() == fieldNo && stream.IsWriting()) {
        throw EVZException(10115, "BLOB field already opened. FieldNo = %d, FieldName = %s",
                           {fieldNo, GetVisibleFieldDefs().GetFieldDef(fieldNo).FName});
      }
    }
  }
  // The read and write modes each have one spare stream; any other mode always builds a new one.
  std::unique_ptr<TVZStream>* spareSlot = openMode == TVZBLOBOpenMode::bomRead ? &FSpareReadStream
                                          : openMode == TVZBLOBOpenMode::bomWrite
                                              ? &FSpareWriteStream
                                              : nullptr;
  if (spareSlot != nullptr && *spareSlot != nullptr) {
    // Taken out first: a failed reopening leaves it unusable, and it goes.
    std::unique_ptr<TVZStream> spare = std::move(*spareSlot);
    auto& local = static_cast<TVZLocalBLOBStream&>(*spare);
    auto& value = static_cast<TVZDiskBlobStream&>(local.GetTemporaryStream());
    const int32_t tableFieldNo = TableFieldNo(fieldNo);
    const bool reopened = openMode == TVZBLOBOpenMode::bomRead
                              ? tableData.ReopenBlobStreamForRead(*this, tableFieldNo, value)
                              : tableData.ReopenBlobStreamForWrite(*this, tableFieldNo, value);
    // A spare that cannot be reopened is freed when `spare` leaves the block, and a new stream is
    // made.
    if (reopened) {
      local.Reuse(fieldNo);
      FBLOBStreams.push_back(std::move(spare));
      return FBLOBStreams.back().get();
    }
  }
  std::unique_ptr<TVZDiskBlobStream> value =
      tableData.InternalCreateBlobStream(*this, TableFieldNo(fieldNo), openMode);
  if (value == nullptr) return nullptr;
  FBLOBStreams.push_back(
      std::make_unique<TVZLocalBLOBStream>(std::move(value), openMode, fieldNo, this));
  return FBLOBStreams.back().get();
}

bool TVZLocalCursor::ReadBlobBytes(int32_t fieldNo, std::string& bytes) {
  // Multi-user reading locks the table and reads the row again: the general way does it.
  if (IsMultiUserDiskTable() || !FBLOBStreams.empty()) {
    return TVZCursor::ReadBlobBytes(fieldNo, bytes);
  }
  // Here the value is read under the table data lock alone, copied directly if possible, else
  // through a reading stream freed on return.
  TVZTableData& tableData = LockedTableData(10110);
  auto tableLock = tableData.Lock();
  RequireVisibleFieldNo(fieldNo, 10110);
  const int32_t tableFieldNo = TableFieldNo(fieldNo);
  // A value copied without a stream links nothing into the record buffer: nothing to clear.
  if (tableData.ReadBlobValue(*this, tableFieldNo, bytes)) return true;
  // What a closing reading stream leaves: the record buffer without the value read.
  TScopeGuard clear([&] {
    // Only disk table data is cleared, and only while a record buffer exists.
    if (GetCurrentRecordBuffer() == nullptr ||
        dynamic_cast<TVZDiskTableData*>(&tableData) == nullptr) {
      return;
    }
    try {
      tableData.ClearBLOBFieldInRecordBuffer(GetCurrentRecordBuffer(), tableFieldNo, false);
    } catch (...) {
      // As a closing stream does: the value stays as the cursor left it.
    }
  });
  std::unique_ptr<TVZDiskBlobStream> value =
      tableData.InternalCreateBlobStream(*this, tableFieldNo, TVZBLOBOpenMode::bomRead);
  if (value == nullptr) return false;
  ReadWholeStream(*value, bytes);
  return true;
}

void TVZLocalCursor::InternalCloseBLOB(int32_t fieldNo) {
  TVZTableData& tableData = LockedTableData(10118);
  auto tableLock = tableData.Lock();
  RequireVisibleFieldNo(fieldNo, 10118);
  const bool diskTable = dynamic_cast<TVZDiskTableData*>(&tableData) != nullptr;
  // Closes every stream of the field, not only the first: the loop goes on after each erase.
  for (auto it = FBLOBStreams.begin(); it != FBLOBStreams.end();) {
    auto& stream = static_cast<TVZLocalBLOBStream&>(**it);
    if (stream.GetFieldNo() != fieldNo) {
      ++it;
      continue;
    }
    // The stream leaves the list whatever happens to its content.
    std::unique_ptr<TVZStream> closing = std::move(*it);
    it = FBLOBStreams.erase(it);
    auto* value = dynamic_cast<TVZDiskBlobStream*>(&stream.GetTemporaryStream());
    // A writing disk BLOB goes back into the record buffer; an unmodified value of a disk table is
    // only cleared from it.
    if (stream.IsWriting() && value != nullptr) {
      tableData.WriteBLOBFieldToRecordBuffer(*this, *value);
    } else if (diskTable && !stream.GetModified() && GetCurrentRecordBuffer() != nullptr) {
      tableData.ClearBLOBFieldInRecordBuffer(GetCurrentRecordBuffer(), TableFieldNo(fieldNo),
                                             false);
    }
    // The closed stream becomes the read or write spare, without its user stream, if that slot is
    // empty; otherwise `closing` frees it at the end of the pass.
    if (diskTable && !stream.IsWriting() && value != nullptr && FSpareReadStream == nullptr) {
      stream.SetUserBLOBStream(nullptr);
      FSpareReadStream = std::move(closing);
    } else if (diskTable && stream.GetOpenMode() == TVZBLOBOpenMode::bomWrite && value != nullptr &&
               FSpareWriteStream == nullptr) {
      stream.SetUserBLOBStream(nullptr);
      FSpareWriteStream = std::move(closing);
    }
  }
}

void TVZLocalCursor::ClearBLOBStreams(bool writeOnly) {
  // With writeOnly only writing streams go; the spare streams are kept either way.
  std::erase_if(FBLOBStreams, [writeOnly](const std::unique_ptr<TVZStream>& open) {
    return !writeOnly || static_cast<const TVZLocalBLOBStream&>(*open).IsWriting();
  });
}

}  // namespace vz
