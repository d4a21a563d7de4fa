/*
 * Keeps one opened database per process and shares it among that process's sessions.
 * CreateDatabase builds the file with its directory, active-sessions file and table list, commits
 * them under the system session, then closes it. The first ConnectSession opens the file and
 * stores the page manager, system files and lock manager in members; later sessions reuse them,
 * and the last DisconnectSession frees them. Every change to the table list goes through
 * ChangeTableList under the counted cross-process tables lock. In multi-user mode, Commit has the
 * lock manager upgrade the table locks before the pages are applied.
 */
#include "storage/system_files/disk_database_data.h"

#include <algorithm>

#include "platform/scope_guard.h"
#include "storage/exception.h"
#include "storage/retry_lock.h"

namespace vz {
namespace {

// Changes to the system files are applied and cancelled under this id, never under a user
// session's.
constexpr int32_t kSystemSession = TVZPageManager::kSystemSessionID;

}  // namespace

TVZDiskDatabaseData::TVZDiskDatabaseData(std::string databaseName, TOSFileOpener& opener)
    : TVZDatabaseData(std::move(databaseName)), LOpener(opener) {}

TVZDiskDatabaseData::~TVZDiskDatabaseData() { FreeSystemFiles(); }

// The values are kept so that a page manager made later by NewPageManager gets them, and they are
// also pushed into the objects that already exist.
void TVZDiskDatabaseData::SetLockRetry(int tryCount, int delayMS) {
  FTryCount = tryCount;
  FDelayMS = delayMS;
  if (FPageManager != nullptr) FPageManager->SetLockRetry(tryCount, delayMS);
  if (FTableLockManager != nullptr) FTableLockManager->SetTransactionLockRetry(tryCount, delayMS);
}

std::unique_ptr<TVZDiskPageManager> TVZDiskDatabaseData::NewPageManager() {
  auto pageManager = std::make_unique<TVZDiskPageManager>(LOpener);
  pageManager->SetLockRetry(FTryCount, FDelayMS);
  return pageManager;
}

// The lock manager and the system files were built on a reference to the page manager, so the page
// manager is reset last. The two counters are cleared so that a later first session starts from a
// closed state. Called by the destructor, by a failed first connect and by the last disconnect.
void TVZDiskDatabaseData::FreeSystemFiles() {
  // Table data reads through the page manager and the system files: it goes first.
  ClearTableDataList();
  FTableLockManager.reset();
  FTableListFile.reset();
  FActiveSessionsFile.reset();
  FSystemDir.reset();
  FPageManager.reset();
  FSingleUserConnected = false;
  FTablesLockCount = 0;
}

// The casts at the call below narrow to uint16_t, so values outside these bounds are rejected
// first; for example, a page size of 65536 gives 20237 rather than being truncated to 0.
void TVZDiskDatabaseData::CreateDatabase() {
  std::lock_guard guard(FCSect);
  if (FPageSize <= kPageHeaderSize || FPageSize > UINT16_MAX || FPageCountInExtent <= 0 ||
      FPageCountInExtent > UINT16_MAX) {
    throw EVZException(20237, "Invalid database format");
  }
  std::unique_ptr<TVZDiskPageManager> pageManager = NewPageManager();
  pageManager->CreateAndOpenDatabase(FDatabaseName, FPassword, static_cast<uint16_t>(FPageSize),
                                     static_cast<uint16_t>(FPageCountInExtent));
  TVZSystemDirectory directory(*pageManager);
  directory.CreateDirectory();
  TVZActiveSessionsFile sessions(*pageManager);
  const int32_t sessionsPageNo = sessions.CreateFile(FMaxSessionCount);
  TVZTableListFile tables(*pageManager);
  const int32_t tablesPageNo = tables.CreateFile();
  // The directory records where the two files start; only SaveDirectory and ApplyChanges make the
  // result durable.
  directory.CreateFile(TVZDBFileType::dbftActiveSessionsList, sessionsPageNo);
  directory.CreateFile(TVZDBFileType::dbftTablesList, tablesPageNo);
  directory.SaveDirectory();
  pageManager->ApplyChanges(kSystemSession);
  pageManager->CloseDatabase();
}

// Everything is built in locals and moved into the members only after each step succeeds. If a
// step throws, FPageManager stays null and the next ConnectSession again counts as the first.
void TVZDiskDatabaseData::OpenForFirstSession(TVZSessionConnection& session) {
  std::unique_ptr<TVZDiskPageManager> pageManager = NewPageManager();
  bool readOnly = FReadOnly;
  bool repairNeeded = false;
  bool multiUser = session.MultiUser;
  // The page manager gets readOnly, repairNeeded and multiUser, and their values after this call
  // are the ones stored below.
  pageManager->OpenDatabase(FDatabaseName, FPassword, readOnly, repairNeeded, session.Exclusive,
                            multiUser);
  auto directory = std::make_unique<TVZSystemDirectory>(*pageManager);
  directory->LoadDirectory();
  auto sessions = std::make_unique<TVZActiveSessionsFile>(*pageManager);
  sessions->OpenFile(directory->GetFileFirstPageNo(TVZDBFileType::dbftActiveSessionsList));
  auto tables = std::make_unique<TVZTableListFile>(*pageManager);
  tables->OpenFile(directory->GetFileFirstPageNo(TVZDBFileType::dbftTablesList));
  tables->Load();
  // The lock manager sizes its session table from the count stored in the file, not from the
  // SetMaxSessionCount setting.
  auto lockManager =
      std::make_unique<TVZDatabaseTableLockManager>(sessions->GetMaxSessionCount(), *pageManager);
  // The lock manager keeps its own commit defaults unless SetLockRetry moved the values away from
  // the file-lock defaults.
  if (FTryCount != kLockTryCount || FDelayMS != kLockDelayMS)
    lockManager->SetTransactionLockRetry(FTryCount, FDelayMS);

  FPassword = pageManager->GetPassword();
  // The format stored in the file replaces the settings, so the getters report the file that is
  // actually open.
  const TVZDBHeader header = pageManager->CopyDBHeader();
  FPageSize = header.PageSize;
  FPageCountInExtent = header.PageCountInExtent;
  FMaxSessionCount = sessions->GetMaxSessionCount();
  FReadOnly = readOnly;
  FMultiUser = multiUser;
  FPageManager = std::move(pageManager);
  FSystemDir = std::move(directory);
  FActiveSessionsFile = std::move(sessions);
  FTableListFile = std::move(tables);
  FTableLockManager = std::move(lockManager);
  session.RepairNeeded = repairNeeded;
  session.MultiUser = multiUser;
}

void TVZDiskDatabaseData::ConnectSession(TVZSessionConnection& session) {
  std::lock_guard guard(FCSect);
  const bool first = FPageManager == nullptr;
  if (first) {
    OpenForFirstSession(session);
  } else if (session.MultiUser != FMultiUser) {
    throw EVZException(20235,
                       "Cannot open database in multi-user and signle-user mode at the same time");
  }
  // Undoes only the opening done by this call; a failing later session leaves the shared objects
  // to the sessions already connected.
  TScopeGuard freeOnFailure([this, first] {
    if (first) FreeSystemFiles();
  });
  if (FMultiUser) {
    session.SessionID = FActiveSessionsFile->MultiUserConnect();
  } else {
    session.SessionID = FreeSingleUserSessionID();
    // The single-user claim is made once per process, by its first single-user session, and the
    // page manager is told whether this process is the sole writer.
    if (!FSingleUserConnected) {
      FSingleUserConnected = FActiveSessionsFile->SingleUserConnect();
      FPageManager->SetSoleWriter(FSingleUserConnected);
      // Another process has a session: this one may look, not change.
      if (!FSingleUserConnected) FReadOnly = true;
    }
  }
  // The session is listed only once it has an id, and Dismiss keeps the opened files.
  FSessionList.push_back(&session);
  freeOnFailure.Dismiss();
}

// Returns the lowest id that no listed session has. For example, with sessions 0 and 2 connected
// it returns 1. The bound is at least 1, so a count of 0 still leaves one slot.
int32_t TVZDiskDatabaseData::FreeSingleUserSessionID() const {
  const int32_t slots = std::max(FMaxSessionCount, 1);
  for (int32_t id = 0; id < slots; ++id) {
    if (std::none_of(FSessionList.begin(), FSessionList.end(),
                     [id](const TVZSessionConnection* other) { return other->SessionID == id; }))
      return id;
  }
  throw EVZException(20094,
                     "Cannot connect session. Maximum connections quantity exceeded or database "
                     "is open in single-user mode");
}

void TVZDiskDatabaseData::DisconnectSession(TVZSessionConnection& session) {
  std::lock_guard guard(FCSect);
  auto listed = std::find(FSessionList.begin(), FSessionList.end(), &session);
  // Disconnecting a session that is not listed, for example a second time, does nothing.
  if (listed == FSessionList.end()) return;
  FSessionList.erase(listed);
  const int32_t sessionID = session.SessionID;
  session.SessionID = -1;
  const bool last = FSessionList.empty();
  // Runs even when releasing locks or the slot below throws, so the session's pending pages are
  // always cancelled and the last session always frees the shared objects.
  TScopeGuard dropChanges([this, last, sessionID] {
    try {
      FPageManager->CancelChanges(sessionID);
    } catch (const EVZException&) {
      // The session leaves either way; what it left unwritten is dropped, and must not be
      // inherited by the next session that gets its id.
    }
    if (last) FreeSystemFiles();
  });
  // Locks are released before the slot, so another process that reuses the slot finds none of this
  // session's lock bytes.
  if (FMultiUser) {
    FTableLockManager->ReleaseSessionLocks(sessionID);
    FActiveSessionsFile->MultiUserDisconnect(sessionID);
  } else if (last && FSingleUserConnected) {
    FSingleUserConnected = false;
    FPageManager->SetSoleWriter(false);
    FActiveSessionsFile->SingleUserDisconnect();
  }
}

// Each caller passes its own error code for the missing list.
TVZTableListFile& TVZDiskDatabaseData::RequireTableList(int32_t errorCode) {
  if (FTableListFile == nullptr) throw EVZException(errorCode, "Pointer is nil");
  return *FTableListFile;
}

void TVZDiskDatabaseData::ReloadTableList() {
  // Multi-user, another process may have changed the list since it was read; reading it
  // re-reads only the pages whose state on disk moved on. A single-user process is the
  // only writer of its list.
  if (!FMultiUser) return;
  LockTables();
  TScopeGuard unlock([this] { UnlockTablesNoThrow(); });
  FTableListFile->Load();
}

template <typename TChange>
void TVZDiskDatabaseData::ChangeTableList(int32_t errorCode, TChange change) {
  // FCSect is taken before the tables lock, in the same order that LockTables uses.
  std::lock_guard guard(FCSect);
  TVZTableListFile& list = RequireTableList(errorCode);
  // The list is written back whole: it must be the file's list of this moment, read under
  // the lock that keeps other processes from changing it until the change is written.
  LockTables();
  // Declared before the try block, so the tables lock is released on success and after the rethrow
  // alike.
  TScopeGuard unlock([this] { UnlockTablesNoThrow(); });
  list.Load();
  try {
    change(list);
    list.Save();
    FPageManager->ApplyChanges(kSystemSession);
  } catch (...) {
    // Cancelling the system session's pages and reloading the list make the in-memory list match
    // the file again. A failure in this cleanup is swallowed.
    try {
      FPageManager->CancelChanges(kSystemSession);
      list.Load();
    } catch (const EVZException&) {
      // The change's own error is the one to report.
    }
    throw;
  }
}

void TVZDiskDatabaseData::GetTablesList(std::vector<std::string>& list) {
  std::lock_guard guard(FCSect);
  RequireTableList(20129);
  if (FMultiUser) {
    LockTables();
    TScopeGuard unlock([this] { UnlockTablesNoThrow(); });
    FTableListFile->GetTablesList(list);
    return;
  }
  // Single-user, the in-memory list is read without the cross-process lock.
  FTableListFile->GetTablesList(list);
}

void TVZDiskDatabaseData::AddTable(int32_t tableID, const std::string& tableName,
                                   int32_t metadataFilePageNo, int32_t mostUpdatedFilePageNo,
                                   int32_t locksFilePageNo) {
  ChangeTableList(20131, [&](TVZTableListFile& list) {
    list.AddTable(tableID, tableName, metadataFilePageNo, mostUpdatedFilePageNo, locksFilePageNo);
  });
}

TVZTableListItem TVZDiskDatabaseData::OpenTable(const std::string& tableName) {
  std::lock_guard guard(FCSect);
  RequireTableList(20130);
  ReloadTableList();
  return FTableListFile->OpenTable(tableName);
}

void TVZDiskDatabaseData::RemoveTable(const std::string& tableName) {
  ChangeTableList(20131, [&](TVZTableListFile& list) { list.RemoveTable(tableName); });
}

void TVZDiskDatabaseData::RenameTable(const std::string& tableName,
                                      const std::string& newTableName) {
  ChangeTableList(20131,
                  [&](TVZTableListFile& list) { list.RenameTable(tableName, newTableName); });
}

std::unique_ptr<TVZBaseTableData> TVZDiskDatabaseData::CreateTableData(
    const std::string& tableName, TVZTableDataFactory& factory) {
  std::lock_guard guard(FCSect);
  // Called only to raise 10459 while no session is connected.
  RequirePageManager();
  return TVZDatabaseData::CreateTableData(tableName, factory);
}

TVZPageManager* TVZDiskDatabaseData::GetBasePageManager() { return FPageManager.get(); }

bool TVZDiskDatabaseData::TableExists(const std::string& tableName) {
  std::lock_guard guard(FCSect);
  RequireTableList(20129);
  ReloadTableList();
  return FTableListFile->TableExists(tableName);
}

int32_t TVZDiskDatabaseData::GetDBFileConnectionsCount() {
  std::lock_guard guard(FCSect);
  if (FActiveSessionsFile == nullptr) throw EVZException(20131, "Pointer is nil");
  return FActiveSessionsFile->GetDBFileConnectionsCount();
}

TVZDiskPageManager& TVZDiskDatabaseData::RequirePageManager() {
  if (FPageManager == nullptr) throw EVZException(10459, "Error - database file is not opened.");
  return *FPageManager;
}

// The count nests holds within this process. Only the first hold takes the byte, with retries. For
// example, Lock, Lock, Unlock keeps the byte at a count of 1, and a second Unlock releases it. A
// failed first hold leaves the count at 0 and raises 20210.
void TVZDiskDatabaseData::LockTables() {
  std::lock_guard guard(FCSect);
  TVZDiskPageManager& pageManager = RequirePageManager();
  if (FTablesLockCount > 0) {
    FTablesLockCount++;
    return;
  }
  if (!pageManager.RetryFileLock([&] { return pageManager.LockTables(); }))
    throw EVZException(20210, "Database tables are locked");
  FTablesLockCount = 1;
}

void TVZDiskDatabaseData::UnlockTables() {
  std::lock_guard guard(FCSect);
  TVZDiskPageManager& pageManager = RequirePageManager();
  if (FTablesLockCount > 1) {
    FTablesLockCount--;
    return;
  }
  // The count is cleared before the byte is released, so a failed release still leaves the count
  // at 0. At a count of 0 the release is attempted anyway.
  FTablesLockCount = 0;
  if (!pageManager.UnlockTables()) throw EVZException(20211, "Cannot unlock database tables");
}

void TVZDiskDatabaseData::UnlockTablesNoThrow() noexcept {
  try {
    UnlockTables();
  } catch (const EVZException&) {
    // The byte goes with the file handle at the latest.
  }
}

void TVZDiskDatabaseData::Commit(int32_t sessionID, bool doFlushBuffers) {
  std::lock_guard guard(FCSect);
  TVZDiskPageManager& pageManager = RequirePageManager();
  // The upgrade runs before ApplyChanges: when it fails, nothing is applied and the session's
  // changes stay pending.
  if (FMultiUser && !FTableLockManager->AddRWLocksBeforeCommit(sessionID))
    throw EVZException(20233, "Cannot commit changes. Locks of modified tables failed");
  pageManager.ApplyChanges(sessionID);
  if (doFlushBuffers) pageManager.GetDatabaseFile().FlushFileBuffers();
  // Only after the pages are applied; the shared locks that remain keep the tables the session
  // wrote to.
  if (FMultiUser) FTableLockManager->ClearTransactionLocks(sessionID);
}

void TVZDiskDatabaseData::Rollback(int32_t sessionID) {
  std::lock_guard guard(FCSect);
  // Locks taken for changes that are gone would only keep other sessions waiting.
  if (FMultiUser) FTableLockManager->ClearTransactionLocks(sessionID);
  // Pages are cancelled before each table data rolls back its own state for the session.
  RequirePageManager().CancelChanges(sessionID);
  RollbackTableData(sessionID);
}

void TVZDiskDatabaseData::FlushBuffers() {
  std::lock_guard guard(FCSect);
  RequirePageManager().GetDatabaseFile().FlushFileBuffers();
}

int32_t TVZDiskDatabaseData::GetNewObjectId() {
  std::lock_guard guard(FCSect);
  return RequirePageManager().GetNextObjectID(5, 100);
}

void TVZDiskDatabaseData::TruncateDatabase() {
  std::lock_guard guard(FCSect);
  RequirePageManager().TruncateDatabase();
}

bool TVZDiskDatabaseData::GetEncrypted() {
  std::lock_guard guard(FCSect);
  // While no file is open, the answer comes from the password setting: a non-empty password counts
  // as encrypted.
  return FPageManager != nullptr ? FPageManager->GetEncrypted() : !FPassword.Password.empty();
}

}  // namespace vz
