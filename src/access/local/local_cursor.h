// The in-process engine cursor of a session: the table operations of a table-data cursor,
// under the locks a connection shares with others (database data for open and close, the
// table data for rows, edits and BLOB streams), with the components' record buffer layout,
// the bookkeeping of the BLOB streams it opened, refused edits of query results, and the
// re-check of a row another process may have changed before it is stored (multi-user).
//
//   TVZLocalCursor(session) -> SetTableName, options -> OpenTableByFieldDefs ->
//   InternalInitFieldDefs -> rows, edits, streams ... -> CloseTable
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "access/local/local_blob_stream.h"
#include "access/local/local_session.h"
#include "tables/data/table_data_cursor.h"

namespace vz {

class TVZLocalCursor : public TVZTableDataCursor {
 public:
  explicit TVZLocalCursor(TVZLocalSession& session);
  ~TVZLocalCursor() override;

  // The table operations work on the session's database, under its lock.
  void CreateTable(const TVZFieldDefs& fieldDefs, const TVZIndexDefs& indexDefs,
                   const TVZConstraintDefs& constraintDefs) override;
  void DeleteTable() override;
  void EmptyTable() override;
  void RenameTable(const std::string& newTableName) override;
  // Under the database-data lock. In a database that is not a file, a table without
  // table data raises 10028 unless at design time.
  void OpenTableByFieldDefs(const TVZFieldDefs* fieldDefs, const TVZIndexDefs* indexDefs,
                            const TVZConstraintDefs* constraintDefs) override;
  void CloseTable() override;
  // The table's definitions and the layout of the cursor's record buffers; 10119 when the
  // layout leaves 32 bits.
  void InternalInitFieldDefs() override;
  // 10260 / 10261 "Nil pointer occured" without table data.
  void LockTableData() override;
  void UnlockTableData() override;
  // 20221 / 20222 "Pointer is nil" without table data.
  bool LockTable(TVZLockType lockType, int tryCount, int delayMS, bool allowXIRWAfterSIRW) override;
  void UnlockTable(TVZLockType lockType, bool ignoreIfNoLock) override;

  // Edits leave FErrorCode 0 when stored, else the dataset's code: -1 to -3 refused, -4 to -7
  // the row was changed or deleted by another process, -8 an engine error (its text in
  // FErrorMessage), -9 to -11 a query result, -13 the table lock could not be had.
  bool InternalInsert() override;
  bool InternalEdit() override;
  bool InternalCancel() override;
  bool InternalPost() override;
  bool InternalDelete() override;

  // 10110 for a field number outside the visible fields, 10115 for a second writing stream
  // of one field; null when the row cannot be read (multi-user).
  TVZStream* InternalCreateBlobStream(bool toInsert, bool toEdit, bool canDoGetRecordBuffer,
                                      TVZBLOBOpenMode openMode, int32_t fieldNo) override;
  // 10118 for a field number outside the visible fields.
  void InternalCloseBLOB(int32_t fieldNo) override;
  // Outside multi-user mode and with no stream open, reads the value straight from the
  // table's stream, without a stream of the cursor's own.
  bool ReadBlobBytes(int32_t fieldNo, std::string& bytes) override;
  void ClearBLOBStreams(bool writeOnly) override;

  TVZLocalSession& GetSession() const { return LSession; }

  // How often an edit in multi-user mode tries for the table lock (FEditLockDelayMS apart).
  void SetEditLockTryCount(int tryCount) { FEditLockTryCount = tryCount; }

 private:
  int FEditLockTryCount = 1125;
  int FEditLockDelayMS = 80;
  TVZTableData& LockedTableData(int32_t errorCode);
  // The session's database (10028 naming the table when the session is not connected),
  // which the cursor's table operations use from now on.
  TVZDatabaseData& BindDatabaseData();
  bool IsMultiUserDiskTable() const;
  // Multi-user: the table lock an edit holds (ltRW for the edit outside a transaction,
  // ltXIRW kept until the transaction ends inside one); false when it cannot be had.
  bool LockForEdit(bool& unlockAfter);
  void UnlockAfterEdit(bool unlockAfter);
  // Multi-user: 0 when the stored row still equals `expected`, else -1 when it is gone or
  // 1 when another process changed it.
  int RecheckStoredRow(const uint8_t* expected);
  // Runs a store under the table-data lock and, multi-user, the table lock and the re-check
  // of the stored row against `recheckAgainst` (when given), translating failures into the
  // dataset's codes.
  template <typename TStore>
  bool GuardedStore(const uint8_t* recheckAgainst, int changedCode, int deletedCode,
                    int refusedCode, TStore store);
  // The edit is refused with the dataset's `code` (and its text unless `message` says more).
  void RefuseEdit(int32_t code, const std::string& message);

  TVZLocalSession& LSession;
  // The last closed reading stream of a disk table, reused by the next read: a scan opens
  // and closes one for every memo it reads.
  std::unique_ptr<TVZStream> FSpareReadStream;
  // The same for writing (bomWrite) streams: an insert loop writes a memo for every row.
  std::unique_ptr<TVZStream> FSpareWriteStream;
};

}  // namespace vz
