// The shared state of one table in one process: its definitions and the managers of its
// records, indexes and BLOBs, the list of cursors that have it open, and the lock that
// serialises every table operation. All cursors on the table share the one object
// (TVZDatabaseData::FindOrCreateTableData); each keeps its own position.
//
// Its parts, each over this object: the reader (table_reader.h) moves a cursor through the
// records, the writer (table_writer.h) edits them with their BLOBs and every index in step,
// and the scan planner (table_scan_planner.h) chooses and costs the scan of a restricted
// view and counts it. This base keeps the definitions, the managers, the cursors, indexes
// and temporary indexes, and the BLOB streams on a cursor's record, over any record manager
// (TVZBaseRecordManager). TVZDiskTableData keeps a table of a database file; the SQL
// engine's in-memory and temporary tables derive their own and override what differs.
//
// Lock order: the database data's lock, then Lock() here; storage locks come after.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/recursive_lock.h"
#include "storage/compression/compression.h"
#include "storage/page_manager.h"
#include "storage/system_files/database_data.h"
#include "tables/blobs/blob_stream.h"
#include "tables/blobs/disk_blob_manager.h"
#include "tables/data/cursor.h"
#include "tables/data/index_manager.h"
#include "tables/data/scan_search_condition.h"
#include "tables/data/table_reader.h"
#include "tables/data/table_scan_planner.h"
#include "tables/data/table_writer.h"
#include "tables/meta/field_manager.h"
#include "tables/meta/meta_object_defs.h"
#include "tables/records/base_record_manager.h"

namespace vz {

class TVZTableData : public TVZBaseTableData {
 public:
  TVZTableData(TVZDatabaseData* databaseData, TVZPageManager* pageManager, std::string tableName);
  ~TVZTableData() override;

  // TVZBaseTableData
  const std::string& GetTableName() const override { return FTableName; }
  bool IsInUse() const override { return !FCursorList.empty(); }

