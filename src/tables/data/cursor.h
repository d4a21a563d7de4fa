// The engine's abstract cursor: one reader's position on one table, with its current record
// and record buffers, current index, ranges, filters, projection, DISTINCT, record bitmap
// and open BLOB streams. The rows themselves live in the table's shared table-data object
// (table_data.h), to which the implementations forward (TVZTableDataCursor does so for any
// table data; the data access layer's TVZLocalCursor adds its locking and buffer layout).
//
//   closed -> OpenTableByFieldDefs (before the first record) -> InternalFirst/InternalLast,
//   GetRecordBuffer(next/prior/current), SetRecNo, Locate, FindKey ... -> CloseTable
//
// Record buffers hold a memory record (null bitmap first, then each field at its
// FMemoryOffset) followed by the session layer's bookmark; FRecordBufferSize bytes each.
// Field numbers of GetFieldData and friends are visible-field numbers: FVisibleFieldDefs
// item i shows table field FFieldNoReference.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "storage/abstract_stream.h"
#include "storage/compression/compression.h"
#include "storage/crypto/crypto_algorithm.h"
#include "storage/page_item_id.h"
#include "storage/system_files/lock_type.h"
#include "tables/blobs/blob_stream.h"
#include "tables/btree/key_path.h"
#include "tables/data/base_session.h"
#include "tables/data/record_bitmap.h"
#include "tables/data/scan_plan.h"
#include "tables/meta/meta_object_defs.h"
#include "tables/records/navigation_info.h"
#include "tables/search_condition.h"
#include "tables/sql_filter.h"
#include "values/variant.h"

namespace vz {

class TVZCursor;

// The component layer's record filter: true when the record (a copy carrying the record
// identifier at FBookmarkOffset) is to be shown.
using TVZFilterRecordEvent = std::function<bool(TVZCursor& cursor, const uint8_t* recordBuffer)>;

// A saved position (SavePosition / RestorePosition).
struct TVZCursorPosition {
  bool FirstPosition = true;
  bool LastPosition = false;
  TVZPageItemID RecordID;
};

class TVZCursor {
 public:
  TVZCursor();
  // Frees the buffers, definitions and streams it still holds; never raises.
  virtual ~TVZCursor();
  TVZCursor(const TVZCursor&) = delete;
  TVZCursor& operator=(const TVZCursor&) = delete;

