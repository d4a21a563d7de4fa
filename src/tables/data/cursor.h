// The engine's abstract cursor: one reader's position on one table, with its current record
// and record buffers, current index, ranges, filters, projection, DISTINCT and record
// bitmap; its state is its own, changed only through the operations below. The rows themselves live
// in the table's shared table-data object (table_data.h), to which the implementations forward
// (TVZTableDataCursor does so for any table data; the data access layer's TVZLocalCursor adds its
// locking and buffer layout).
//
//   closed -> OpenTableByFieldDefs (before the first record) -> InternalFirst/InternalLast,
//   GetRecordBuffer(next/prior/current), SetRecNo, Locate, FindKey ... -> CloseTable
//
// Record buffers hold a memory record (null bitmap first, then each field at its
// FMemoryOffset) followed by the session layer's bookmark; GetRecordBufferSize bytes each.
// Field numbers of GetFieldData and friends are visible-field numbers: GetVisibleFieldDefs
// item i shows table field FFieldNoReference.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/scope_guard.h"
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
class TVZRangeBatch;
class TVZPageRows;

// The component layer's record filter: true when the record (a copy carrying the record
// identifier at FBookmarkOffset) is to be shown.
using TVZFilterRecordEvent = std::function<bool(TVZCursor& cursor, const uint8_t* recordBuffer)>;

// A record buffer of the memory manager, freed when its owner goes (an overrun found then
// cannot be reported: the block is gone all the same).
struct TVZRecordBufferFree {
  void operator()(uint8_t* buffer) const noexcept;
};
using TVZRecordBufferPtr = std::unique_ptr<uint8_t, TVZRecordBufferFree>;

// Bounds on the current index (ApplyRange): record buffers holding the key values by the
// index's columns, null for no bound on that side.
struct TVZCursorRange {
  TVZRecordBufferPtr Start;
  TVZRecordBufferPtr End;
  bool StartExclusive = false;
  bool EndExclusive = false;
  int32_t StartKeyFieldCount = 0;
  int32_t EndKeyFieldCount = 0;
};

// A saved position (SavePosition / RestorePosition).
struct TVZCursorPosition {
  bool FirstPosition = true;
  bool LastPosition = false;
  TVZPageItemID RecordID;
};

class TVZCursor {
 public:
  TVZCursor();
  // Frees the buffers, definitions and filters it still holds; never raises.
  virtual ~TVZCursor();
  TVZCursor(const TVZCursor&) = delete;
  TVZCursor& operator=(const TVZCursor&) = delete;

  // ---- The 47 operations each kind of cursor implements ----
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
  // Edits: the current record buffer holds the new values, the edit record buffer the record
  // as read before editing. Insert stores a new record, Post stores the edited current record,
  // Edit prepares an edit (re-reads and, multi-user, locks the record), Cancel ends it,
  // Delete removes the current record. False (with GetErrorCode) when refused.
  virtual bool InternalInsert() = 0;
  virtual bool InternalEdit() = 0;
  virtual bool InternalCancel() = 0;
  virtual bool InternalPost() = 0;
  virtual bool InternalDelete() = 0;
  virtual bool IsRecordLocked() = 0;
  // DISTINCT on the first `distinctFieldCount` columns of the current index (0: off).
  void ApplyDistinct(int32_t distinctFieldCount);
  virtual void ActivateFilters() = 0;
  virtual void DeactivateFilters() = 0;
  // The first record of the view that also passes `searchExpression` becomes current and is
  // read; false (position kept) when there is none. 10272 without an expression.
  virtual bool Locate(TVZSQLFilter* searchExpression) = 0;
  // The first record whose key, compared with the key buffer on GetKeyFieldCount fields of
  // the current index, satisfies `searchCondition`, becomes the current position.
  virtual bool FindKey(TVZSearchCondition searchCondition) = 0;
  virtual bool IsAnyRecordMatchCondition(TVZSQLFilter* condition) = 0;
  // The stream stays the cursor's until InternalCloseBLOB; null when the record cannot be
  // had.
  virtual TVZStream* InternalCreateBlobStream(bool toInsert, bool toEdit, bool canDoGetRecordBuffer,
                                              TVZBLOBOpenMode openMode, int32_t fieldNo) = 0;
  virtual void InternalCloseBLOB(int32_t fieldNo) = 0;
  // All bytes of the BLOB field `fieldNo` of the current record, through a
  // reading stream closed again before it returns (on failure too); false when the record
  // cannot be had. Cursors may read more directly.
  virtual bool ReadBlobBytes(int32_t fieldNo, std::string& bytes);
  virtual void ClearBLOBStreams(bool writeOnly) = 0;
  virtual int64_t LastAutoincValue(int32_t fieldNo) = 0;
  virtual void BeginBatchUpdate() = 0;
  virtual void EndBatchUpdate() = 0;
  virtual void CancelBatchUpdate() = 0;
  // Raises the constraint error of the first NOT NULL, CHECK, UNIQUE or PRIMARY KEY
  // constraint the current record breaks (for an insert, or an update of the current
  // record).
  virtual void CheckConstraints(bool insertMode) = 0;

