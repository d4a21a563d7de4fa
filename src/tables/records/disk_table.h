// One table of a database file opened for reading and writing its records: its internal
// files, its stored definition (columns, indexes, constraints, page index roots, counters)
// and its record manager.
//
// Opening:  table list entry -> open the three files -> parse the metadata (fields, then
//           indexes, constraints, the page index roots) -> record geometry (20174 when a
//           record does not fit a page) -> the most updated block (counters, table state,
//           record count).
// Creating: object ids for the table and every definition -> the three files -> record
//           page index (and BLOB page index with a BLOB column) -> index trees -> the most
//           updated block and the metadata -> commit -> the table list entry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "storage/system_files/disk_database_data.h"
#include "tables/meta/table_definition.h"
#include "tables/meta/table_files.h"
#include "tables/records/record_manager.h"

namespace vz {

class TVZDiskTable {
 public:
  // 30396 when no table has the name; damaged metadata raises its engine error.
  TVZDiskTable(TVZDiskDatabaseData& database, int32_t sessionID, const std::string& tableName);
  // The table of a table list entry, read through a page manager opened without sessions
  // (tools that only look).
  TVZDiskTable(TVZDiskPageManager& pageManager, int32_t sessionID, const TVZTableListItem& item);
  TVZDiskTable(const TVZDiskTable&) = delete;
  TVZDiskTable& operator=(const TVZDiskTable&) = delete;

  // Builds the B-tree of a new index and answers its root page (by default an empty tree
  // with the index's record keys).
  using TIndexTreeCreator = std::function<int32_t(int32_t sessionID, const TVZIndexDef& index,
                                                  const TVZFieldDefs& fields)>;
  // Creates a table and commits the session (its pages first, then the table list entry);
  // on an error the session's changes are cancelled. A table without fields raises 10662, a BLOB
  // column with block size 0 raises 10421, indexes without `createIndexTree` raise 10661.
  static void CreateTable(TVZDiskDatabaseData& database, int32_t sessionID,
                          const std::string& tableName, const TVZTableDefinition& definition,
                          const TIndexTreeCreator& createIndexTree = nullptr);

  const std::string& GetTableName() const { return FTableName; }
  int32_t GetTableID() const { return FTableID; }
  TVZTableDefinition& GetDefinition() { return FDefinition; }
  TVZBaseFieldManager& GetFieldManager() { return FDefinition.GetFieldManager(); }
  TVZDiskRecordManager& GetRecordManager() { return *FRecordManager; }
  TVZTableFiles& GetFiles() { return FFiles; }

  // Writes the counters, table state and record count back (as the session's changes).
  void SaveMostUpdated(int32_t sessionID);
  void SaveMetadata(int32_t sessionID);

 private:
  TVZDiskTable(TVZDiskPageManager& pageManager, std::string tableName, int32_t tableID);
  void Load(int32_t sessionID, const TVZTableListItem& item);
  void CreateRecordManager();
  static void Build(TVZDiskDatabaseData& database, TVZDiskPageManager& pageManager,
                    int32_t sessionID, const std::string& tableName,
                    const TVZTableDefinition& definition, const TIndexTreeCreator& createIndexTree);

  TVZDiskPageManager& LPageManager;
  std::string FTableName;
  int32_t FTableID = -1;
  TVZTableFiles FFiles;
  TVZTableDefinition FDefinition;
  std::unique_ptr<TVZDiskRecordManager> FRecordManager;
};

}  // namespace vz
