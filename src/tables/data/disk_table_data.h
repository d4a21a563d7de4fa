// The table data of a table in a database file: the table (TVZDiskTable: its internal
// files, definition and record manager), its BLOB storage, and a page manager in memory
// for the temporary indexes cursors create on it (never stored).
//
// Opening for a cursor: exclusive access is refused while other cursors have the table
// open (20242); every cursor takes a table lock in the table's locks file, ltIS, or ltX for
// an exclusive cursor (50 tries, 100 ms apart; 20208 exclusive, 20209 otherwise).
//
// Multi-user: every read runs after taking ltS (2250 tries, 40 ms apart), reloading the
// most updated block (record count, table state, counters) and bringing the session's
// temporary indexes up to date; failure answers grrError for navigation and "Table is
// locked" (20214 Locate, 20215 FindKey, 20216 SetRecNo, 20217 GetRecNo, 20218 record
// count, 20219/20220 record-number conversions) elsewhere.
//
// The locks file has no byte for ltX: in multi-user mode an exclusive table lock is taken
// as ltXIRW plus ltRW, which together keep every other session's ltIS and ltS out, so an
// exclusive open works without changing the locks file's layout.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "storage/scratch_page_manager.h"
#include "storage/system_files/disk_database_data.h"
#include "tables/blobs/disk_blob_manager.h"
#include "tables/data/table_data.h"
#include "tables/records/disk_table.h"

namespace vz {

class TVZDiskTableData : public TVZTableData {
 public:
  // Loads the table; 30396 when the database has no table of that name. With `repair`
  // the table is validated and its record page index rebuilt when needed.
  TVZDiskTableData(TVZDiskDatabaseData& databaseData, int32_t sessionID,
                   const std::string& tableName, bool repair = false);
  ~TVZDiskTableData() override;

  void ApplyChanges(int32_t sessionID, bool inTransaction) override;
  void CancelChanges(int32_t sessionID, bool inTransaction) override;
  void DeleteTable(TVZCursor& cursor, bool designMode) override;
  void EmptyTable(TVZCursor& cursor) override;
  void RenameTable(const std::string& newTableName, TVZCursor& cursor) override;
  void OpenTable(TVZCursor& cursor) override;
  void CloseTable(TVZCursor& cursor) override;
  void RenameField(const std::string& fieldName, const std::string& newFieldName) override;
  void AddIndex(const TVZIndexDef& indexDef, TVZCursor* cursor) override;
  void DeleteIndex(int32_t indexID, TVZCursor* cursor) override;
  void Rollback(int32_t sessionID) override;

  TVZDiskTable& GetTable() { return *FTable; }
  int32_t GetTableID() const { return FTableID; }
  TVZTableLocksFile& GetTableLocksFile() { return FTable->GetFiles().GetLocksFile(); }
  TVZScratchPageManager& GetTemporaryPages() { return *FTemporaryPageManager; }
  // Table lock of the cursor's session in the locks file; false when it cannot be had.
  bool LockTable(TVZCursor& cursor, TVZLockType lockType, int tryCount, int delayMS,
                 bool allowXIRWAfterSIRW);
  void UnlockTable(TVZCursor& cursor, TVZLockType lockType, bool ignoreIfNoLock);
  // The tries and waits of the table locks this object takes itself (tests shorten them).
  void SetLockRetry(int tryCount, int delayMS) {
    FOpenTryCount = FReadTryCount = tryCount;
    FOpenDelayMS = FReadDelayMS = delayMS;
  }

 protected:
  TVZDiskBlobManager* GetBlobManager() override { return FBlobManager.get(); }
  TVZPageManager* GetTemporaryPageManager() override { return FTemporaryPageManager.get(); }
  bool BeginTableAccess(TVZCursor& cursor) override;
  void EndTableAccess(TVZCursor& cursor) override;
  void SaveCounters(int32_t sessionID) override;
  void ReloadCounters(int32_t sessionID) override;
  void FollowSession(int32_t sessionID) override;
  bool IsDiskTable() const override { return true; }

 private:
  // The index and constraint definitions as stored (temporary indexes kept): what a dropped
  // change made to them in memory goes.
  void ReloadStoredIndexes(int32_t sessionID);
  void NoteCountersOf(int32_t sessionID);

  TVZDiskDatabaseData& LDiskDatabaseData;
  std::unique_ptr<TVZScratchPageManager> FTemporaryPageManager;
  std::unique_ptr<TVZDiskTable> FTable;
  std::unique_ptr<TVZDiskBlobManager> FBlobManager;
  int32_t FTableID = -1;
  bool FExclusive = false;
  bool FIsChangingTableList = false;
  int32_t FLastUsedTableState = -1;
  // Whose view of the table the counters in memory are, and the page manager's change
  // generation they were read or written at (FollowSession).
  int32_t FCountersSessionID = TVZPageManager::kInvalidSessionID;
  uint64_t FCountersGeneration = 0;
  int FOpenTryCount = 50;
  int FOpenDelayMS = 100;
  int FReadTryCount = 2250;
  int FReadDelayMS = 40;
};

// Makes TVZDiskTableData objects for TVZDatabaseData::FindOrCreateTableData.
class TVZDiskTableDataFactory : public TVZTableDataFactory {
 public:
  explicit TVZDiskTableDataFactory(int32_t sessionID, bool repair = false)
      : FSessionID(sessionID), FRepair(repair) {}
  std::unique_ptr<TVZBaseTableData> CreateTableData(TVZDatabaseData& databaseData,
                                                    const std::string& tableName) override;

 private:
  int32_t FSessionID;
  bool FRepair;
};

}  // namespace vz