  // ---- Concrete operations ----
  void SetIndexName(const std::string& indexName);
  const std::string& GetIndexName() const { return FIndexName; }
  // The object id of the current index; -1 for storage order.
  int32_t GetIndexID() const { return FIndexID; }

  // ---- What the cursor opens, set before opening ----
  const std::string& GetTableName() const { return FTableName; }
  void SetTableName(const std::string& tableName) { FTableName = tableName; }
  bool IsReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }
  bool IsExclusive() const { return FExclusive; }
  void SetExclusive(bool exclusive) { FExclusive = exclusive; }
  bool IsInMemory() const { return FInMemory; }
  void SetInMemory(bool inMemory) { FInMemory = inMemory; }
  // A query's result table: refuses edits.
  bool IsTemporary() const { return FTemporary; }
  void SetTemporary(bool temporary) { FTemporary = temporary; }
  bool GetDisableTempFiles() const { return FDisableTempFiles; }
  void SetDisableTempFiles(bool disable) { FDisableTempFiles = disable; }
  bool IsRepairing() const { return FIsRepairing; }
  void SetRepairing(bool repairing) { FIsRepairing = repairing; }
  bool IsDesignMode() const { return FIsDesignMode; }
  void SetDesignMode(bool designMode) { FIsDesignMode = designMode; }
  TVZBaseSession* GetSession() const { return FSession; }
  void SetSession(TVZBaseSession* session) { FSession = session; }

  // ---- Definitions (the table's, and the visible fields of a projection) ----
  const TVZFieldDefs& GetFieldDefs() const { return FFieldDefs; }
  const TVZFieldDefs& GetVisibleFieldDefs() const { return FVisibleFieldDefs; }
  const TVZIndexDefs& GetIndexDefs() const { return FIndexDefs; }
  const TVZConstraintDefs& GetConstraintDefs() const { return FConstraintDefs; }

  // ---- Record buffers and layout ----
  int32_t GetRecordBufferSize() const { return FRecordBufferSize; }
  int32_t GetBookmarkOffset() const { return FBookmarkOffset; }
  // The buffer the current record is read into and edits are taken from: the cursor's own,
  // or one a caller lent with UseRecordBuffer.
  uint8_t* GetCurrentRecordBuffer() const { return FCurrentRecordBuffer; }
  // From now on the current record lives in `recordBuffer` (the caller's, in this cursor's
  // layout, alive while the cursor uses it); null goes back to the cursor's own buffer.
  void UseRecordBuffer(uint8_t* recordBuffer);
  // The record as read before editing (Post compares against it).
  uint8_t* GetEditRecordBuffer() const { return FEditRecordBuffer.get(); }
  // Keeps a copy of `record` as the record before editing.
  void SaveRecordBeforeEdit(const uint8_t* record);
  // The key FindKey searches for: a record buffer holding the key values by the current
  // index's columns (filled in place or copied in), and how many of those columns count.
  uint8_t* GetKeyBuffer() const { return FKeyBuffer.get(); }
  int32_t GetKeyFieldCount() const { return FKeyFieldCount; }
  void SetKeyFieldCount(int32_t keyFieldCount) { FKeyFieldCount = keyFieldCount; }
  void SetSearchKey(const uint8_t* keyRecord, int32_t keyFieldCount);

  // ---- Position ----
  bool IsBeforeFirst() const { return FPosition.FirstPosition; }
  bool IsAfterLast() const { return FPosition.LastPosition; }
  // The current record, when the cursor is on one.
  const TVZPageItemID& GetCurrentRecordID() const { return FPosition.RecordID; }
  void MoveBeforeFirst() { FPosition = {true, false, FPosition.RecordID}; }
  void MoveAfterLast() { FPosition = {false, true, FPosition.RecordID}; }
  void MoveToRecord(const TVZPageItemID& recordID) { FPosition = {false, false, recordID}; }

  int32_t GetVisibleFieldCount() const { return FVisibleFieldDefs.GetCount(); }
  // Raise `errorCode` "Invalid field number - FieldNo = %d, FieldCount = %d" unless the
  // number names a visible field, or a field of the table.
  void RequireVisibleFieldNo(int32_t fieldNo, int32_t errorCode) const;
  void RequireTableFieldNo(int32_t tableFieldNo, int32_t errorCode) const;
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
  uint8_t* AllocateKeyRecordBuffer() const;
  void InternalInitKeyBuffer(uint8_t* keyBuffer);

  TVZCursorPosition SavePosition() const { return FPosition; }
  void RestorePosition(const TVZCursorPosition& position) { FPosition = position; }
  void FreePosition(TVZCursorPosition& /*position*/) {}

  // 10321 lists of different lengths, 10322 an empty list, 10323 "Cannot find field %s".
  void ApplyProjection(const std::vector<std::string>& fieldNamesList,
                       const std::vector<std::string>& aliasList);
  // The visible fields stay as they are now, as after a projection: reading the field
  // definitions again (InternalInitFieldDefs) no longer resets them to the table's.
  void KeepVisibleFields() { FProjection = true; }

  bool IsIndexApplied() const { return FIndexID != -1; }
  bool IsDistinctApplied() const { return FDistinctFieldCount > 0; }
  int32_t GetDistinctFieldCount() const { return FDistinctFieldCount; }
  bool IsFilterApplied() const;
  bool IsRangeApplied() const { return FRange.Start != nullptr || FRange.End != nullptr; }
  bool IsViewRestricted() const {
    return IsFilterApplied() || IsRangeApplied() || IsDistinctApplied();
  }

  // Bounds on the current index, copied (null: no bound on that side).
  void ApplyRange(const uint8_t* startBuffer, const uint8_t* endBuffer, bool endExclusive,
                  bool startExclusive, int32_t endKeyFieldCount, int32_t startKeyFieldCount);
  void ResetRange();
  const TVZCursorRange& GetRange() const { return FRange; }
  // The SQL filter, bound to this cursor (and any outer query) by the SQL engine before it
  // is set; null clears it. Clears the record bitmap.
  void SetSQLFilter(std::unique_ptr<TVZSQLFilter> filterExpression);
  void SetFilterExpression(std::unique_ptr<TVZSQLFilter> filterExpression);
  void SetFilterRecord(TVZFilterRecordEvent filterRecord);
  TVZSQLFilter* GetSQLFilter() const { return FSQLFilterExpression.get(); }
  TVZSQLFilter* GetFilterExpression() const { return FFilterExpression.get(); }
  const TVZFilterRecordEvent& GetFilterRecord() const { return FilterRecord; }
  void DisableRecordBitmap();

  // ---- What the table data keeps for this cursor between its calls ----
  // The running scan of a restricted view (cleared with the bitmap).
  TVZScanPlan& RunningScanPlan() { return FScanPlan; }
  const TVZScanPlan& GetScanPlan() const { return FScanPlan; }
  // Where the last record read sits in the index it was read through.
  TVZIndexPositionCache& IndexPositionCache() { return FIndexPositionCache; }
  // The batch of a forward read of an index range (null when none is being read).
  std::unique_ptr<TVZRangeBatch>& RangeBatch() { return FRangeBatch; }
  // The rows of a record page a forward read in storage order took ahead (null when none).
  std::unique_ptr<TVZPageRows>& PageRows() { return FPageRows; }
  // The records of the restricted view, once counted.
  TVZRecordBitmap& RecordBitmap() { return *FRecordBitmap; }
  // The cursor holds the table's lock (a disk table's LockTable by this cursor).
  bool HoldsTableLock() const { return FTableLockedByCursor; }
  void SetHoldsTableLock(bool holds) { FTableLockedByCursor = holds; }
  // Edits are kept until EndBatchUpdate instead of being written one by one.
  bool InBatchUpdate() const { return FBatchUpdate; }

  // The outcome of the last edit: 0 when stored, else the refusal's code and text.
  int32_t GetErrorCode() const { return FErrorCode; }
  const std::string& GetErrorMessage() const { return FErrorMessage; }

  // The table field number behind a visible field; 10005 for a bad number.
  int32_t TableFieldNo(int32_t visibleFieldNo) const;

  // All bytes of the BLOB field of `recordBuffer`, a record in this cursor's layout that its
  // table is reading (a filter's record, not necessarily the current one); false when the
  // value cannot be opened. The record is left as it is. The field is numbered as the table
  // holds it: a filter reads columns that a projection hides.
  virtual bool ReadRecordBlobBytes(const uint8_t* recordBuffer, int32_t tableFieldNo,
                                   std::string& bytes);

  // `bytes` becomes the stream's content from its start, as far as it can be read.
  static void ReadWholeStream(TVZAbstractStream& stream, std::string& bytes);

 protected:
  // The definitions the cursor's table data loads into.
  TVZFieldDefs& EditableFieldDefs() { return FFieldDefs; }
  TVZFieldDefs& EditableVisibleFieldDefs() { return FVisibleFieldDefs; }
  TVZIndexDefs& EditableIndexDefs() { return FIndexDefs; }
  TVZConstraintDefs& EditableConstraintDefs() { return FConstraintDefs; }
  // Unless a projection is kept, the visible fields become the table's.
  void ShowAllFields();
  // The cursor's own record buffers (current, edit, key) are made for the open table, or
  // freed; `clearBlobCache` is given each buffer before it goes.
  void AllocateOwnBuffers();
  void FreeOwnBuffers(const std::function<void(uint8_t*)>& clearBlobCache);
  void SetRecordBitmap(std::unique_ptr<TVZRecordBitmap> bitmap) {
    FRecordBitmap = std::move(bitmap);
  }
  void SetDistinctFieldCount(int32_t distinctFieldCount) {
    FDistinctFieldCount = distinctFieldCount;
  }
  void SetBatchUpdate(bool batchUpdate) { FBatchUpdate = batchUpdate; }
  std::unique_ptr<TVZSQLFilter> TakeFilterExpression() { return std::move(FFilterExpression); }
  TVZFilterRecordEvent TakeFilterRecord() {
    TVZFilterRecordEvent taken = std::move(FilterRecord);
    FilterRecord = nullptr;
    return taken;
  }
  void SetErrorCode(int32_t code) { FErrorCode = code; }
  void SetError(int32_t code, std::string message) {
    FErrorCode = code;
    FErrorMessage = std::move(message);
  }
  // The layout of the record buffers: their size and where the bookmark sits.
  void SetRecordLayout(int32_t recordBufferSize, int32_t bookmarkOffset) {
    FRecordBufferSize = recordBufferSize;
    FBookmarkOffset = bookmarkOffset;
  }
  // The record layout of a table cursor without a session layer: the table's memory
  // record followed by a 6-byte bookmark and one spare byte.
  void SetDefaultRecordLayout();

 private:
  std::string FTableName;
  std::string FIndexName;
  int32_t FIndexID = -1;
  bool FReadOnly = false;
  bool FExclusive = false;
  bool FInMemory = false;
  bool FTemporary = false;
  TVZBaseSession* FSession = nullptr;
  TVZCursorPosition FPosition;
  uint8_t* FCurrentRecordBuffer = nullptr;
  TVZRecordBufferPtr FOwnRecordBuffer;
  TVZRecordBufferPtr FEditRecordBuffer;
  TVZConstraintDefs FConstraintDefs;
  TVZFieldDefs FFieldDefs;
  TVZIndexDefs FIndexDefs;
  TVZFieldDefs FVisibleFieldDefs;
  // Whether the visible fields are a projection (kept over a reopen).
  bool FProjection = false;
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
  int32_t FBookmarkOffset = 0;
  std::unique_ptr<TVZSQLFilter> FFilterExpression;
  std::unique_ptr<TVZSQLFilter> FSQLFilterExpression;
  TVZFilterRecordEvent FilterRecord;
  TVZRecordBufferPtr FKeyBuffer;
  int32_t FKeyFieldCount = 0;
  TVZCursorRange FRange;
  int32_t FDistinctFieldCount = 0;
  TVZScanPlan FScanPlan;
  std::unique_ptr<TVZRangeBatch> FRangeBatch;
  std::unique_ptr<TVZPageRows> FPageRows;
};

