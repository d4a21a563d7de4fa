/*
 * Binds a table stored in a database file to the shared table-data code. The constructor loads a
 * TVZDiskTable and points the base class at its field manager, index and constraint definitions
 * and record manager. A BLOB manager is added only when BLOB fields exist, and temporary indexes
 * are kept in a scratch page manager in memory. Cursors open and close the table by taking table
 * locks in its locks file. In multi-user mode each access is wrapped in an ltS lock and a reload
 * of the most updated block. In single-user mode FollowSession reloads counters only when the
 * session or the page manager's change generation has moved.
 */
#include "tables/data/disk_table_data.h"

#include <algorithm>

#include "platform/scope_guard.h"
#include "storage/exception.h"

namespace vz {

namespace {

// Throws 10459 instead of handing back null, so the base-class constructor and DeleteTable get a
// page manager they can bind to.
TVZDiskPageManager& RequirePageManager(TVZDiskDatabaseData& databaseData) {
  TVZDiskPageManager* pageManager = databaseData.GetPageManager();
  if (pageManager == nullptr) throw EVZException(10459, "Error - database file is not opened.");
  return *pageManager;
}

// A cursor without a session counts as session 0, so its locks and counters are kept under that
// ID.
int32_t SessionIDOf(const TVZCursor& cursor) {
  return cursor.GetSession() != nullptr ? cursor.GetSession()->FSessionID : 0;
}

}  // namespace

// The page manager is checked before the base is built. FTemporaryPageManager uses the file's page
// size, and because it is declared before FTable it is constructed first.
TVZDiskTableData::TVZDiskTableData(TVZDiskDatabaseData& databaseData, int32_t sessionID,
                                   const std::string& tableName, bool repair)
    : TVZTableData(&databaseData, &RequirePageManager(databaseData), tableName),
      LDiskDatabaseData(databaseData),
      FTemporaryPageManager(
          std::make_unique<TVZScratchPageManager>(GetPageManager()->GetPageSize())),
      FTable(std::make_unique<TVZDiskTable>(databaseData, sessionID, tableName, repair)) {
  // The name is taken back from the loaded table, so the name as the table holds it replaces the
  // one passed in.
  SetTableName(FTable->GetTableName());
  FTableID = FTable->GetTableID();
  TVZTableDefinition& definition = FTable->GetDefinition();
  // The base class borrows these definitions and the record manager from FTable. They live only as
  // long as FTable, which is why the destructor drops the index manager first.
  UseFieldManager(&definition.GetFieldManager());
  UseIndexDefs(&definition.GetIndexDefs());
  UseConstraintDefs(&definition.GetConstraintDefs());
  UseRecordManager(&FTable->GetRecordManager());
  // Without BLOB fields FBlobManager stays null, and GetBlobManager returns null.
  if (GetFieldManager().BlobFieldsPresent()) {
    FBlobManager = std::make_unique<TVZDiskBlobManager>(*GetPageManager(),
                                                        definition.GetFieldDefs(), FTableID);
    FBlobManager->OpenBlobPageIndex(definition.FBlobPageIndexRoot);
  }
  // The index manager is built last, once the definitions and the record manager it reads are
  // bound.
  InitIndexManager(FTableID);
  FLastUsedTableState = GetTableState();
  // Records which session and change generation the just-loaded counters belong to, so
  // FollowSession does not reload them for this session until the generation moves.
  NoteCountersOf(sessionID);
}

TVZDiskTableData::~TVZDiskTableData() {
  // The index trees and BLOB caches refer to the table's definition: they go first.
  DropIndexManager();
  FBlobManager.reset();
}

// Returns false when there is no lock manager, or when locking fails with native error 20203. Any
// other exception propagates to the caller.
bool TVZDiskTableData::LockTable(TVZCursor& cursor, TVZLockType lockType, int tryCount, int delayMS,
                                 bool allowXIRWAfterSIRW) {
  TVZDatabaseTableLockManager* locks = LDiskDatabaseData.GetTableLockManager();
  if (locks == nullptr) return false;
  try {
    locks->LockTable(SessionIDOf(cursor), lockType, GetTableLocksFile(), tryCount, delayMS, false,
                     allowXIRWAfterSIRW);
  } catch (const EVZException& error) {
    if (error.NativeError() == 20203) return false;
    throw;
  }
  return true;
}

// Does nothing when the database has no lock manager, mirroring LockTable's false answer.
void TVZDiskTableData::UnlockTable(TVZCursor& cursor, TVZLockType lockType, bool ignoreIfNoLock) {
  if (TVZDatabaseTableLockManager* locks = LDiskDatabaseData.GetTableLockManager())
    locks->UnlockTable(SessionIDOf(cursor), lockType, GetTableLocksFile(), ignoreIfNoLock);
}

// Does nothing for a cursor that already has the table open. Example: cursor A has it open shared
// and cursor B asks for exclusive, so B gets 20242 before any lock is tried. If B's exclusive open
// came first (FExclusive set), later cursors pass this check and meet the locks instead.
void TVZDiskTableData::OpenTable(TVZCursor& cursor) {
  auto lock = Lock();
  if (IsOpenBy(cursor)) return;
  if (!GetCursorList().empty() && cursor.IsExclusive() && !FExclusive) {
    throw EVZException(
        20242, "Cannot access table '%s' in exclusive mode. Table is open by another cursors",
        {GetTableName()});
  }
  const TVZLockType lockType = cursor.IsExclusive() ? TVZLockType::ltX : TVZLockType::ltIS;
  if (!LockTable(cursor, lockType, FOpenTryCount, FOpenDelayMS, true)) {
    if (cursor.IsExclusive()) {
      throw EVZException(
          20208, "Cannot access table '%s' in exclusive mode. Table is open by another user",
          {GetTableName()});
    }
    throw EVZException(20209, "Cannot open table '%s'. Table is locked", {GetTableName()});
  }
  // Marks that this cursor owns a lock, so CloseTable releases exactly the lock type taken here.
  cursor.SetHoldsTableLock(true);
  if (cursor.IsExclusive()) FExclusive = true;
  // The cursor is registered with the base class only after the lock succeeded, so a refused open
  // leaves the cursor list unchanged.
  TVZTableData::OpenTable(cursor);
}

// Unregisters the cursor first, then releases its lock with ignoreIfNoLock, so a lock byte that is
// already gone does not throw during close.
void TVZDiskTableData::CloseTable(TVZCursor& cursor) {
  auto lock = Lock();
  if (!IsOpenBy(cursor)) return;
  TVZTableData::CloseTable(cursor);
  if (cursor.IsExclusive()) FExclusive = false;
  if (cursor.HoldsTableLock()) {
    cursor.SetHoldsTableLock(false);
    UnlockTable(cursor, cursor.IsExclusive() ? TVZLockType::ltX : TVZLockType::ltIS, true);
  }
}

// In single-user mode this always answers true after FollowSession. In multi-user mode it answers
// false only when ltS cannot be had. The cache manager is told about the lock and the work before
// the most updated block is loaded. The temporary indexes are rebuilt against that state.
bool TVZDiskTableData::BeginTableAccess(TVZCursor& cursor) {
  const int32_t sessionID = SessionIDOf(cursor);
  if (!GetPageManager()->GetMultiUser()) {
    FollowSession(sessionID);
    return true;
  }
  if (!LockTable(cursor, TVZLockType::ltS, FReadTryCount, FReadDelayMS, true)) return false;
  TVZDiskTablePagesCacheManager& pages =
      LDiskDatabaseData.GetPageManager()->GetTablePagesCacheManager();
  pages.TableIsSLocked(sessionID, FTableID);
  pages.BeginWorkWithTable(sessionID, FTableID);
  try {
    FTable->LoadMostUpdated(sessionID);
    pages.SetIsMostUpdatedLoaded(sessionID, FTableID, GetTableState());
    RebuildTemporaryIndexes(sessionID);
  } catch (...) {
    EndTableAccess(cursor);
    throw;
  }
  return true;
}

void TVZDiskTableData::EndTableAccess(TVZCursor& cursor) {
  if (!GetPageManager()->GetMultiUser()) return;
  const int32_t sessionID = SessionIDOf(cursor);
  TVZDiskTablePagesCacheManager& pages =
      LDiskDatabaseData.GetPageManager()->GetTablePagesCacheManager();
  // Steps run in the reverse order of BeginTableAccess: end the work, drop the S-lock mark, then
  // release the lock byte.
  pages.EndWorkWithTable(sessionID);
  pages.TableIsSUnlocked(sessionID, FTableID);
  try {
    UnlockTable(cursor, TVZLockType::ltS, true);
  } catch (const EVZException&) {
    // A lock byte that cannot be released now is dropped with the session.
  }
}

// Writes the most updated block, then notes the new table state and generation, so the next
// FollowSession for this session skips the reload.
void TVZDiskTableData::SaveCounters(int32_t sessionID) {
  FTable->SaveMostUpdated(sessionID);
  FLastUsedTableState = GetTableState();
  NoteCountersOf(sessionID);
}

void TVZDiskTableData::ReloadCounters(int32_t sessionID) {
  FTable->LoadMostUpdated(sessionID);
  NoteCountersOf(sessionID);
}

void TVZDiskTableData::NoteCountersOf(int32_t sessionID) {
  FCountersSessionID = sessionID;
  FCountersGeneration = GetPageManager()->GetChangeGeneration();
}

// Example: counters loaded for session 3 at generation 7. A call for session 3 at generation 7
// returns at once. A call for session 5, or at generation 8, reloads counters and rebuilds
// temporary indexes. In multi-user mode BeginTableAccess does this work instead.
void TVZDiskTableData::FollowSession(int32_t sessionID) {
  if (GetPageManager()->GetMultiUser()) return;
  if (sessionID == FCountersSessionID &&
      GetPageManager()->GetChangeGeneration() == FCountersGeneration)
    return;
  ReloadCounters(sessionID);
  RebuildTemporaryIndexes(sessionID);
}

void TVZDiskTableData::ApplyChanges(int32_t sessionID, bool inTransaction) {
  TVZTableData::ApplyChanges(sessionID, inTransaction);
  // The session's counters are what is committed now.
  if (!inTransaction && sessionID == FCountersSessionID) NoteCountersOf(sessionID);
}

void TVZDiskTableData::CancelChanges(int32_t sessionID, bool inTransaction) {
  TVZTableData::CancelChanges(sessionID, inTransaction);
  // Inside a transaction nothing is reloaded; the cancel at the transaction's end does it.
  if (inTransaction) return;
  // The counters and definitions in memory may be ahead of what is stored now.
  ReloadCounters(sessionID);
  ReloadStoredIndexes(sessionID);
}

void TVZDiskTableData::ReloadStoredIndexes(int32_t sessionID) {
  TVZTableDefinition stored;
  stored.LoadMetadata(FTable->GetFiles().ReadMetadata(sessionID));
  TVZIndexDefs temporaries;
  // Temporary indexes exist only in memory. They are copied out before Clear and appended after
  // the stored ones, so stored indexes come first in the list.
  for (int32_t i = 0; i < GetIndexDefs().GetCount(); ++i) {
    if (GetIndexDefs().GetIndexDef(i).FTemporary)
      temporaries.Add(GetIndexDefs().GetIndexDef(i).Clone());
  }
  GetIndexDefs().Clear();
  for (int32_t i = 0; i < stored.GetIndexDefs().GetCount(); ++i)
    GetIndexDefs().Add(stored.GetIndexDefs().GetIndexDef(i).Clone());
  for (int32_t i = 0; i < temporaries.GetCount(); ++i)
    GetIndexDefs().Add(temporaries.GetIndexDef(i).Clone());
  GetConstraintDefs().Clear();
  for (int32_t i = 0; i < stored.GetConstraintDefs().GetCount(); ++i)
    GetConstraintDefs().Add(stored.GetConstraintDefs().GetConstraintDef(i).Clone());
  // The old trees point at the definitions just cleared, so every tree is rebuilt from the new
  // list.
  GetIndexManager().Refresh();
}

// Order matters. Counters and definitions are reloaded first, then the session's uncommitted
// temporary pages are dropped. The temporary indexes are rebuilt on the reloaded state, and those
// rebuilt pages are applied so they are kept.
void TVZDiskTableData::Rollback(int32_t sessionID) {
  auto lock = Lock();
  ReloadCounters(sessionID);
  ReloadStoredIndexes(sessionID);
  FTemporaryPageManager->CancelChanges(sessionID);
  RebuildTemporaryIndexes(sessionID);
  FTemporaryPageManager->ApplyChanges(sessionID);
}

void TVZDiskTableData::RenameField(const std::string& fieldName, const std::string& newFieldName) {
  auto lock = Lock();
  // The metadata change is saved and applied at once under the system session, outside any
  // cursor's transaction. On failure only the system session's page changes are cancelled.
  constexpr int32_t kSystemSession = TVZPageManager::kSystemSessionID;
  TVZTableData::RenameField(fieldName, newFieldName);
  try {
    FTable->SaveMetadata(kSystemSession);
    GetPageManager()->ApplyChanges(kSystemSession);
  } catch (...) {
    GetPageManager()->CancelChanges(kSystemSession);
    throw;
  }
}

void TVZDiskTableData::AddIndex(const TVZIndexDef& indexDef, TVZCursor* cursor) {
  auto lock = Lock();
  // Without a cursor the change runs under the system session and is never treated as part of a
  // transaction.
  const int32_t sessionID =
      cursor != nullptr ? SessionIDOf(*cursor) : TVZPageManager::kSystemSessionID;
  const bool inTransaction =
      cursor != nullptr && cursor->GetSession() != nullptr && cursor->GetSession()->FInTransaction;
  try {
    TVZTableData::AddIndex(indexDef, cursor);
    // Temporary indexes are never written to the stored metadata.
    if (!indexDef.FTemporary) FTable->SaveMetadata(sessionID);
    ApplyChanges(sessionID, inTransaction);
  } catch (...) {
    CancelChanges(sessionID, inTransaction);
    // The definitions in memory follow what is stored again.
    throw;
  }
}

void TVZDiskTableData::DeleteIndex(int32_t indexID, TVZCursor* cursor) {
  auto lock = Lock();
  // The temporary flag is read before the base class deletes the definition, because afterwards it
  // can no longer be looked up.
  const TVZIndexDef* index = GetIndexManager().GetIndexDef(indexID);
  const bool temporary = index != nullptr && index->FTemporary;
  const int32_t sessionID =
      cursor != nullptr ? SessionIDOf(*cursor) : TVZPageManager::kSystemSessionID;
  TVZTableData::DeleteIndex(indexID, cursor);
  if (!temporary) FTable->SaveMetadata(sessionID);
  // Without a cursor no ApplyChanges is called here.
  if (cursor != nullptr)
    ApplyChanges(sessionID,
                 cursor->GetSession() != nullptr && cursor->GetSession()->FInTransaction);
}

void TVZDiskTableData::EmptyTable(TVZCursor& cursor) {
  auto lock = Lock();
  // Any other cursor of this object that has the table open blocks the empty with 20242. Example:
  // two cursors on one table means the empty is refused even if both are this session's.
  if (std::any_of(GetCursorList().begin(), GetCursorList().end(),
                  [&](TVZCursor* other) { return other != &cursor; })) {
    throw EVZException(
        20242, "Cannot access table '%s' in exclusive mode. Table is open by another cursors",
        {GetTableName()});
  }
  const int32_t sessionID = SessionIDOf(cursor);
  const bool inTransaction = cursor.GetSession() != nullptr && cursor.GetSession()->FInTransaction;
  // Counters are brought up to date for the emptying session before the table is locked and
  // emptied.
  FollowSession(sessionID);
  if (!LockTable(cursor, TVZLockType::ltX, FOpenTryCount, FOpenDelayMS, true)) {
    throw EVZException(20208,
                       "Cannot access table '%s' in exclusive mode. Table is open by another user",
                       {GetTableName()});
  }
  // ltX is held for the rest of the call and released on every exit, normal or thrown. Unlock
  // errors are swallowed so they cannot replace the exception being thrown.
  TScopeGuard unlock([&] {
    try {
      UnlockTable(cursor, TVZLockType::ltX, true);
    } catch (const EVZException&) {
    }
  });
  try {
    FTable->Empty(sessionID);
    ApplyChanges(sessionID, inTransaction);
  } catch (...) {
    CancelChanges(sessionID, inTransaction);
    throw;
  }
  // Temporary indexes follow the empty table.
  for (int32_t i = 0; i < GetIndexDefs().GetCount(); ++i) {
    TVZIndexDef& index = GetIndexDefs().GetIndexDef(i);
    if (!index.FTemporary) continue;
    // Each temporary index is emptied under the session that owns it, and its scratch pages are
    // applied under that same session.
    GetIndexManager().EmptyIndex(index.FSessionID, index.FObjectID);
    index.FTableState = GetTableState();
    FTemporaryPageManager->ApplyChanges(index.FSessionID);
  }
  // The records the cursor pointed at are gone, so it is moved before the first record.
  cursor.MoveBeforeFirst();
}

void TVZDiskTableData::DeleteTable(TVZCursor& cursor, bool designMode) {
  auto lock = Lock();
  // designMode skips the other-cursor check. The table-list lock and the table's ltX are still
  // required.
  if (!designMode && std::any_of(GetCursorList().begin(), GetCursorList().end(),
                                 [&](TVZCursor* other) { return other != &cursor; })) {
    throw EVZException(20017, "Cannot delete table '%s'. Table is open by another dataset",
                       {GetTableName()});
  }
  const int32_t sessionID = SessionIDOf(cursor);
  LDiskDatabaseData.LockTables();
  // The guards run in reverse order on exit: FIsChangingTableList is cleared first, then the table
  // list is unlocked.
  TScopeGuard unlockTables([&] {
    try {
      LDiskDatabaseData.UnlockTables();
    } catch (const EVZException&) {
    }
  });
  FIsChangingTableList = true;
  TScopeGuard notChanging([&] { FIsChangingTableList = false; });
  if (!LockTable(cursor, TVZLockType::ltX, FOpenTryCount, FOpenDelayMS, true)) {
    throw EVZException(20208,
                       "Cannot access table '%s' in exclusive mode. Table is open by another user",
                       {GetTableName()});
  }
  // Freeing closes the table's locks file; the session's locks on the table (this one, and
  // any kept from earlier transactions) are released through a handle of their own, or they
  // would lock bytes of whatever table reuses the file's pages.
  TVZTableLocksFile locksFile(RequirePageManager(LDiskDatabaseData));
  locksFile.OpenFile(GetTableLocksFile().StartPageNo());
  // A failure to free storage of type EVZException is held, so the locks are still released and
  // the catalog entry removed; it is rethrown at the end. Other exceptions leave at once, with the
  // guards still running.
  std::exception_ptr failure;
  try {
    FTable->FreeStorage(sessionID);
  } catch (const EVZException&) {
    failure = std::current_exception();
  }
  try {
    if (TVZDatabaseTableLockManager* locks = LDiskDatabaseData.GetTableLockManager())
      locks->ReleaseTableLocks(sessionID, locksFile);
  } catch (const EVZException&) {
  }
  // The entry goes also when freeing failed: a table too damaged to free stays droppable.
  try {
    LDiskDatabaseData.RemoveTable(GetTableName());
    LDiskDatabaseData.Commit(sessionID, true);
  } catch (...) {
    // A failed removal or commit rolls the database session back, and its exception replaces any
    // held freeing failure.
    LDiskDatabaseData.Rollback(sessionID);
    throw;
  }
  if (failure) std::rethrow_exception(failure);
}

void TVZDiskTableData::RenameTable(const std::string& newTableName, TVZCursor& cursor) {
  auto lock = Lock();
  if (std::any_of(GetCursorList().begin(), GetCursorList().end(),
                  [&](TVZCursor* other) { return other != &cursor; })) {
    throw EVZException(10150, "Cannot rename table '%s'. Table is open by another dataset",
                       {GetTableName()});
  }
  LDiskDatabaseData.LockTables();
  TScopeGuard unlockTables([&] {
    try {
      LDiskDatabaseData.UnlockTables();
    } catch (const EVZException&) {
    }
  });
  // Another user's cursor keeps the table from being renamed under it.
  if (!LockTable(cursor, TVZLockType::ltX, FOpenTryCount, FOpenDelayMS, true)) {
    throw EVZException(20208,
                       "Cannot access table '%s' in exclusive mode. Table is open by another user",
                       {GetTableName()});
  }
  UnlockTable(cursor, TVZLockType::ltX, true);
  // The database entry is renamed first. The local name changes only after that succeeds, so a
  // failed rename leaves the old name in place.
  LDiskDatabaseData.RenameTable(GetTableName(), newTableName);
  SetTableName(newTableName);
}

std::unique_ptr<TVZBaseTableData> TVZDiskTableDataFactory::CreateTableData(
    TVZDatabaseData& databaseData, const std::string& tableName) {
  // Database data that is not disk-based answers 10028. Each table made here uses the factory's
  // session ID and repair flag.
  auto* disk = dynamic_cast<TVZDiskDatabaseData*>(&databaseData);
  if (disk == nullptr) throw EVZException(10028, "Table not found, table name = %s", {tableName});
  return std::make_unique<TVZDiskTableData>(*disk, FSessionID, tableName, FRepair);
}

}  // namespace vz
