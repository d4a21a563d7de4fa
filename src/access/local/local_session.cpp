#include "access/local/local_session.h"

#include <exception>

#include "platform/scope_guard.h"
#include "sql/expr/sql_default_values.h"
#include "storage/exception.h"
#include "tables/meta/meta_object_defs.h"

namespace vz {

// Column defaults that are SQL expressions are evaluated from the first table this process
// opens.
TVZLocalSession::TVZLocalSession(TVZDatabaseDataList& databases) : LDatabases(databases) {
  UseSqlDefaultValues();
}

TVZLocalSession::~TVZLocalSession() {
  try {
    SetConnected(false);
  } catch (...) {
    // A destructor cannot report; the database data was left either way.
  }
}

void TVZLocalSession::SetConnected(bool value) {
  if (value == GetConnected()) return;
  if (value) {
    Connect();
  } else {
    Disconnect();
  }
}

std::unique_ptr<TVZDiskDatabaseData> TVZLocalSession::NewDiskDatabaseData() const {
  auto database = std::make_unique<TVZDiskDatabaseData>(FDatabaseFileName);
  database->SetReadOnly(FReadOnly);
  database->SetMaxSessionCount(FMaxSessionCount > 0 ? FMaxSessionCount : kDefaultMaxSessionCount);
  database->SetPassword(FPassword);
  database->SetPageSize(FPageSize);
  database->SetPageCountInExtent(FPageCountInExtent);
  database->SetSessionName(FSessionName);
  return database;
}

void TVZLocalSession::Connect() {
  auto listLock = LDatabases.Lock();
  TVZDatabaseData* database =
      LDatabases.FindMatching(FDatabaseName, FDatabaseFileName, FSessionName, FMultiUser);
  if (database == nullptr) database = &LDatabases.Add(NewDiskDatabaseData());
  TScopeGuard releaseOnFailure([&] { LDatabases.ReleaseIfUnused(*database); });

  FConnection.Exclusive = FExclusive;
  FConnection.MultiUser = FMultiUser;
  FConnection.RepairNeeded = false;
  database->ConnectSession(FConnection);
  TScopeGuard disconnectOnFailure([&] {
    try {
      database->DisconnectSession(FConnection);
    } catch (const EVZException&) {
      // The connect's own error is the one to report.
    }
  });

  auto* disk = dynamic_cast<TVZDiskDatabaseData*>(database);
  if (disk != nullptr) {
    if (disk->GetEncrypted() && !disk->GetPassword().Password.empty() &&
        disk->GetPassword().Password != FPassword.Password) {
      throw EVZException(20298, "Database password is invalid.");
    }
    FPassword = disk->GetPassword();
    FPageSize = disk->GetPageSize();
    FPageCountInExtent = disk->GetPageCountInExtent();
    FMaxSessionCount = disk->GetMaxSessionCount();
  }
  // A connection asked for read-only stays read-only even when an earlier connection
  // opened the file for writing: callers that only look rely on never changing it.
  FReadOnly = FReadOnly || database->GetReadOnly();
  FSessionID = FConnection.SessionID;
  FMultiUser = FConnection.MultiUser;
  FRepairNeeded = FConnection.RepairNeeded;
  FInTransaction = false;
  FDatabaseData = database;
  disconnectOnFailure.Dismiss();
  releaseOnFailure.Dismiss();
}

void TVZLocalSession::Disconnect() {
  auto listLock = LDatabases.Lock();
  TVZDatabaseData* database = FDatabaseData;
  FDatabaseData = nullptr;
  // The session leaves in any case; the first failure on the way is reported afterwards.
  std::exception_ptr failure;
  // What an unfinished transaction changed must not stay behind for the next session.
  if (FInTransaction) {
    try {
      database->Rollback(FConnection.SessionID);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  FInTransaction = false;
  try {
    database->DisconnectSession(FConnection);
  } catch (...) {
    if (failure == nullptr) failure = std::current_exception();
  }
  FSessionID = -1;
  LDatabases.ReleaseIfUnused(*database);
  if (failure != nullptr) std::rethrow_exception(failure);
}

TVZDiskDatabaseData* TVZLocalSession::GetDiskDatabaseData() const {
  return dynamic_cast<TVZDiskDatabaseData*>(FDatabaseData);
}

void TVZLocalSession::CreateDatabase() {
  auto listLock = LDatabases.Lock();
  if (LDatabases.FindMatching(FDatabaseName, FDatabaseFileName, FSessionName, FMultiUser) !=
      nullptr) {
    throw EVZException(20092, "Cannot create database. Database is already open");
  }
  NewDiskDatabaseData()->CreateDatabase();
}

template <typename TAction>
void TVZLocalSession::WithDatabaseData(TAction action) {
  auto listLock = LDatabases.Lock();
  if (GetConnected()) {
    action(*FDatabaseData);
    return;
  }
  SetConnected(true);
  try {
    action(*FDatabaseData);
  } catch (...) {
    try {
      SetConnected(false);
    } catch (const EVZException&) {
      // The action's error is the one to report.
    }
    throw;
  }
  SetConnected(false);
}

void TVZLocalSession::GetTablesList(std::vector<std::string>& list) {
  WithDatabaseData([&](TVZDatabaseData& database) { database.GetTablesList(list); });
}

bool TVZLocalSession::TableExists(const std::string& tableName) {
  std::vector<std::string> list;
  GetTablesList(list);
  for (const std::string& name : list) {
    if (SameObjectName(name, tableName)) return true;
  }
  return false;
}

void TVZLocalSession::Commit(bool doFlushBuffers) {
  if (!FInTransaction || !GetConnected()) {
    throw EVZException(20229, "Database is not within a transaction. Cannot perform operation");
  }
  // A commit that fails keeps the transaction open: its changes are still there to be
  // committed again or rolled back.
  FDatabaseData->Commit(FSessionID, doFlushBuffers);
  FInTransaction = false;
}

void TVZLocalSession::Rollback() {
  if (!FInTransaction || !GetConnected()) {
    throw EVZException(20229, "Database is not within a transaction. Cannot perform operation");
  }
  TScopeGuard leaveTransaction([this] { FInTransaction = false; });
  FDatabaseData->Rollback(FSessionID);
}

void TVZLocalSession::FlushBuffers() {
  if (GetConnected()) FDatabaseData->FlushBuffers();
}

}  // namespace vz