// A record buffer a user of the cursor (a dataset, a table's keys) allocates and lends to it;
// it goes back through the cursor, which first lets go of the BLOB values cached in it. The
// owner must not outlive the cursor.
class TVZLentRecordBuffer {
 public:
  TVZLentRecordBuffer() = default;
  explicit TVZLentRecordBuffer(TVZCursor& cursor)
      : FCursor(&cursor), FBuffer(cursor.AllocateRecordBuffer()) {}
  TVZLentRecordBuffer(TVZLentRecordBuffer&& other) noexcept
      : FCursor(std::exchange(other.FCursor, nullptr)),
        FBuffer(std::exchange(other.FBuffer, nullptr)) {}
  TVZLentRecordBuffer& operator=(TVZLentRecordBuffer&& other) noexcept {
    if (this != &other) {
      Reset();
      FCursor = std::exchange(other.FCursor, nullptr);
      FBuffer = std::exchange(other.FBuffer, nullptr);
    }
    return *this;
  }
  ~TVZLentRecordBuffer() { Reset(); }

  uint8_t* Get() const { return FBuffer; }
  void Reset() noexcept {
    if (FCursor != nullptr) RunQuietly([&] { FCursor->FreeRecordBuffer(FBuffer); });
    FCursor = nullptr;
    FBuffer = nullptr;
  }
  friend void swap(TVZLentRecordBuffer& a, TVZLentRecordBuffer& b) noexcept {
    std::swap(a.FCursor, b.FCursor);
    std::swap(a.FBuffer, b.FBuffer);
  }

 private:
  TVZCursor* FCursor = nullptr;
  uint8_t* FBuffer = nullptr;
};

}  // namespace vz
