// One table of a database file opened for reading and writing its records: its internal
// files, its stored definition (columns, indexes, constraints, page index roots, counters)
// and its record manager.
//
// Opening:  table list entry -> open the three files -> parse the metadata (fields, then
//           indexes, constraints, the page index roots) -> record geometry (20174 when a
//           record does not fit a page) -> the most updated block (counters, table state,
//           record count).
// Repairing: as opening, without the record page check; when the most updated block cannot
//           be read or the record page index disagrees with its record count, the index is
//           rebuilt from the record pages the free-space map marks used, the counters are
//           raised to the values the records hold, and both blocks are written and committed.
// Emptying: every index tree, the BLOB storage and the records are emptied (roots kept),
//           the counters and the table state start again.
// Deleting:  every index tree, the BLOB storage, the records and both page indexes are freed,
//           the three files deleted; then, also when freeing failed, the table list entry
//           is removed and the session committed.
// Creating: object ids for the table and every definition -> the three files -> record
//           page index (and BLOB page index with a BLOB column) -> index trees -> the most
//           updated block and the metadata -> commit -> the table list entry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "storage/system_files/disk_database_data.h"
#include "tables/btree/btree.h"
#include "tables/meta/table_definition.h"
#include "tables/meta/table_files.h"
#include "tables/records/disk_record_page_index.h"
#include "tables/records/record_manager.h"

namespace vz {

class TVZDiskTable {
 public:
  // 30396 when no table has the name; damaged metadata raises its engine error. With
  // `repair`, a table whose record does not fit a page raises 10512.
  TVZDiskTable(TVZDiskDatabaseData& database, int32_t sessionID, const std::string& tableName,
               bool repair = false);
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

  // Empties the table (see above) and commits the session; on an error the session's changes
  // are cancelled.
  static void EmptyTable(TVZDiskDatabaseData& database, int32_t sessionID,
                         const std::string& tableName);
  // Deletes the table (see above); 30396 when no table has the name. A damaged table still
  // loses its entry, and the error passes on.
  static void DeleteTable(TVZDiskDatabaseData& database, int32_t sessionID,
                          const std::string& tableName);

  const std::string& GetTableName() const { return FTableName; }
  int32_t GetTableID() const { return FTableID; }
  TVZTableDefinition& GetDefinition() { return FDefinition; }
  TVZBaseFieldManager& GetFieldManager() { return FDefinition.GetFieldManager(); }
  TVZDiskRecordManager& GetRecordManager() { return *FRecordManager; }
  TVZTableFiles& GetFiles() { return FFiles; }

  // Writes the counters, table state and record count back (as the session's changes).
  void SaveMostUpdated(int32_t sessionID);
  // Reads them again (another session may have changed the table).
  void LoadMostUpdated(int32_t sessionID);
  void SaveMetadata(int32_t sessionID);
  // The session's changes that empty or free the table's storage.
  void Empty(int32_t sessionID);
  void FreeStorage(int32_t sessionID);

 private:
  TVZDiskTable(TVZDiskPageManager& pageManager, std::string tableName, int32_t tableID);
  // Answers whether repairing rebuilt the record page index (its blocks then need a commit).
  bool Load(int32_t sessionID, const TVZTableListItem& item, bool repair);
  void CreateRecordManager();
  void RebuildRecordPageIndex(int32_t sessionID);
  // Runs `action` on the B-tree of every stored index.
  void ForEachIndexTree(const std::function<void(TVZBTree&)>& action);
  void RaiseAutoincsToStoredValues(int32_t sessionID);
  static void Build(TVZDiskDatabaseData& database, TVZDiskPageManager& pageManager,
                    int32_t sessionID, const std::string& tableName,
                    const TVZTableDefinition& definition, const TIndexTreeCreator& createIndexTree);

  TVZDiskPageManager& LPageManager;
  std::string FTableName;
  int32_t FTableID = -1;
  TVZTableFiles FFiles;
  TVZTableDefinition FDefinition;
  std::unique_ptr<TVZDiskRecordManager> FRecordManager;
  TVZDiskRecordPageIndex* FRecordPageIndex = nullptr;  // owned by FRecordManager
};

}  // namespace vz