  // ---- The 48 operations each kind of cursor implements ----
  virtual void CreateTable(const TVZFieldDefs& fieldDefs, const TVZIndexDefs& indexDefs,
                           const TVZConstraintDefs& constraintDefs) = 0;
  virtual void DeleteTable() = 0;
  virtual void EmptyTable() = 0;
  virtual void RenameTable(const std::string& newTableName) = 0;
  virtual void InternalInitFieldDefs() = 0;
  // Definitions are used to create an in-memory or temporary table at design time; null
  // otherwise.
  virtual void OpenTableByFieldDefs(const TVZFieldDefs* fieldDefs, const TVZIndexDefs* indexDefs,
                                    const TVZConstraintDefs* constraintDefs) = 0;
  virtual void CloseTable() = 0;
  virtual void LockTableData() = 0;
  virtual void UnlockTableData() = 0;
  // False when the lock cannot be had within the tries.
  virtual bool LockTable(TVZLockType lockType, int tryCount, int delayMS,
                         bool allowXIRWAfterSIRW) = 0;
  virtual void UnlockTable(TVZLockType lockType, bool ignoreIfNoLock) = 0;
  // Renames a field of the table (and of the cursor's definitions); 30345 "Field '%s' not
  // found", 30346 "Cannot rename field '%s'. Field '%s' already exists".
  virtual void RenameField(const std::string& fieldName, const std::string& newFieldName);
  // Replaces `indexDefs` by a copy of the cursor's index definitions.
  virtual void GetIndexDefs(TVZIndexDefs& indexDefs);
  virtual void AddIndex(const TVZIndexDef& indexDef) = 0;
  virtual void DeleteIndex(const std::string& indexName) = 0;
  virtual void DeleteAllIndexes() = 0;
  // The name of an index usable for the columns, created as a temporary index when none
  // exists; `isCreated` tells which. Words as TVZIndexDefs::FindIndex takes them.
  virtual void FindOrCreateIndex(const std::vector<std::string>& fieldNames, std::string& indexName,
                                 bool& isCreated,
                                 const std::vector<std::string>& caseSensitivityList,
                                 const std::vector<std::string>& ascDescList) = 0;
  virtual bool IndexExists(const std::vector<std::string>& fieldNames,
                           const std::vector<std::string>& caseSensitivityList,
                           const std::vector<std::string>& ascDescList) = 0;
  // Copies a field value of the source cursor's current record (BLOBs included) into this
  // cursor's current record buffer; visible field numbers.
  virtual void CopyFieldValue(TVZCursor& sourceCursor, int32_t sourceFieldNo, int32_t fieldNo) = 0;
  virtual void InternalInitRecord(uint8_t* recordBuffer, bool insertMode) = 0;
  // Drops the BLOB caches the buffer holds and frees it; the pointer becomes null.
  virtual void FreeRecordBuffer(uint8_t*& recordBuffer);
  virtual int64_t GetRecordCount() = 0;
  virtual TVZGetRecordResult GetRecordBuffer(TVZGetRecordMode getRecordMode) = 0;
  virtual void SetRecNo(int64_t recNo) = 0;
  virtual int64_t GetRecNo() = 0;
  virtual int CompareRecordsOrder(const TVZPageItemID& recordID1,
                                  const TVZPageItemID& recordID2) = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  // Edits: FCurrentRecordBuffer holds the new values, FEditRecordBuffer the record as read
  // before editing. Insert stores a new record, Post stores the edited current record,
  // Edit prepares an edit (re-reads and, multi-user, locks the record), Cancel ends it,
  // Delete removes the current record. False (with FErrorCode) when refused.
  virtual bool InternalInsert() = 0;
  virtual bool InternalEdit() = 0;
  virtual bool InternalCancel() = 0;
  virtual bool InternalPost() = 0;
  virtual bool InternalDelete() = 0;
  virtual bool IsRecordLocked() = 0;
  // DISTINCT on the first `distinctFieldCount` columns of the current index (0: off).
  virtual void ApplyDistinct(int32_t distinctFieldCount) = 0;
  virtual void ActivateFilters() = 0;
  virtual void DeactivateFilters() = 0;
  // The first record of the view that also passes `searchExpression` becomes current and is
  // read; false (position kept) when there is none. 10272 without an expression.
  virtual bool Locate(TVZSQLFilter* searchExpression) = 0;
  // The first record whose key, compared with FKeyBuffer on FKeyFieldCount fields of the
  // current index, satisfies `searchCondition`, becomes the current position.
  virtual bool FindKey(TVZSearchCondition searchCondition) = 0;
  virtual bool IsAnyRecordMatchCondition(TVZSQLFilter* condition) = 0;
  // The stream stays the cursor's (FBLOBStreams) until InternalCloseBLOB; null when the
  // record cannot be had.
  virtual TVZStream* InternalCreateBlobStream(bool toInsert, bool toEdit, bool canDoGetRecordBuffer,
                                              TVZBLOBOpenMode openMode, int32_t fieldNo) = 0;
  virtual void InternalCloseBLOB(int32_t fieldNo) = 0;
  // All bytes of the BLOB field `fieldNo` of the record in FCurrentRecordBuffer, through a
  // reading stream closed again before it returns (on failure too); false when the record
  // cannot be had. Cursors may read more directly.
  virtual bool ReadBlobBytes(int32_t fieldNo, std::string& bytes);
  virtual void ClearBLOBStreams(bool writeOnly) = 0;
  virtual int64_t LastAutoincValue(int32_t fieldNo) = 0;
  virtual void BeginBatchUpdate() = 0;
  virtual void EndBatchUpdate() = 0;
  virtual void CancelBatchUpdate() = 0;
  // Raises the constraint error of the first NOT NULL, CHECK, UNIQUE or PRIMARY KEY
  // constraint FCurrentRecordBuffer breaks (for an insert, or an update of the current
  // record).
  virtual void CheckConstraints(bool insertMode) = 0;

