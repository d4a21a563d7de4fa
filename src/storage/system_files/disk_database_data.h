// One open database file, shared by every session of this process that uses it: the page
// manager, the system files (directory, active sessions, table list) and the table lock
// manager. The first ConnectSession opens the file and loads the system files; the last
// DisconnectSession frees them and closes the file. Every operation runs under FCSect.
//
//   CreateDatabase -> (closed) -> ConnectSession (opens) -> ... -> DisconnectSession (last
//   session: rolls back, closes)
//
// Single-user sessions have id 0 and the process claims every session slot; when another
// process holds one, the claim fails and the database is read-only for this process.
// Multi-user sessions take a free slot each, which is their session id.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/disk_page_manager.h"
#include "storage/system_files/active_sessions_file.h"
#include "storage/system_files/database_table_lock_manager.h"
#include "storage/system_files/system_directory.h"
#include "storage/system_files/table_data_factory.h"
#include "storage/system_files/table_list_file.h"

namespace vz {

// What the storage needs to know of an engine session, and what it tells back.
struct TVZSessionConnection {
  int32_t SessionID = -1;
  bool Exclusive = false;
  bool MultiUser = false;
  bool RepairNeeded = false;  // set by ConnectSession
};

inline constexpr int32_t kDefaultMaxSessionCount = 500;
inline constexpr uint16_t kDefaultPageSize = 4096;
inline constexpr uint16_t kDefaultPageCountInExtent = 8;

class TVZDiskDatabaseData {
 public:
  explicit TVZDiskDatabaseData(std::string databaseName,
                               TOSFileOpener& opener = DefaultFileOpener());
  ~TVZDiskDatabaseData();
  TVZDiskDatabaseData(const TVZDiskDatabaseData&) = delete;
  TVZDiskDatabaseData& operator=(const TVZDiskDatabaseData&) = delete;

  // Settings taken by CreateDatabase and the first ConnectSession.
  void SetPassword(const TVZPassword& password) { FPassword = password; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  void SetMaxSessionCount(int32_t value) { FMaxSessionCount = value; }
  void SetPageSize(int32_t value) { FPageSize = value; }
  void SetPageCountInExtent(int32_t value) { FPageCountInExtent = value; }
  // The waits of the file locks and of the commit's table-lock upgrades (tests shorten
  // them; the engine's are 4500 x 20 ms and 100 x 900 ms).
  void SetLockRetry(int tryCount, int delayMS);

  // Creates the file with its system files; leaves it closed.
  void CreateDatabase();
  void ConnectSession(TVZSessionConnection& session);
  void DisconnectSession(TVZSessionConnection& session);
  bool HasSessions();

  void GetTablesList(std::vector<std::string>& list);
  void AddTable(int32_t tableID, const std::string& tableName, int32_t metadataFilePageNo,
                int32_t mostUpdatedFilePageNo, int32_t locksFilePageNo);
  TVZTableListItem OpenTable(const std::string& tableName);
  void RemoveTable(const std::string& tableName);
  void RenameTable(const std::string& tableName, const std::string& newTableName);
  bool TableExists(const std::string& tableName);
  int32_t GetDBFileConnectionsCount();

  // The shared table-data objects (see table_data_factory.h). Hold Lock() across a find
  // and the open that follows, and across a close and ReleaseTableData, so that no other
  // thread frees or creates the object in between.
  [[nodiscard]] std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock(FCSect); }
  // The object of the table named `tableName` (ignoring ASCII case), made by `factory`
  // when there is none; 10459 while no session is connected.
  TVZBaseTableData& FindOrCreateTableData(const std::string& tableName,
                                          TVZTableDataFactory& factory);
  // Null when the table has no object.
  TVZBaseTableData* FindTableData(const std::string& tableName);
  // Frees the object once no cursor uses it; an object in use, or not this database's,
  // stays as it is.
  void ReleaseTableData(TVZBaseTableData& tableData);

  void LockTables();
  void UnlockTables();
  // Multi-user: upgrades the session's table locks first (20233 when that fails) and keeps
  // shared ones afterwards.
  void Commit(int32_t sessionID, bool doFlushBuffers);
  void Rollback(int32_t sessionID);
  void FlushBuffers();
  int32_t GetNewObjectId();
  void TruncateDatabase();

  bool GetEncrypted();
  const TVZPassword& GetPassword() const { return FPassword; }
  bool GetReadOnly() const { return FReadOnly; }
  bool GetMultiUser() const { return FMultiUser; }
  int32_t GetMaxSessionCount() const { return FMaxSessionCount; }
  int32_t GetPageSize() const { return FPageSize; }
  int32_t GetPageCountInExtent() const { return FPageCountInExtent; }
  const std::string& GetDatabaseName() const { return FDatabaseName; }
  // Present while a session is connected.
  TVZDiskPageManager* GetPageManager() { return FPageManager.get(); }
  TVZSystemDirectory* GetSystemDirectory() { return FSystemDir.get(); }
  TVZTableListFile* GetTableListFile() { return FTableListFile.get(); }
  TVZActiveSessionsFile* GetActiveSessionsFile() { return FActiveSessionsFile.get(); }
  TVZDatabaseTableLockManager* GetTableLockManager() { return FTableLockManager.get(); }

 private:
  std::unique_ptr<TVZDiskPageManager> NewPageManager();
  // 10459 while no session is connected.
  TVZDiskPageManager& RequirePageManager();
  void OpenForFirstSession(TVZSessionConnection& session);
  void FreeSystemFiles();
  TVZTableListFile& RequireTableList(int32_t errorCode);
  void SaveTableList();

  std::recursive_mutex FCSect;
  std::vector<TVZSessionConnection*> FSessionList;
  std::vector<std::unique_ptr<TVZBaseTableData>> FTableDataList;
  std::string FDatabaseName;
  TOSFileOpener& LOpener;
  std::unique_ptr<TVZDiskPageManager> FPageManager;
  bool FReadOnly = false;
  bool FMultiUser = false;
  int FLockTryCount;
  int FLockDelayMS;
  std::unique_ptr<TVZSystemDirectory> FSystemDir;
  std::unique_ptr<TVZActiveSessionsFile> FActiveSessionsFile;
  std::unique_ptr<TVZTableListFile> FTableListFile;
  TVZPassword FPassword;
  int32_t FMaxSessionCount = kDefaultMaxSessionCount;
  int32_t FPageSize = kDefaultPageSize;
  int32_t FPageCountInExtent = kDefaultPageCountInExtent;
  std::unique_ptr<TVZDatabaseTableLockManager> FTableLockManager;
  bool FSingleUserConnected = false;
};

}  // namespace vz
