/*
 * Keeps the process-wide list of sessions and each session's databases behind two locks. The
 * list's plain mutex covers only its vector of sessions. The recursive session lock covers
 * activation, renaming, and database lookup, opening and closing. Activating a session gives it an
 * engine handle and makes that handle the list's current one. Deactivating frees its temporary
 * databases, closes the rest newest first, and hands currency back to the default session when it
 * held it. OpenDatabase and CloseDatabase pair up as a use count, creating session-owned temporary
 * databases on demand and freeing them when nobody needs them.
 */
#include "access/components/session.h"

#include <algorithm>

#include "access/components/database.h"
#include "access/local/database_data_list.h"
#include "platform/ascii_text.h"
#include "platform/scope_guard.h"
#include "storage/exception.h"

namespace vz {
namespace {

using TSessionGuard = std::lock_guard<std::recursive_mutex>;

// Names compare ignoring ASCII case, so "Main" and "MAIN" are the same session or database.
bool SameName(const std::string& left, const std::string& right) {
  return EqualsIgnoreAsciiCase(left, right);
}

}  // namespace

// ---- TVZSession ----

TVZSession::TVZSession(TVZComponent* owner) : TVZComponent(owner), LList(Sessions()) {
  // Sessions() has already registered the default session by now, so this one becomes default only
  // if the list had become empty.
  LList.Add(*this);
}

// Called from CreateDefaultSession; the name is assigned directly, skipping SetSessionName's
// active and duplicate checks.
TVZSession::TVZSession(TDefaultTag, TVZSessionList& list) : LList(list) {
  FSessionName = "Default";
  LList.Add(*this);
}

TVZSession::~TVZSession() {
  // Closing is best effort when the session goes away.
  RunQuietly([this] { Deactivate(); });
  // FDatabases holds raw pointers to databases the session does not own, so they are detached, not
  // destroyed.
  for (TVZDatabase* database : FDatabases) database->DetachFromSession();
  FDatabases.clear();
  LList.Remove(*this);
}

// The whole switch runs under the session lock; nothing happens when the state already matches.
void TVZSession::SetActive(bool active) {
  TSessionGuard guard(LList.GetSessionLock());
  if (active == GetActive()) return;
  if (active) {
    Activate();
  } else {
    Deactivate();
  }
}

void TVZSession::Activate() {
  // The startup handler runs before the name check, so it can still name the session.
  if (FOnStartup) FOnStartup(*this);
  if (FSessionName.empty()) DatabaseError("Session name missing");
  TVZSessionList& list = LList;
  // Activates the default first, recursively under the same lock, so the shared manager exists
  // before this session takes a handle.
  if (!FDefault) list.GetDefaultSession().SetActive(true);
  if (FDefault) {
    if (!list.FEngineSessionManager) {
      list.FEngineSessionManager = std::make_unique<TVZSessionComponentManager>();
    }
    // The default shares the list-owned manager, created once and reused; every other session gets
    // a fresh one, so handles tell sessions apart.
    FHandle = list.FEngineSessionManager.get();
  } else {
    FOwnHandle = std::make_unique<TVZSessionComponentManager>();
    FHandle = FOwnHandle.get();
  }
  // The session activated last becomes the current one.
  list.LCurrentHandle = FHandle;
}

void TVZSession::Deactivate() {
  if (!GetActive()) return;
  FTemporaryDatabases.clear();  // their destructors leave this session
  // Closed in reverse order of registration, newest first.
  for (auto it = FDatabases.rbegin(); it != FDatabases.rend(); ++it) (*it)->Close();
  TVZSessionList& list = LList;
  // Taken before FHandle is cleared, because afterwards the comparison can no longer tell.
  const bool wasCurrent = list.LCurrentHandle == FHandle;
  FHandle = nullptr;
  if (FDefault) {
    // Deactivating the default drops the shared manager and clears the current handle even when
    // another session was current; GetEngineSessionManager then raises 20007.
    list.FEngineSessionManager.reset();
    list.LCurrentHandle = nullptr;
  } else {
    FOwnHandle.reset();
    // The default's handle is null when the default is inactive, leaving no current session.
    if (wasCurrent) list.LCurrentHandle = list.GetDefaultSession().FHandle;
  }
}

void TVZSession::SetSessionName(const std::string& sessionName) {
  TSessionGuard guard(LList.GetSessionLock());
  if (GetActive()) DatabaseError("Cannot perform this operation on an active session");
  // An empty name skips the duplicate check, since FindSession("") would answer the default.
  // Renaming a session to its own name, in any letter case, is allowed.
  const TVZSession* other = sessionName.empty() ? nullptr : LList.FindSession(sessionName);
  if (other != nullptr && other != this) {
    DatabaseError(FormatMessage("Duplicate session name '%s'", sessionName));
  }
  FSessionName = sessionName;
}

// Locks by hand because the lock stays held after return, until UnlockSession. A failed activation
// releases it before rethrowing, so the caller unlocks only after success.
void TVZSession::LockSession() {
  std::recursive_mutex& lock = LList.GetSessionLock();
  lock.lock();
  try {
    SetActive(true);
  } catch (...) {
    lock.unlock();
    throw;
  }
}

// Pairs with one successful LockSession on the same thread; the recursive mutex counts nested
// locks.
void TVZSession::UnlockSession() { LList.GetSessionLock().unlock(); }

TVZDatabase* TVZSession::FindDatabase(const std::string& databaseName) const {
  TSessionGuard guard(LList.GetSessionLock());
  for (TVZDatabase* database : FDatabases) {
    if (SameName(database->GetDatabaseName(), databaseName)) return database;
  }
  return nullptr;
}

std::vector<std::string> TVZSession::GetDatabaseNames() const {
  TSessionGuard guard(LList.GetSessionLock());
  std::vector<std::string> names;
  for (const TVZDatabase* database : FDatabases) names.push_back(database->GetDatabaseName());
  // Sorted by byte order, so case matters here although lookup ignores it.
  std::sort(names.begin(), names.end());
  return names;
}

// Closes in every outcome, so a temporary database made just for the listing is freed again.
std::vector<std::string> TVZSession::GetTableNames(const std::string& databaseName) {
  TVZDatabase& database = OpenDatabase(databaseName);
  std::vector<std::string> names;
  try {
    names = database.GetTablesList();
  } catch (...) {
    CloseDatabase(database);
    throw;
  }
  CloseDatabase(database);
  return names;
}

TVZDatabase& TVZSession::OpenDatabase(const std::string& databaseName, TVZComponent* owner) {
  TSessionGuard guard(LList.GetSessionLock());
  SetActive(true);
  TVZDatabase* found = nullptr;
  // Preference order: a database of this owner that shares handles and has the name; then any
  // database of the name; then a new temporary one. A null owner skips the first pass.
  for (TVZDatabase* database : FDatabases) {
    if (owner != nullptr && database->GetOwner() == owner && database->GetHandleShared() &&
        SameName(database->GetDatabaseName(), databaseName)) {
      found = database;
      break;
    }
  }
  if (found == nullptr) found = FindDatabase(databaseName);
  bool created = false;
  if (found == nullptr) {
    // The temporary database copies the session's name and keep-connection setting, and the
    // session owns it until CloseDatabase or DropConnections frees it.
    auto temporary = std::make_unique<TVZDatabase>();
    temporary->SetSessionName(FSessionName);
    temporary->SetDatabaseName(databaseName);
    temporary->SetKeepConnection(FKeepConnections);
    temporary->MarkTemporary();
    temporary->SetSilentMode(true);
    found = temporary.get();
    FTemporaryDatabases.push_back(std::move(temporary));
    created = true;
  }
  try {
    found->Open();
  } catch (...) {
    // Only a database made by this call is freed on failure; an existing one stays as it was.
    if (created) FreeTemporaryDatabase(*found);
    throw;
  }
  // The use is counted only after a successful Open, so each returned reference needs exactly one
  // CloseDatabase.
  found->AddRef();
  return *found;
}

void TVZSession::CloseDatabase(TVZDatabase& database) {
  TSessionGuard guard(LList.GetSessionLock());
  database.Release();
  // Example: two OpenDatabase calls then one CloseDatabase leave the count at 1 and the database
  // open.
  if (database.GetRefCount() != 0 || database.GetKeepConnection() || database.IsClosing()) return;
  if (database.IsTemporary()) {
    FreeTemporaryDatabase(database);
  } else {
    database.Close();
  }
}

void TVZSession::DropConnections() {
  TSessionGuard guard(LList.GetSessionLock());
  // Walks backwards because freeing erases from the vector; a forward index would skip the element
  // after each erase.
  for (size_t i = FTemporaryDatabases.size(); i-- > 0;) {
    if (FTemporaryDatabases[i]->GetDataSetCount() == 0)
      FreeTemporaryDatabase(*FTemporaryDatabases[i]);
  }
  for (TVZDatabase* database : FDatabases) {
    // Closed without checking KeepConnection, and still registered afterwards.
    if (database->GetDataSetCount() == 0) database->Close();
  }
}

bool TVZSession::FreeTemporaryDatabase(TVZDatabase& database) {
  for (auto it = FTemporaryDatabases.begin(); it != FTemporaryDatabases.end(); ++it) {
    if (it->get() == &database) {
      // Moved out before erasing, so the database is destroyed at the end of this scope, after it
      // has left the vector.
      std::unique_ptr<TVZDatabase> freed = std::move(*it);
      FTemporaryDatabases.erase(it);
      return true;
    }
  }
  return false;
}

void TVZSession::AddDatabase(TVZDatabase& database) {
  TSessionGuard guard(LList.GetSessionLock());
  FDatabases.push_back(&database);
  // The OnDBNotify handler runs while the session lock is held.
  DBNotification(TVZDatabaseEvent::dbAdd, database);
}

void TVZSession::RemoveDatabase(TVZDatabase& database) {
  TSessionGuard guard(LList.GetSessionLock());
  const auto it = std::find(FDatabases.begin(), FDatabases.end(), &database);
  // A database that is not registered is ignored and sends no dbRemove.
  if (it == FDatabases.end()) return;
  FDatabases.erase(it);
  DBNotification(TVZDatabaseEvent::dbRemove, database);
}

void TVZSession::DBNotification(TVZDatabaseEvent event, TVZDatabase& database) {
  if (FOnDBNotify) FOnDBNotify(event, database);
}

// ---- TVZSessionList ----

TVZSessionList::TVZSessionList() = default;

TVZSessionList::~TVZSessionList() {
  // Opened sessions go before the default, because a non-default session's deactivation may read
  // the default's handle.
  FOpenedSessions.clear();
  FOwnDefault.reset();
}

void TVZSessionList::CreateDefaultSession() {
  FOwnDefault = std::unique_ptr<TVZSession>(new TVZSession(TVZSession::TDefaultTag{}, *this));
}

void TVZSessionList::Add(TVZSession& session) {
  std::lock_guard<std::mutex> guard(FListLock);
  // The first session registered becomes the default; Add takes only the list mutex, not the
  // session lock.
  if (FSessions.empty()) {
    session.FDefault = true;
    LDefault = &session;
  }
  FSessions.push_back(&session);
}

void TVZSessionList::Remove(TVZSession& session) {
  std::lock_guard<std::mutex> guard(FListLock);
  std::erase(FSessions, &session);
  // After the default leaves, FindSession("") answers nullptr.
  if (LDefault == &session) LDefault = nullptr;
}

TVZSession* TVZSessionList::FindSession(const std::string& sessionName) const {
  if (sessionName.empty()) return LDefault;
  std::lock_guard<std::mutex> guard(FListLock);
  for (TVZSession* session : FSessions) {
    if (SameName(session->GetSessionName(), sessionName)) return session;
  }
  return nullptr;
}

TVZSession& TVZSessionList::GetSessionByName(const std::string& sessionName) const {
  TVZSession* session = FindSession(sessionName);
  if (session == nullptr) throw EVZException(20002, "Invalid session name '%s'", {sessionName});
  return *session;
}

TVZSession& TVZSessionList::OpenSession(const std::string& sessionName) {
  // The session lock keeps the find and the create together. A new session is owned by
  // FOpenedSessions and registers itself through its constructor.
  TSessionGuard guard(FSessionLock);
  TVZSession* session = FindSession(sessionName);
  if (session == nullptr) {
    auto created = std::make_unique<TVZSession>();
    created->SetSessionName(sessionName);
    session = created.get();
    FOpenedSessions.push_back(std::move(created));
  }
  session->SetActive(true);
  return *session;
}

std::vector<std::string> TVZSessionList::GetSessionNames() const {
  std::lock_guard<std::mutex> guard(FListLock);
  std::vector<std::string> names;
  for (const TVZSession* session : FSessions) names.push_back(session->GetSessionName());
  return names;
}

int32_t TVZSessionList::GetCount() const {
  std::lock_guard<std::mutex> guard(FListLock);
  return static_cast<int32_t>(FSessions.size());
}

TVZSession& TVZSessionList::GetSession(int32_t index) const {
  std::lock_guard<std::mutex> guard(FListLock);
  // at() raises std::out_of_range for an index outside 0 to GetCount()-1.
  return *FSessions.at(index);
}

TVZSession* TVZSessionList::GetCurrentSession() const {
  std::lock_guard<std::mutex> guard(FListLock);
  for (TVZSession* session : FSessions) {
    // The null check keeps inactive sessions, whose handles are null, from matching a null current
    // handle.
    if (session->GetHandle() != nullptr && session->GetHandle() == LCurrentHandle) return session;
  }
  return nullptr;
}

TVZSessionComponentManager& TVZSessionList::GetEngineSessionManager() const {
  if (!FEngineSessionManager) throw EVZException(20007, "Database Engine is not initialized");
  return *FEngineSessionManager;
}

TVZSessionList& Sessions() {
  // Initialised once, thread-safely, as a function-local static; later calls only return the
  // cached pointer.
  static TVZSessionList* const list = [] {
    // The database-data list comes first so that it goes last: sessions still connected
    // at exit disconnect from it.
    TVZDatabaseDataList::Instance();
    static TVZSessionList instance;
    // Made here, so the default is registered before any other session, whose constructor itself
    // calls Sessions().
    instance.CreateDefaultSession();
    return &instance;
  }();
  return *list;
}

TVZSession& Session() { return Sessions().GetDefaultSession(); }

}  // namespace vz