  // ---- Concrete operations ----
  void SetIndexName(const std::string& indexName);
  const std::string& GetIndexName() const { return FIndexName; }

  int32_t GetVisibleFieldCount() const { return FVisibleFieldDefs.GetCount(); }
  // Raises `errorCode` "Invalid field number - FieldNo = %d, FieldCount = %d" unless the
  // number names a visible field.
  void RequireVisibleFieldNo(int32_t fieldNo, int32_t errorCode) const;
  // 10005 "Invalid field number - FieldNo = %d, FieldCount = %d".
  bool GetFieldData(int32_t fieldNo, uint8_t* buffer, const uint8_t* recordBuffer) const;
  // 10006 for a bad field number.
  void SetFieldData(int32_t fieldNo, const uint8_t* buffer, uint8_t* recordBuffer);
  // Links `value` to the field's bytes in the current record (NULL when null). With
  // `directAccess` a table field number (20191), else a visible one (10317).
  void GetFieldValue(TVZVariant& value, int32_t fieldNo, bool directAccess) const;
  // 20192 (direct) / 20193 for bad numbers; 20056 "Buffer size exceeded" for a value
  // larger than the field.
  void SetFieldValue(const TVZVariant& value, int32_t fieldNo, uint8_t* recordBuffer,
                     bool directAccess);
  void ClearStringFieldsGarbage(uint8_t* recordBuffer) const;

  uint8_t* AllocateRecordBuffer() const;
  // The current and the edit record buffer, allocated when missing: what editing the
  // current record needs.
  void AllocateEditBuffers();
  uint8_t* AllocateKeyRecordBuffer() const;
  void InternalInitKeyBuffer(uint8_t* keyBuffer);

  TVZCursorPosition SavePosition() const;
  void RestorePosition(const TVZCursorPosition& position);
  void FreePosition(TVZCursorPosition& /*position*/) {}

  // 10321 lists of different lengths, 10322 an empty list, 10323 "Cannot find field %s".
  void ApplyProjection(const std::vector<std::string>& fieldNamesList,
                       const std::vector<std::string>& aliasList);
  // The visible fields stay as they are now, as after a projection: reading the field
  // definitions again (InternalInitFieldDefs) no longer resets them to the table's.
  void KeepVisibleFields() { FProjection = true; }

  bool IsIndexApplied() const { return FIndexID != -1; }
  bool IsDistinctApplied() const { return FDistinctFieldCount > 0; }
  bool IsFilterApplied() const;
  bool IsRangeApplied() const { return FRangeStartBuffer != nullptr || FRangeEndBuffer != nullptr; }
  bool IsViewRestricted() const {
    return IsFilterApplied() || IsRangeApplied() || IsDistinctApplied();
  }

  // Bounds on the current index, copied (null: no bound on that side).
  void ApplyRange(const uint8_t* startBuffer, const uint8_t* endBuffer, bool endExclusive,
                  bool startExclusive, int32_t endKeyFieldCount, int32_t startKeyFieldCount);
  void ResetRange();
  // The SQL filter, bound to this cursor (and any outer query) by the SQL engine before it
  // is set; null clears it. Clears the record bitmap.
  void SetSQLFilter(std::unique_ptr<TVZSQLFilter> filterExpression);
  void SetFilterExpression(std::unique_ptr<TVZSQLFilter> filterExpression);
  void SetFilterRecord(TVZFilterRecordEvent filterRecord);
  void DisableRecordBitmap();

