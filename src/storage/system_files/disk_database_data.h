// One open database file, shared by every session of this process that uses it: the page
// manager, the system files (directory, active sessions, table list) and the table lock
// manager. The first ConnectSession opens the file and loads the system files; the last
// DisconnectSession frees them and closes the file. Every operation runs under FCSect.
//
//   CreateDatabase -> (closed) -> ConnectSession (opens) -> ... -> DisconnectSession (last
//   session: rolls back, closes)
//
// Single-user: the process claims every session slot; when another process holds one, the
// claim fails and the database is read-only for this process. Each single-user session of
// the process has an id of its own (the lowest free one), so that its uncommitted pages,
// its commit and its rollback are its own. Multi-user sessions take a free slot each, which
// is their session id.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/disk_page_manager.h"
#include "storage/system_files/active_sessions_file.h"
#include "storage/system_files/database_data.h"
#include "storage/system_files/database_table_lock_manager.h"
#include "storage/system_files/system_directory.h"
#include "storage/system_files/table_data_factory.h"
#include "storage/system_files/table_list_file.h"

namespace vz {

inline constexpr int32_t kDefaultMaxSessionCount = 500;
inline constexpr uint16_t kDefaultPageSize = 4096;
inline constexpr uint16_t kDefaultPageCountInExtent = 8;

class TVZDiskDatabaseData : public TVZDatabaseData {
 public:
  explicit TVZDiskDatabaseData(std::string databaseName,
                               TOSFileOpener& opener = DefaultFileOpener());
  ~TVZDiskDatabaseData() override;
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
  void CreateDatabase() override;
  void ConnectSession(TVZSessionConnection& session) override;
  void DisconnectSession(TVZSessionConnection& session) override;

  void GetTablesList(std::vector<std::string>& list) override;
  void AddTable(int32_t tableID, const std::string& tableName, int32_t metadataFilePageNo,
                int32_t mostUpdatedFilePageNo, int32_t locksFilePageNo);
  TVZTableListItem OpenTable(const std::string& tableName);
  void RemoveTable(const std::string& tableName);
  void RenameTable(const std::string& tableName, const std::string& newTableName);
  bool TableExists(const std::string& tableName);
  int32_t GetDBFileConnectionsCount();

  // The shared table-data objects (see database_data.h); 10459 while no session is
  // connected.
  std::unique_ptr<TVZBaseTableData> CreateTableData(const std::string& tableName,
                                                    TVZTableDataFactory& factory) override;

  // The tables lock between processes, held while the list of tables is read or changed.
  // Nested holds of this process count (hold Lock() across them): the byte is taken by the
  // first and released by the last.
  void LockTables();
  void UnlockTables();
  // Multi-user: upgrades the session's table locks first (20233 when that fails) and keeps
  // shared ones afterwards.
  void Commit(int32_t sessionID, bool doFlushBuffers) override;
  // Drops the session's changes, then every table data's Rollback for it.
  void Rollback(int32_t sessionID) override;
  void FlushBuffers() override;
  int32_t GetNewObjectId() override;
  void TruncateDatabase();

  bool GetEncrypted();
  const TVZPassword& GetPassword() const { return FPassword; }
  int32_t GetMaxSessionCount() const { return FMaxSessionCount; }
  int32_t GetPageSize() const { return FPageSize; }
  int32_t GetPageCountInExtent() const { return FPageCountInExtent; }
  // Present while a session is connected.
  TVZDiskPageManager* GetPageManager() { return FPageManager.get(); }
  TVZPageManager* GetBasePageManager() override;
  TVZSystemDirectory* GetSystemDirectory() { return FSystemDir.get(); }
  TVZTableListFile* GetTableListFile() { return FTableListFile.get(); }
  TVZActiveSessionsFile* GetActiveSessionsFile() { return FActiveSessionsFile.get(); }
  TVZDatabaseTableLockManager* GetTableLockManager() { return FTableLockManager.get(); }

 private:
  std::unique_ptr<TVZDiskPageManager> NewPageManager();
  // 10459 while no session is connected.
  TVZDiskPageManager& RequirePageManager();
  void OpenForFirstSession(TVZSessionConnection& session);
  // 20094 when every id below the file's session count is taken.
  int32_t FreeSingleUserSessionID() const;
  void FreeSystemFiles();
  TVZTableListFile& RequireTableList(int32_t errorCode);
  // Multi-user: reads the list again, under the tables lock, before a lookup by name.
  void ReloadTableList();
  // Under the tables lock: reads the list, runs `change` on it and writes it back.
  template <typename TChange>
  void ChangeTableList(int32_t errorCode, TChange change);
  void UnlockTablesNoThrow() noexcept;

  TOSFileOpener& LOpener;
  std::unique_ptr<TVZDiskPageManager> FPageManager;
  std::unique_ptr<TVZSystemDirectory> FSystemDir;
  std::unique_ptr<TVZActiveSessionsFile> FActiveSessionsFile;
  std::unique_ptr<TVZTableListFile> FTableListFile;
  TVZPassword FPassword;
  int32_t FMaxSessionCount = kDefaultMaxSessionCount;
  int32_t FPageSize = kDefaultPageSize;
  int32_t FPageCountInExtent = kDefaultPageCountInExtent;
  std::unique_ptr<TVZDatabaseTableLockManager> FTableLockManager;
  bool FSingleUserConnected = false;
  int32_t FTablesLockCount = 0;
};

}  // namespace vz
