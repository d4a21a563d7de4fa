// The two process-wide pseudo-databases of the SQL engine: "TEMP", whose tables are query
// results (TVZTemporaryTableData), and "MEMORY", whose tables live in memory only
// (TVZMemoryTableData). They have no file and no page manager of their own; each table
// brings its storage. They live as long as the engine: sessions connecting and leaving do
// not free them, and destroying one deletes every table still in it.
//
// Table-data objects are made on demand for any name (CreateTableData) and exist as tables
// once CreateTable ran; GetTablesList names those. The memory budgets given to new tables
// (SetLimits) default to one tenth of the free memory each, measured per table.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sql/temporary/temporary_limits.h"
#include "storage/system_files/database_data.h"

namespace vz {

class TVZResultDatabaseData : public TVZDatabaseData {
 public:
  static constexpr const char* kTemporaryDatabaseName = "TEMP";
  static constexpr const char* kMemoryDatabaseName = "MEMORY";

  ~TVZResultDatabaseData() override;

  void ConnectSession(TVZSessionConnection& session) override;
  void DisconnectSession(TVZSessionConnection& session) override;
  bool FreeIfNoSessionsConnected() override { return false; }
  void GetTablesList(std::vector<std::string>& list) override;
  void CreateDatabase() override {}
  std::unique_ptr<TVZBaseTableData> CreateTableData(const std::string& tableName,
                                                    TVZTableDataFactory& factory) override;
  // The next number of the database's object counter (1, 2, ...), under its lock.
  int32_t GetNewObjectId() override;
  // Writes (or drops) the session's index page changes in every table.
  void Commit(int32_t sessionID, bool doFlushBuffers) override;
  void Rollback(int32_t sessionID) override;
  void FlushBuffers() override {}
  TVZPageManager* GetBasePageManager() override { return nullptr; }

  // Budgets for tables created from now on; none: one tenth of the free memory each.
  void SetLimits(std::optional<TVZTemporaryLimits> limits);
  TVZTemporaryLimits LimitsForNewTable();
  // Whether a created table of that name exists (names compare ignoring ASCII case).
  bool TableExists(const std::string& tableName);

 protected:
  explicit TVZResultDatabaseData(std::string databaseName);
  virtual std::unique_ptr<TVZBaseTableData> MakeTableData(const std::string& tableName) = 0;

 private:
  int32_t FLastObjectID = 0;
  std::optional<TVZTemporaryLimits> FLimits;
};

class TVZTemporaryDatabaseData : public TVZResultDatabaseData {
 public:
  TVZTemporaryDatabaseData() : TVZResultDatabaseData(kTemporaryDatabaseName) {}

 protected:
  std::unique_ptr<TVZBaseTableData> MakeTableData(const std::string& tableName) override;
};

class TVZMemoryDatabaseData : public TVZResultDatabaseData {
 public:
  TVZMemoryDatabaseData() : TVZResultDatabaseData(kMemoryDatabaseName) {}

 protected:
  std::unique_ptr<TVZBaseTableData> MakeTableData(const std::string& tableName) override;
};

}  // namespace vz