  // The table field number behind a visible field; 10005 for a bad number.
  int32_t TableFieldNo(int32_t visibleFieldNo) const;

  // All bytes of the BLOB field `fieldNo` of `recordBuffer`, a record in this cursor's
  // layout that its table is reading (a filter's record, not necessarily the current
  // one); false when the value cannot be opened. The record is left as it is.
  virtual bool ReadRecordBlobBytes(const uint8_t* recordBuffer, int32_t fieldNo,
                                   std::string& bytes);

  // `bytes` becomes the stream's content from its start, as far as it can be read.
  static void ReadWholeStream(TVZAbstractStream& stream, std::string& bytes);

  // ---- State ----
  std::string FTableName;
  std::string FIndexName;
  int32_t FIndexID = -1;
  bool FReadOnly = false;
  bool FExclusive = false;
  bool FInMemory = false;
  bool FTemporary = false;
  TVZBaseSession* FSession = nullptr;
  bool FIsOpen = false;
  bool FPhysicalOrder = false;
  TVZKeyPath FCurrentRecordPositionInIndex;
  uint8_t* FCurrentRecordBuffer = nullptr;
  uint8_t* FDistinctRecordBuffer = nullptr;
  uint8_t* FEditRecordBuffer = nullptr;
  TVZPassword FPassword;
  TVZConstraintDefs FConstraintDefs;
  TVZFieldDefs FFieldDefs;
  TVZIndexDefs FIndexDefs;
  TVZFieldDefs FVisibleFieldDefs;
  // Whether the visible fields are a projection (kept over a reopen).
  bool FProjection = false;
  TVZCompression FBLOBCompression;
  std::vector<std::unique_ptr<TVZStream>> FBLOBStreams;
  std::unique_ptr<TVZRecordBitmap> FRecordBitmap;
  TVZIndexPositionCache FIndexPositionCache;
  bool FTableLockedByCursor = false;
  bool FBatchUpdate = false;
  bool FDisableTempFiles = false;
  bool FIsRepairing = false;
  bool FIsDesignMode = false;
  int32_t FErrorCode = 0;
  std::string FErrorMessage;
  int32_t FRecordBufferSize = 0;
  int32_t FRecordSize = 0;
  int32_t FKeyBufferSize = 0;
  int32_t FKeyOffset = 0;
  int32_t FKeyFieldCount = 0;
  int32_t FFieldValuesOffset = 0;
  int32_t FCalculatedFieldsOffset = 0;
  int32_t FBookmarkOffset = 0;
  std::unique_ptr<TVZSQLFilter> FFilterExpression;
  std::unique_ptr<TVZSQLFilter> FSQLFilterExpression;
  TVZFilterRecordEvent FilterRecord;
  // Record buffers (FRecordBufferSize bytes) holding the key values of FindKey and of the
  // range bounds, by the current index's columns.
  uint8_t* FKeyBuffer = nullptr;
  uint8_t* FRangeStartBuffer = nullptr;
  uint8_t* FRangeEndBuffer = nullptr;
  bool FRangeStartExclusive = false;
  bool FRangeEndExclusive = false;
  int32_t FRangeStartKeyFieldCount = 0;
  int32_t FRangeEndKeyFieldCount = 0;
  int32_t FDistinctFieldCount = 0;
  TVZPageItemID CurrentRecordID;
  int32_t CurrentIndexID = -1;
  bool FirstPosition = true;
  bool LastPosition = false;
  void* Dataset = nullptr;
  // The running scan of a restricted view (table data's own; cleared with the bitmap).
  TVZScanPlan FScanPlan;

 protected:
  // Frees one of the cursor's buffers (null stays null).
  static void FreeBuffer(uint8_t*& buffer);
  // The record layout of a table cursor without a session layer: the table's memory
  // record followed by a 6-byte bookmark and one spare byte.
  void SetDefaultRecordLayout();
};

}  // namespace vz
