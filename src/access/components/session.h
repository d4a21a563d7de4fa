// Sessions: named groups of database connections, and the process-wide list of them.
//
// The list and the session named "Default" exist from the first use of Sessions() until
// the process ends. One process-wide recursive lock (the session lock) serialises looking
// up and registering databases, activating and deactivating sessions and the whole of
// opening a database; it is the outermost lock of the engine.
//
// A session's engine handle (a TVZSessionComponentManager) only tells sessions apart: the
// default session uses one process-wide manager, every other session its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "access/components/component.h"

namespace vz {

class TVZDatabase;
class TVZSession;
class TVZSessionList;

enum class TVZDatabaseEvent : uint8_t { dbOpen, dbClose, dbAdd, dbRemove };
using TVZDatabaseNotifyEvent = std::function<void(TVZDatabaseEvent event, TVZDatabase& database)>;

class TVZSessionComponentManager {
 public:
  TVZSessionComponentManager() = default;
  TVZSessionComponentManager(const TVZSessionComponentManager&) = delete;
  TVZSessionComponentManager& operator=(const TVZSessionComponentManager&) = delete;
};

class TVZSession : public TVZComponent {
 public:
  // Registers the session with the process-wide list (the first one becomes the default).
  explicit TVZSession(TVZComponent* owner = nullptr);
  // Deactivates, closes the session's databases and leaves the list.
  ~TVZSession() override;

  bool GetActive() const { return FHandle != nullptr; }
  void SetActive(bool active);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }

  const std::string& GetSessionName() const { return FSessionName; }
  void SetSessionName(const std::string& sessionName);
  bool GetKeepConnections() const { return FKeepConnections; }
  void SetKeepConnections(bool keepConnections) { FKeepConnections = keepConnections; }
  bool IsDefault() const { return FDefault; }
  TVZSessionComponentManager* GetHandle() const { return FHandle; }

  void SetOnStartup(std::function<void(TVZSession&)> handler) { FOnStartup = std::move(handler); }
  void SetOnDBNotify(TVZDatabaseNotifyEvent handler) { FOnDBNotify = std::move(handler); }

  // Takes the session lock and makes sure the session is active.
  void LockSession();
  void UnlockSession();

  int32_t GetDatabaseCount() const { return static_cast<int32_t>(FDatabases.size()); }
  TVZDatabase& GetDatabase(int32_t index) const { return *FDatabases.at(index); }
  // The database of that name (ignoring case), or none.
  TVZDatabase* FindDatabase(const std::string& databaseName) const;
  // Names of the session's databases, sorted.
  std::vector<std::string> GetDatabaseNames() const;
  std::vector<std::string> GetTableNames(const std::string& databaseName);
  // How a dataset reaches its database: finds it (first among databases of the same
  // owner that share handles) or creates a temporary one, opens it and counts the use.
  TVZDatabase& OpenDatabase(const std::string& databaseName, TVZComponent* owner = nullptr);
  // Counts a use less; closes (or frees, when temporary) a database nobody needs.
  void CloseDatabase(TVZDatabase& database);
  // Closes every database that no dataset uses.
  void DropConnections();

  // Registration, used by TVZDatabase.
  void AddDatabase(TVZDatabase& database);
  void RemoveDatabase(TVZDatabase& database);
  void DBNotification(TVZDatabaseEvent event, TVZDatabase& database);
  // Frees a temporary database of this session; false when it is none of them.
  bool FreeTemporaryDatabase(TVZDatabase& database);

  struct TDefaultTag {};

 private:
  friend class TVZSessionList;
  // The default session "Default", made by the list itself.
  TVZSession(TDefaultTag, TVZSessionList& list);
  void Activate();
  void Deactivate();

  TVZSessionList& LList;

  TVZSessionComponentManager* FHandle = nullptr;
  std::unique_ptr<TVZSessionComponentManager> FOwnHandle;
  std::vector<TVZDatabase*> FDatabases;
  std::vector<std::unique_ptr<TVZDatabase>> FTemporaryDatabases;
  bool FKeepConnections = true;
  bool FDefault = false;
  std::string FSessionName;
  TVZDatabaseNotifyEvent FOnDBNotify;
  std::function<void(TVZSession&)> FOnStartup;
};

class TVZSessionList {
 public:
  TVZSessionList();
  ~TVZSessionList();
  TVZSessionList(const TVZSessionList&) = delete;
  TVZSessionList& operator=(const TVZSessionList&) = delete;

  // An empty name gives the default session; otherwise the first session whose name equals
  // it ignoring ASCII case, or none.
  TVZSession* FindSession(const std::string& sessionName) const;
  // As FindSession; a miss raises 20002 "Invalid session name '%s'".
  TVZSession& GetSessionByName(const std::string& sessionName) const;
  // Finds the session or creates one of that name; then activates it.
  TVZSession& OpenSession(const std::string& sessionName);
  std::vector<std::string> GetSessionNames() const;
  int32_t GetCount() const;
  TVZSession& GetSession(int32_t index) const;
  TVZSession& GetDefaultSession() const { return *LDefault; }
  // The session whose engine handle is the current one.
  TVZSession* GetCurrentSession() const;

  // The process-wide manager of the default session; 20007 "Database Engine is not
  // initialized" before the default session was first activated.
  TVZSessionComponentManager& GetEngineSessionManager() const;

  std::recursive_mutex& GetSessionLock() const { return FSessionLock; }

 private:
  friend class TVZSession;
  friend TVZSessionList& Sessions();
  void CreateDefaultSession();
  void Add(TVZSession& session);
  void Remove(TVZSession& session);

  mutable std::recursive_mutex FSessionLock;
  mutable std::mutex FListLock;
  std::vector<TVZSession*> FSessions;
  TVZSession* LDefault = nullptr;
  TVZSessionComponentManager* LCurrentHandle = nullptr;
  std::unique_ptr<TVZSessionComponentManager> FEngineSessionManager;
  std::unique_ptr<TVZSession> FOwnDefault;
  std::vector<std::unique_ptr<TVZSession>> FOpenedSessions;  // made by OpenSession
};

// The process-wide session list, with the default session "Default".
TVZSessionList& Sessions();
// The default session.
TVZSession& Session();

}  // namespace vz
