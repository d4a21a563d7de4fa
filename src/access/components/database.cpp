/*
 * Runs a database component within its session. Open attaches to the session named by SessionName
 * under the session lock. When handles are shared, it borrows the engine session of a connected
 * database with the same name; otherwise it connects one of its own, retrying on a wrong password
 * and offering repair. Close notifies the session, closes the datasets and drops the handle, and
 * GetConnected only reports whether a handle is held. Setters that change identity need a closed
 * database, and names are kept unique within a session.
 */
#include "access/components/database.h"

#include <algorithm>
#include <cstdio>

#include "access/components/dataset.h"
#include "access/components/interaction.h"
#include "access/components/session.h"
#include "access/local/local_session.h"
#include "platform/ascii_text.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/scope_guard.h"
#include "storage/exception.h"

namespace vz {
namespace {

constexpr int32_t kIncorrectPasswordError = 30445;
// Files of a format version below this are converted instead of repaired.
constexpr double kFirstRepairableVersion = 2.99;

using TSessionGuard = std::lock_guard<std::recursive_mutex>;

[[noreturn]] void RaiseRepairFailed() {
  throw EVZException(20238,
                     "Cannot convert the database to the new format. Please contact Quillet "
                     "support.");
}

}  // namespace

// Every database starts in the default session, whose name becomes SessionName.
TVZDatabase::TVZDatabase(TVZComponent* owner) : TVZComponent(owner) {
  LSession = &Sessions().GetDefaultSession();
  FSessionName = LSession->GetSessionName();
  LSession->AddDatabase(*this);
}

TVZDatabase::~TVZDatabase() {
  // Closing is best effort when the component goes away.
  RunQuietly([this] { Close(); });
  if (LSession != nullptr) LSession->RemoveDatabase(*this);
}

void TVZDatabase::DetachFromSession() { LSession = nullptr; }

void TVZDatabase::SetConnected(bool connected) {
  if (connected) {
    Open();
  } else {
    Close();
  }
}

void TVZDatabase::AttachToSession() {
  TVZSession& target = Sessions().GetSessionByName(FSessionName);
  if (&target == LSession) return;
  if (LSession != nullptr) LSession->RemoveDatabase(*this);
  LSession = &target;
  target.AddDatabase(*this);
  // Moving to another session re-checks the name there, and a clash throws after the move has
  // happened.
  ValidateName(FDatabaseName);
}

void TVZDatabase::Open() {
  if (GetConnected()) return;
  // Only a temporary database may open without a name.
  if (FDatabaseName.empty() && !FTemporary) DatabaseError("Database name missing");
  TSessionGuard guard(Sessions().GetSessionLock());
  AttachToSession();
  LSession->SetActive(true);
  // A borrowed handle leaves FOwnHandle empty, so closing this database only drops the pointer.
  // The settings copy and the dbOpen notification below are skipped in that case.
  if (FHandleShared) {
    for (int32_t i = 0; i < LSession->GetDatabaseCount(); ++i) {
      TVZDatabase& other = LSession->GetDatabase(i);
      if (&other != this && other.GetConnected() &&
          EqualsIgnoreAsciiCase(other.FDatabaseName, FDatabaseName)) {
        FHandle = other.FHandle;
        return;
      }
    }
  }
  if (!FTemporary && !FileExists(FDatabaseFileName)) {
    DatabaseError(FormatMessage("Database file '%s' does not exist", FDatabaseFileName));
  }
  std::unique_ptr<TVZLocalSession> session;
  // Retries only on the wrong-password native error, and only while AskForPassword answers true,
  // passing the attempt number starting at 0. Any other error propagates, and the unique_ptr frees
  // the session.
  for (int attempt = 0;; ++attempt) {
    try {
      session = ConnectEngineSession();
      HandleRepairQuestion(session);
      break;
    } catch (const EVZException& error) {
      if (error.NativeError() != kIncorrectPasswordError || !AskForPassword(attempt)) throw;
    }
  }
  // The handle is taken only after full success, so a failed Open stays closed. The file's real
  // settings then overwrite the properties.
  FOwnHandle = std::move(session);
  FHandle = FOwnHandle.get();
  FReadOnly = FHandle->FReadOnly;
  FCryptoAlgorithm = FHandle->FPassword.CryptoAlgorithm;
  FPageSize = FHandle->FPageSize;
  FPageCountInExtent = FHandle->FPageCountInExtent;
  FMaxConnections = FHandle->FMaxSessionCount;
  LSession->DBNotification(TVZDatabaseEvent::dbOpen, *this);
}

std::unique_ptr<TVZLocalSession> TVZDatabase::NewEngineSession() const {
  auto session = std::make_unique<TVZLocalSession>();
  session->FDatabaseName = FDatabaseName;
  session->FDatabaseFileName = FDatabaseFileName;
  // The password is converted from UTF-8 to the system code page, and SessionName is passed only
  // in multi-user mode.
  session->FPassword.Password = UnicodeToAnsi(Utf8ToUtf16(FPassword));
  session->FPassword.CryptoAlgorithm = FCryptoAlgorithm;
  session->FPageSize = FPageSize;
  session->FPageCountInExtent = FPageCountInExtent;
  session->FMaxSessionCount = FMaxConnections;
  session->FReadOnly = FReadOnly;
  session->FExclusive = FExclusive;
  session->FMultiUser = FMultiUser;
  if (FMultiUser) session->FSessionName = FSessionName;
  return session;
}

std::unique_ptr<TVZLocalSession> TVZDatabase::ConnectEngineSession() {
  std::unique_ptr<TVZLocalSession> session = NewEngineSession();
  session->SetConnected(true);  // a failed connect leaves it unconnected; it is freed here
  return session;
}

void TVZDatabase::HandleRepairQuestion(std::unique_ptr<TVZLocalSession>& session) {
  // Nothing is asked when the engine saw no need, in silent mode, or with repair requests turned
  // off.
  if (!session->FRepairNeeded || FSilentMode || FNoRequestAutoRepair) return;
  // Repairing and converting rewrite the file: a read-only open must leave it as it is.
  if (FReadOnly || session->FReadOnly) return;
  bool doRepair = false;
  TVZDiskDatabaseData* disk = session->GetDiskDatabaseData();
  TVZDiskPageManager* pages = disk != nullptr ? disk->GetPageManager() : nullptr;
  // A header version below 2.99, for example 2.5, is converted without asking. A version of 3.0,
  // or a missing page manager, goes to the handler or the yes/no question.
  if (pages != nullptr && pages->CopyDBHeader().Version < kFirstRepairableVersion) {
    CurrentInteraction().ShowInformation(
        "Database file has an old format and will now be converted to the current format. "
        "It is recommended to make a backup copy of the file first.");
    doRepair = true;
  } else if (FOnNeedRepair) {
    FOnNeedRepair(*this, doRepair);
  } else {
    doRepair = CurrentInteraction().AskYesNo(
        "Database file was not correctly closed last time. Do you want to repair it?");
  }
  if (!doRepair) return;
  // The session is freed before the rewrite and a fresh one is connected after it. Any failure
  // becomes error 20238, with the caller's session left empty.
  try {
    session.reset();
    const std::string log = RepairDatabase();
    if (!log.empty()) CurrentInteraction().ShowWarning(log);
    session = ConnectEngineSession();
  } catch (...) {
    RaiseRepairFailed();
  }
}

// A handler decides alone, even in silent mode, and any new password must be set by the handler
// itself. Without one, a typed password is stored for the retry and a cancelled prompt gives up.
bool TVZDatabase::AskForPassword(int attempt) {
  if (FOnPassword) {
    bool doContinue = false;
    FOnPassword(*this, doContinue);
    return doContinue;
  }
  if (FSilentMode) return false;
  std::optional<std::string> password = CurrentInteraction().AskPassword(attempt);
  if (!password) return false;
  FPassword = *password;
  return true;
}

void TVZDatabase::Close() {
  // FClosing stops re-entry from the notification or from closing datasets, and the scope guard
  // clears it even if a step throws.
  if (!GetConnected() || FClosing) return;
  FClosing = true;
  TScopeGuard endClosing([this] { FClosing = false; });
  if (LSession != nullptr) LSession->DBNotification(TVZDatabaseEvent::dbClose, *this);
  // Datasets close first, while their cursors still have the handle.
  CloseDataSets();
  ReleaseHandle();
}

void TVZDatabase::ReleaseHandle() {
  // The pointer and the count are cleared before disconnecting, so a disconnect that throws still
  // leaves the component closed.
  std::unique_ptr<TVZLocalSession> session = std::move(FOwnHandle);
  FHandle = nullptr;
  FRefCount = 0;
  if (session) session->SetConnected(false);
}

void TVZDatabase::CloseDataSets() {
  // A dataset usually removes itself while closing; if it did not, it is popped here so the loop
  // ends.
  while (!FDataSets.empty()) {
    TVZDataSet* last = FDataSets.back();
    last->Close();
    // A dataset that could not let go is dropped from the list all the same.
    if (!FDataSets.empty() && FDataSets.back() == last) FDataSets.pop_back();
  }
}

void TVZDatabase::CheckClosed() const {
  if (GetConnected()) DatabaseError("Cannot perform this operation on an open database");
}

void TVZDatabase::CheckConnected() const {
  if (!GetConnected()) DatabaseError("Cannot perform this operation on a closed database");
}

void TVZDatabase::SetDatabaseFileName(const std::string& databaseFileName) {
  if (databaseFileName == FDatabaseFileName) return;
  Close();
  FDatabaseFileName = databaseFileName;
}

void TVZDatabase::SetDatabaseName(const std::string& databaseName) {
  CheckClosed();
  if (databaseName != FDatabaseName) ValidateName(databaseName);
  FDatabaseName = databaseName;
}

void TVZDatabase::SetSessionName(const std::string& sessionName) {
  CheckClosed();
  FSessionName = sessionName;
  // An unknown session name is only stored, and the next Open resolves it.
  if (Sessions().FindSession(sessionName) != nullptr) AttachToSession();
}

void TVZDatabase::SetKeepConnection(bool keepConnection) {
  FKeepConnection = keepConnection;
  // Turning it off closes the database at once when the reference count is zero.
  if (!keepConnection && FRefCount == 0) Close();
}

void TVZDatabase::ValidateName(const std::string& name) {
  if (name.empty() || LSession == nullptr) return;
  TSessionGuard guard(Sessions().GetSessionLock());
  for (int32_t i = 0; i < LSession->GetDatabaseCount(); ++i) {
    TVZDatabase& other = LSession->GetDatabase(i);
    if (&other == this || !EqualsIgnoreAsciiCase(other.FDatabaseName, name)) continue;
    // Two databases that both share handles may have the same name; that is how Open finds the
    // partner.
    if (other.FHandleShared && FHandleShared) continue;
    // An unused temporary database with the name is freed instead of failing, and the check ends
    // there.
    if (other.FTemporary && other.FRefCount == 0 && LSession->FreeTemporaryDatabase(other)) return;
    DatabaseError(FormatMessage("Duplicate database name '%s'", name));
  }
}

void TVZDatabase::CreateDatabase() {
  CheckClosed();
  std::unique_ptr<TVZLocalSession> session = NewEngineSession();
  session->CreateDatabase();
}

void TVZDatabase::DeleteDatabase() {
  CheckClosed();
  // A failed remove is an error only while the file still exists, so deleting a missing file
  // succeeds.
  if (std::remove(FDatabaseFileName.c_str()) != 0 && FileExists(FDatabaseFileName)) {
    DatabaseError(FormatMessage("Cannot delete database file '%s'", FDatabaseFileName));
  }
}

std::vector<std::string> TVZDatabase::GetTablesList() {
  std::vector<std::string> names;
  // When closed, a temporary unconnected engine session answers and is freed at the end of the
  // statement.
  if (GetConnected()) {
    FHandle->GetTablesList(names);
  } else {
    NewEngineSession()->GetTablesList(names);
  }
  // Engine names come in the system code page and are returned as UTF-8.
  for (std::string& name : names) name = Utf16ToUtf8(AnsiToUnicode(name));
  return names;
}

bool TVZDatabase::TableExists(const std::string& tableName) {
  const std::string name = UnicodeToAnsi(Utf8ToUtf16(tableName));
  if (GetConnected()) return FHandle->TableExists(name);
  return NewEngineSession()->TableExists(name);
}

void TVZDatabase::StartTransaction() {
  CheckConnected();
  if (FHandle->FInTransaction) DatabaseError("Database is already within a transaction");
  FHandle->StartTransaction();
}

void TVZDatabase::Commit(bool doFlushBuffers) {
  CheckConnected();
  FHandle->Commit(doFlushBuffers);
}

void TVZDatabase::Rollback() {
  CheckConnected();
  FHandle->Rollback();
}

bool TVZDatabase::GetInTransaction() const { return GetConnected() && FHandle->FInTransaction; }

void TVZDatabase::FlushBuffers() {
  CheckConnected();
  FHandle->FlushBuffers();
}

void TVZDatabase::AddDataSet(TVZDataSet& dataSet) {
  if (std::find(FDataSets.begin(), FDataSets.end(), &dataSet) == FDataSets.end()) {
    FDataSets.push_back(&dataSet);
  }
}

void TVZDatabase::RemoveDataSet(TVZDataSet& dataSet) { std::erase(FDataSets, &dataSet); }

}  // namespace vz
