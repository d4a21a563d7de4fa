// The shared state of one database per process, whatever keeps it: a database file
// (TVZDiskDatabaseData), the in-memory database "MEMORY" or the temporary database "TEMP"
// (both defined by the SQL engine's temporary tables). Engine sessions connect to it;
// cursors find the table-data object of their table through it.
//
// Where it lives: the storage layer may not link upward, so this base knows sessions only
// as TVZSessionConnection (what the storage needs of a session) and table-data objects
// only as TVZBaseTableData (table_data_factory.h). The tables layer's TVZTableData derives
// from TVZBaseTableData; a caller that knows the table data's kind casts it back. Objects
// are made through a TVZTableDataFactory, so the database data owns them without knowing
// their classes.
//
//   ConnectSession -> ... FindOrCreateTableData (under Lock) -> cursor opens the table
//   ... ReleaseTableData (under Lock, freed once no cursor uses it) -> DisconnectSession
//
// Lock order: the process's list of database-data objects, then Lock() of this object,
// then a table-data object's own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/system_files/table_data_factory.h"

namespace vz {

class TVZPageManager;

// What the storage needs to know of an engine session, and what it tells back.
struct TVZSessionConnection {
  int32_t SessionID = -1;
  bool Exclusive = false;
  bool MultiUser = false;
  bool RepairNeeded = false;  // set by ConnectSession
};

class TVZDatabaseData {
 public:
  explicit TVZDatabaseData(std::string databaseName);
  // Frees the table-data objects first: they may still reach the page manager.
  virtual ~TVZDatabaseData();
  TVZDatabaseData(const TVZDatabaseData&) = delete;
  TVZDatabaseData& operator=(const TVZDatabaseData&) = delete;

  virtual void ConnectSession(TVZSessionConnection& session) = 0;
  virtual void DisconnectSession(TVZSessionConnection& session) = 0;
  // True when no session is connected any more, so that the owner of the object may free
  // it; the built-in databases answer false and live as long as the process.
  virtual bool FreeIfNoSessionsConnected() { return !HasSessions(); }
  virtual void GetTablesList(std::vector<std::string>& list) = 0;
  virtual void CreateDatabase() = 0;
  // A new table-data object for `tableName` (the factory's by default).
  virtual std::unique_ptr<TVZBaseTableData> CreateTableData(const std::string& tableName,
                                                            TVZTableDataFactory& factory);
  // Null when the table has no object. Names compare ignoring ASCII case.
  virtual TVZBaseTableData* FindTableData(const std::string& tableName);
  // The object of the table, made by CreateTableData when there is none; raises what the
  // factory raises (an unknown table, a damaged definition), keeping nothing then.
  virtual TVZBaseTableData& FindOrCreateTableData(const std::string& tableName,
                                                  TVZTableDataFactory& factory);
  virtual int32_t GetNewObjectId() = 0;
  // Ends the session's transaction: its changes are written (Commit) or dropped
  // (Rollback; then every table-data object's Rollback runs for the session).
  virtual void Commit(int32_t sessionID, bool doFlushBuffers) = 0;
  virtual void Rollback(int32_t sessionID) = 0;
  virtual void FlushBuffers() = 0;

  // Hold Lock() across a find and the open that follows, and across a close and
  // ReleaseTableData, so that no other thread frees or creates the object in between.
  [[nodiscard]] std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock(FCSect); }
  // Frees the object once no cursor uses it; an object in use, or not this database's,
  // stays as it is.
  void ReleaseTableData(TVZBaseTableData& tableData);
  bool HasSessions();
  // Every table-data object's Rollback for the session (under Lock()).
  void RollbackTableData(int32_t sessionID);

  // The page manager the tables of this database live in; null while closed.
  virtual TVZPageManager* GetBasePageManager() = 0;
  const std::string& GetDatabaseName() const { return FDatabaseName; }
  bool GetReadOnly() const { return FReadOnly; }
  bool GetMultiUser() const { return FMultiUser; }
  int GetTryCount() const { return FTryCount; }
  int GetDelayMS() const { return FDelayMS; }
  const std::string& GetSessionName() const { return FSessionName; }
  void SetSessionName(const std::string& value) { FSessionName = value; }

 protected:
  // Frees every table-data object (before the storage under them goes).
  void ClearTableDataList() { FTableDataList.clear(); }

  std::recursive_mutex FCSect;
  std::vector<TVZSessionConnection*> FSessionList;
  std::vector<std::unique_ptr<TVZBaseTableData>> FTableDataList;
  std::string FDatabaseName;
  bool FReadOnly = false;
  bool FMultiUser = false;
  int FTryCount;
  int FDelayMS;
  std::string FSessionName;
};

}  // namespace vz