  // ---- Virtual operations: what each kind of table data supplies or refines ----
  // The definition loaders and the record layout query: what a derived table supplies.
  virtual void LoadRecordManager() {}
  virtual void LoadFieldDefs(TVZFieldDefs& fieldDefs);
  virtual void LoadIndexDefs(TVZIndexDefs& indexDefs);
  virtual void LoadConstraintDefs(TVZConstraintDefs& constraintDefs);
  // Bytes of a memory record of this table.
  virtual int32_t GetRecordBufferSize() const;
  // Outside a transaction the session's changes are written (dropped) now; inside one they
  // wait for the end of the transaction.
  virtual void ApplyChanges(int32_t sessionID, bool inTransaction);
  virtual void CancelChanges(int32_t sessionID, bool inTransaction);
  virtual void CreateTable(TVZCursor& cursor, const TVZFieldDefs& fieldDefs,
                           const TVZIndexDefs& indexDefs, const TVZConstraintDefs& constraintDefs);
  virtual void DeleteTable(TVZCursor& cursor, bool designMode);
  virtual void EmptyTable(TVZCursor& cursor);
  // 10150 "Cannot rename table '%s'. Table is open by another dataset" while another cursor
  // has it open; then the object takes the new name.
  virtual void RenameTable(const std::string& newTableName, TVZCursor& cursor);
  // Adds the cursor to the users of the table (loading what the first one needs).
  virtual void OpenTable(TVZCursor& cursor);
  virtual void CloseTable(TVZCursor& cursor);
  // 30343 "Field '%s' not found", 30344 "Cannot rename field '%s'. Field '%s' already
  // exists"; index columns naming the field in any letter case follow.
  virtual void RenameField(const std::string& fieldName, const std::string& newFieldName);
  virtual void AddIndex(const TVZIndexDef& indexDef, TVZCursor* cursor);
  virtual void DeleteIndex(int32_t indexID, TVZCursor* cursor);
  virtual int64_t GetMaxPosition(int32_t sessionID);
  virtual int64_t RecordIDToPosition(const TVZPageItemID& recordID) const;
  virtual TVZPageItemID PositionToRecordID(int64_t position) const;
  virtual void ClearBlobsCacheInRecordBuffer(uint8_t* recordBuffer);
  // The stream's content becomes the field's value in the cursor's current record buffer.
  virtual void WriteBLOBFieldToRecordBuffer(TVZCursor& cursor, TVZDiskBlobStream& stream);
  virtual void ClearBLOBFieldInRecordBuffer(uint8_t* recordBuffer, int32_t fieldNo,
                                            bool forceClear);
  virtual void ClearBLOBFieldsInRecordBuffer(uint8_t* recordBuffer, bool forceClear);
  // A stream on a table field of the cursor's current record.
  virtual std::unique_ptr<TVZDiskBlobStream> InternalCreateBlobStream(TVZCursor& cursor,
                                                                      int32_t fieldNo,
                                                                      TVZBLOBOpenMode openMode);
  // Makes a stream InternalCreateBlobStream gave for reading, no longer in use, the field's
  // value again (TVZDiskBlobManager::ReopenBlobStreamForRead); false when it cannot.
  bool ReopenBlobStreamForRead(TVZCursor& cursor, int32_t fieldNo, TVZDiskBlobStream& stream);
  // The same for a stream it gave with bomWrite, made a new empty value
  // (TVZDiskBlobManager::ReopenBlobStreamForWrite).
  bool ReopenBlobStreamForWrite(TVZCursor& cursor, int32_t fieldNo, TVZDiskBlobStream& stream);
  // The whole value of a table field of the cursor's current record, when it is read without a
  // stream (see TVZDiskBlobManager::ReadSharedValue); false (nothing done) otherwise, and for
  // tables without a disk BLOB manager.
  bool ReadBlobValue(TVZCursor& cursor, int32_t fieldNo, std::string& bytes);
  // All bytes of a table field of `recordBuffer`, a record in the cursor's layout that need
  // not be its current one (a record a filter is testing), read from a copy of the record:
  // the record and the cursor's buffers stay as they are. False when the value cannot be
  // opened.
  bool ReadRecordBlob(TVZCursor& cursor, const uint8_t* recordBuffer, int32_t fieldNo,
                      std::string& bytes);
  virtual void GetDirectBlobData(TVZCursor& cursor, int32_t fieldNo, std::vector<uint8_t>& data,
                                 TVZPartialTemporaryBLOBDescriptor& descriptor);
  virtual void SetDirectBlobData(TVZCursor& cursor, int32_t fieldNo, std::span<const uint8_t> data,
                                 const TVZPartialTemporaryBLOBDescriptor& descriptor);
  virtual void FreeDirectBlobData(std::vector<uint8_t>& data);
  // Each answers whether the record manager succeeded; the writer's edits unless a table
  // keeps its records otherwise.
  virtual bool InsertRecord(TVZCursor& cursor) { return FWriter.InsertRecord(cursor); }
  virtual bool DeleteRecord(TVZCursor& cursor) { return FWriter.DeleteRecord(cursor); }
  virtual bool UpdateRecord(TVZCursor& cursor) { return FWriter.UpdateRecord(cursor); }
  int64_t LastAutoincValue(TVZCursor& cursor, int32_t fieldNo);
  void Rollback(int32_t sessionID) override;

  // ---- Non-virtual operations ----
  [[nodiscard]] std::unique_lock<TRecursiveLock> Lock() { return std::unique_lock(FCSect); }
  // For holding the lock across calls (a cursor's LockTableData / UnlockTableData).
  TRecursiveLock& GetLock() { return FCSect; }
  TVZTableReader& Reader() { return FReader; }
  TVZTableWriter& Writer() { return FWriter; }
  TVZTableScanPlanner& Planner() { return FPlanner; }
  void EmptyIndex(int32_t indexID, int32_t sessionID);
  void DeleteAllIndexes(TVZCursor& cursor);
  void EmptyAllIndexes(int32_t sessionID);
  void FindOrCreateIndex(TVZCursor& cursor, const std::vector<std::string>& fieldNames,
                         std::string& indexName, bool& isCreated,
                         const std::vector<std::string>& caseSensitivityList,
                         const std::vector<std::string>& ascDescList);
  bool IndexExists(TVZCursor& cursor, const std::vector<std::string>& fieldNames,
                   const std::vector<std::string>& caseSensitivityList,
                   const std::vector<std::string>& ascDescList);
  // Drops and refills every temporary index of the session whose table state is not the
  // table's.
  void RebuildTemporaryIndexes(int32_t sessionID);

  TVZBaseFieldManager& GetFieldManager() { return *FFieldManager; }
  TVZFieldDefs& GetFieldDefs() { return FFieldManager->GetFieldDefs(); }
  TVZIndexDefs& GetIndexDefs() { return *FIndexDefs; }
  TVZConstraintDefs& GetConstraintDefs() { return *FConstraintManager; }
  TVZBaseRecordManager& GetRecordManager() { return *FRecordManager; }
  bool HasRecordManager() const { return FRecordManager != nullptr; }
  TVZBaseIndexManager& GetIndexManager() { return *FIndexManager; }
  TVZPageManager* GetPageManager() const { return FPageManager; }
  TVZDatabaseData* GetDatabaseData() const { return FDatabaseData; }
  const std::vector<TVZCursor*>& GetCursorList() const { return FCursorList; }
  int64_t GetTableRecordCount() const { return FRecordManager->GetRecordCount(); }
  int32_t GetTableState() const { return FRecordManager->GetTableState(); }
  bool GetActive() const { return FActive; }

