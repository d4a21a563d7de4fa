// A cursor over a table-data object: the 47 operations forwarded to the table data under
// its lock, with the plain record layout (memory record, then a 6-byte bookmark and one
// spare byte). The data access layer's cursor may derive from it and add what it decides
// itself (buffer layout of the components, locking rules of datasets, BLOB stream
// bookkeeping); tools and tests use it as it is.
//
//   SetTableData (or OpenTable with a table-data object) -> ... -> CloseTable
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tables/data/cursor.h"
#include "tables/data/table_data.h"

namespace vz {

class TVZTableDataCursor : public TVZCursor {
 public:
  TVZTableDataCursor() = default;
  ~TVZTableDataCursor() override;

  // Opens the cursor on `tableData` (found or made by the caller under the database
  // data's lock); no effect when already open.
  void OpenTable(TVZTableData& tableData);
  TVZTableData* GetTableData() const { return LTableData; }
  bool IsOpen() const { return FIsOpen; }
  bool HasOpenBlobStreams() const { return !FBLOBStreams.empty(); }

  void CreateTable(const TVZFieldDefs& fieldDefs, const TVZIndexDefs& indexDefs,
                   const TVZConstraintDefs& constraintDefs) override;
  void DeleteTable() override;
  void EmptyTable() override;
  void RenameTable(const std::string& newTableName) override;
  void InternalInitFieldDefs() override;
  // Finds or makes the table data of FTableName in FDatabaseData (a disk table data for a
  // disk database) and opens it.
  void OpenTableByFieldDefs(const TVZFieldDefs* fieldDefs, const TVZIndexDefs* indexDefs,
                            const TVZConstraintDefs* constraintDefs) override;
  void CloseTable() override;
  void LockTableData() override;
  void UnlockTableData() override;
  bool LockTable(TVZLockType lockType, int tryCount, int delayMS, bool allowXIRWAfterSIRW) override;
  void UnlockTable(TVZLockType lockType, bool ignoreIfNoLock) override;
  void RenameField(const std::string& fieldName, const std::string& newFieldName) override;
  void AddIndex(const TVZIndexDef& indexDef) override;
  void DeleteIndex(const std::string& indexName) override;
  void DeleteAllIndexes() override;
  void FindOrCreateIndex(const std::vector<std::string>& fieldNames, std::string& indexName,
                         bool& isCreated, const std::vector<std::string>& caseSensitivityList,
                         const std::vector<std::string>& ascDescList) override;
  bool IndexExists(const std::vector<std::string>& fieldNames,
                   const std::vector<std::string>& caseSensitivityList,
                   const std::vector<std::string>& ascDescList) override;
  void CopyFieldValue(TVZCursor& sourceCursor, int32_t sourceFieldNo, int32_t fieldNo) override;
  void InternalInitRecord(uint8_t* recordBuffer, bool insertMode) override;
  void FreeRecordBuffer(uint8_t*& recordBuffer) override;
  int64_t GetRecordCount() override;
  TVZGetRecordResult GetRecordBuffer(TVZGetRecordMode getRecordMode) override;
  void SetRecNo(int64_t recNo) override;
  int64_t GetRecNo() override;
  int CompareRecordsOrder(const TVZPageItemID& recordID1, const TVZPageItemID& recordID2) override;
  void InternalFirst() override;
  void InternalLast() override;
  bool InternalInsert() override;
  bool InternalEdit() override;
  bool InternalCancel() override;
  bool InternalPost() override;
  bool InternalDelete() override;
  bool IsRecordLocked() override;
  void ActivateFilters() override;
  void DeactivateFilters() override;
  bool Locate(TVZSQLFilter* searchExpression) override;
  bool FindKey(TVZSearchCondition searchCondition) override;
  bool IsAnyRecordMatchCondition(TVZSQLFilter* condition) override;
  TVZStream* InternalCreateBlobStream(bool toInsert, bool toEdit, bool canDoGetRecordBuffer,
                                      TVZBLOBOpenMode openMode, int32_t fieldNo) override;
  void InternalCloseBLOB(int32_t fieldNo) override;
  bool ReadRecordBlobBytes(const uint8_t* recordBuffer, int32_t tableFieldNo,
                           std::string& bytes) override;
  void ClearBLOBStreams(bool writeOnly) override;
  int64_t LastAutoincValue(int32_t fieldNo) override;
  void BeginBatchUpdate() override;
  void EndBatchUpdate() override;
  void CancelBatchUpdate() override;
  void CheckConstraints(bool insertMode) override;

  // The database whose tables OpenTableByFieldDefs opens.
  TVZDatabaseData* GetDatabaseData() const { return FDatabaseData; }
  void SetDatabaseData(TVZDatabaseData* databaseData) { FDatabaseData = databaseData; }

 protected:
  TVZTableData& RequireTableData(int32_t errorCode) const;
  int32_t SessionID() const;
  bool InTransaction() const;
  // Runs `action` with the table open (exclusively when asked), opening and closing it
  // around the action when the cursor was closed.
  void WithTableOpen(bool exclusive, const std::function<void()>& action);
  void RefreshIndexDefs();
  // An edit under the table data's lock and, multi-user, the table's write locks; outside
  // transactions and batches an edit that fails drops the session's changes.
  bool RunEdit(const std::function<bool(TVZTableData&)>& edit);
  // The defaults of the BLOB and memo columns, written into the new record through their
  // streams.
  void WriteBlobDefaults(TVZTableData& tableData, uint8_t* recordBuffer);

  TVZDatabaseData* FDatabaseData = nullptr;
  TVZTableData* LTableData = nullptr;
  bool FIsOpen = false;
  // The BLOB streams the cursor opened (InternalCreateBlobStream until InternalCloseBLOB).
  std::vector<std::unique_ptr<TVZStream>> FBLOBStreams;
  bool FFiltersActive = true;
  std::unique_ptr<TVZSQLFilter> FInactiveFilterExpression;
  TVZFilterRecordEvent FInactiveFilterRecord;
};

}  // namespace vz
