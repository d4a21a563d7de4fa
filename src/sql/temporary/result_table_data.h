// The table data of a table of the "TEMP" or "MEMORY" database: a table that exists only
// in this process, from its CreateTable until its DeleteTable or the end of its database.
// Its storage (page manager for the indexes, record manager, BLOB store) is this object's
// own; deleting the table frees all of it, temporary files included. No table locks are
// taken: a temporary table belongs to the session that made it, and the table data's lock
// serialises the rest.
//
// TVZTemporaryTableData: append-only result tables, records and index pages kept in memory
// up to the budgets and in temporary files beyond them; updates and deletes are refused.
// TVZMemoryTableData: in-memory tables with every edit, never touching a file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sql/temporary/result_blob_manager.h"
#include "sql/temporary/temporary_limits.h"
#include "tables/data/table_data.h"

namespace vz {

class TVZResultTableData : public TVZTableData {
 public:
  TVZResultTableData(TVZDatabaseData* databaseData, std::string tableName,
                     TVZTemporaryLimits limits);
  ~TVZResultTableData() override;

  // Kept while the table exists, even without cursors.
  bool IsInUse() const override { return !GetCursorList().empty() || (FCreated && !FDeleted); }
  bool GetCreated() const { return FCreated && !FDeleted; }

  // Every record of a table costs its full size in several buffers, whatever its values
  // hold (a CHAR(100000000) column is 100 MB per record): a larger record is refused with
  // 30640 rather than allocated.
  static constexpr int32_t kMaxRecordBytes = 16 * 1024 * 1024;

  // 10132 "Error creating table - no fields were specified"; a record size of 0 raises the
  // record manager's error, one above kMaxRecordBytes 30640. The cursor's temporary-file
  // setting is taken.
  void CreateTable(TVZCursor& cursor, const TVZFieldDefs& fieldDefs, const TVZIndexDefs& indexDefs,
                   const TVZConstraintDefs& constraintDefs) override;
  // Frees records, indexes, BLOB values and temporary files; the object goes once no cursor
  // has it open. 20017 while another cursor has the table open, except in design mode, where
  // the table is emptied at once and its storage goes with the last cursor.
  void DeleteTable(TVZCursor& cursor, bool designMode) override;
  void EmptyTable(TVZCursor& cursor) override;
  // Records of these tables are not transactional, so their index pages may not be either:
  // a rollback that dropped index changes would leave records the indexes do not know. Page
  // changes are written at the end of every operation, inside a transaction too.
  void ApplyChanges(int32_t sessionID, bool inTransaction) override;
  // 30630 for a table that was never created or is deleted.
  void OpenTable(TVZCursor& cursor) override;

  void WriteBLOBFieldToRecordBuffer(TVZCursor& cursor, TVZDiskBlobStream& stream) override;
  void ClearBLOBFieldInRecordBuffer(uint8_t*, int32_t, bool) override {}
  void ClearBLOBFieldsInRecordBuffer(uint8_t*, bool) override {}
  void ClearBlobsCacheInRecordBuffer(uint8_t*) override {}
  std::unique_ptr<TVZDiskBlobStream> InternalCreateBlobStream(TVZCursor& cursor, int32_t fieldNo,
                                                              TVZBLOBOpenMode openMode) override;
  void GetDirectBlobData(TVZCursor& cursor, int32_t fieldNo, std::vector<uint8_t>& data,
                         TVZPartialTemporaryBLOBDescriptor& descriptor) override;
  void SetDirectBlobData(TVZCursor& cursor, int32_t fieldNo, std::span<const uint8_t> data,
                         const TVZPartialTemporaryBLOBDescriptor& descriptor) override;

  TVZResultBlobManager* GetResultBlobManager() const { return FBlobManager.get(); }

 protected:
  // The storage of a new table.
  virtual std::unique_ptr<TVZPageManager> MakePageManager() = 0;
  virtual std::unique_ptr<TVZBaseRecordManager> MakeRecordManager(int32_t recordSize) = 0;
  virtual std::unique_ptr<TVZResultBlobStore> MakeBlobStore() = 0;
  // Frees every manager; the table has no storage afterwards.
  void FreeStorage() noexcept;
  std::span<uint8_t> RecordSpan(uint8_t* recordBuffer) const {
    return {recordBuffer, static_cast<size_t>(GetRecordBufferSize())};
  }
  // Temporary indexes (ordering a result) live beside the table's own.
  TVZPageManager* GetTemporaryPageManager() override { return FOwnPageManager.get(); }

  TVZTemporaryLimits FLimits;
  bool FCreated = false;
  bool FDeleted = false;
  std::unique_ptr<TVZPageManager> FOwnPageManager;
  std::unique_ptr<TVZBaseFieldManager> FOwnFieldManager;
  std::unique_ptr<TVZIndexDefs> FOwnIndexDefs;
  std::unique_ptr<TVZConstraintDefs> FOwnConstraintDefs;
  std::unique_ptr<TVZBaseRecordManager> FOwnRecordManager;
  std::unique_ptr<TVZResultBlobManager> FBlobManager;
};

class TVZTemporaryTableData : public TVZResultTableData {
 public:
  static constexpr int32_t kAllocRecordsBy = 1000;
  static constexpr int32_t kRecordsPerPage = 10;

  using TVZResultTableData::TVZResultTableData;

  // Result tables are append-only.
  bool DeleteRecord(TVZCursor&) override { return false; }
  bool UpdateRecord(TVZCursor&) override { return false; }

 protected:
  std::unique_ptr<TVZPageManager> MakePageManager() override;
  std::unique_ptr<TVZBaseRecordManager> MakeRecordManager(int32_t recordSize) override;
  std::unique_ptr<TVZResultBlobStore> MakeBlobStore() override;

  int32_t FRecordsPerPage = kRecordsPerPage;
  int32_t FAllocRecordsBy = kAllocRecordsBy;
};

class TVZMemoryTableData : public TVZResultTableData {
 public:
  using TVZResultTableData::TVZResultTableData;

  // BLOB values a stored record lets go of are freed with the change.
  bool DeleteRecord(TVZCursor& cursor) override;
  bool UpdateRecord(TVZCursor& cursor) override;

 protected:
  std::unique_ptr<TVZPageManager> MakePageManager() override;
  std::unique_ptr<TVZBaseRecordManager> MakeRecordManager(int32_t recordSize) override;
  std::unique_ptr<TVZResultBlobStore> MakeBlobStore() override;

 private:
  std::vector<uint8_t> FStoredRecord;
};

}  // namespace vz