 protected:
  // The parts work with the hooks below as this class does.
  friend class TVZTableReader;
  friend class TVZTableWriter;
  friend class TVZTableScanPlanner;
  friend class TVZRangeBatchReader;

  // The BLOB storage, null for a table without one.
  virtual TVZDiskBlobManager* GetBlobManager() { return nullptr; }
  // The page manager of temporary indexes, null where they are not supported.
  virtual TVZPageManager* GetTemporaryPageManager() { return nullptr; }
  // Around every read: multi-user tables take their shared lock, reload the changed
  // counters and bring temporary indexes up to date. False when the lock cannot be had.
  virtual bool BeginTableAccess(TVZCursor& /*cursor*/) { return true; }
  virtual void EndTableAccess(TVZCursor& /*cursor*/) {}
  // After a successful edit: the counters are written (the most updated block of a disk
  // table).
  virtual void SaveCounters(int32_t /*sessionID*/) {}
  // Before an update or delete in multi-user mode: the counters are read again.
  virtual void ReloadCounters(int32_t /*sessionID*/) {}
  // Before a read or an edit by the session: the counters in memory are made the ones of
  // the session's view of the table, when another session's view or a commit or rollback
  // since may have changed them (single-user tables; multi-user ones reload around every
  // access).
  virtual void FollowSession(int32_t /*sessionID*/) {}
  // Whether the table is kept in memory only (a full pass may then set every bit).
  virtual bool IsDiskTable() const { return false; }
  static int32_t SessionOf(const TVZCursor& cursor);
  // The memory record in a cursor's buffer.
  std::span<uint8_t> RecordOf(uint8_t* recordBuffer) const;
  // The managers are in place: builds the index manager over the index definitions; new
  // index pages carry `ownerObjectID` (the table's id).
  void InitIndexManager(int32_t ownerObjectID);
  // The index trees go (before what they refer to: the definitions, records and pages).
  void DropIndexManager() { FIndexManager.reset(); }
  // What a derived table keeps its pages, definitions and records in (null: nothing, or no
  // longer).
  void UsePageManager(TVZPageManager* pageManager) { FPageManager = pageManager; }
  void UseFieldManager(TVZBaseFieldManager* fieldManager) { FFieldManager = fieldManager; }
  void UseIndexDefs(TVZIndexDefs* indexDefs) { FIndexDefs = indexDefs; }
  void UseConstraintDefs(TVZConstraintDefs* constraintDefs) { FConstraintManager = constraintDefs; }
  void UseRecordManager(TVZBaseRecordManager* recordManager) { FRecordManager = recordManager; }
  void SetTableName(std::string tableName) { FTableName = std::move(tableName); }
  void SetActive(bool active) { FActive = active; }
  // BLOB values are kept in memory rather than in temporary files.
  bool GetDisableTempFiles() const { return FDisableTempFiles; }
  void SetDisableTempFiles(bool disable) { FDisableTempFiles = disable; }
  bool IsOpenBy(const TVZCursor& cursor) const;

 private:
  TRecursiveLock FCSect;
  TVZPageManager* FPageManager;
  TVZDatabaseData* FDatabaseData;
  std::string FTableName;
  bool FActive = false;
  TVZBaseFieldManager* FFieldManager = nullptr;
  TVZIndexDefs* FIndexDefs = nullptr;
  TVZConstraintDefs* FConstraintManager = nullptr;
  std::unique_ptr<TVZBaseIndexManager> FIndexManager;
  TVZBaseRecordManager* FRecordManager = nullptr;
  std::vector<TVZCursor*> FCursorList;
  bool FDisableTempFiles = false;

  int32_t NewObjectID(bool temporary);
  void ForEachStoredRecord(int32_t sessionID,
                           const std::function<void(const uint8_t*, const TVZPageItemID&)>& visit);

  TVZTableReader FReader{*this};
  TVZTableWriter FWriter{*this};
  TVZTableScanPlanner FPlanner{*this};
  // Scratch record of ReadRecordBlob (used under the lock; never shrinks).
  std::vector<uint8_t> FBlobRecord;
};

}  // namespace vz
