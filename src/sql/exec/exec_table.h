// What the relational operators need from the tables they read and the result tables they
// fill. The data access layer implements both interfaces over its table components (so the
// SQL engine never links upward); tests implement them over rows in memory.
//
// Column numbers are the table's visible column numbers, 0-based.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sql/exec/exec_schema.h"
#include "storage/compression/compression.h"
#include "storage/page_item_id.h"
#include "values/field_types.h"
#include "values/variant.h"

namespace vz {

class TVZCursor;
class TVZExpression;

struct TVZExecColumn {
  std::u16string FieldName;
  TVZAdvancedFieldType FieldType = TVZAdvancedFieldType::aftUnknown;
  int32_t FieldSize = 0;
  TVZCompressionAlgorithm BLOBCompressionAlgorithm = TVZCompressionAlgorithm::acaNone;
  uint8_t BLOBCompressionMode = 0;
  int32_t BLOBBlockSize = 0;
};

// An order over columns (an ORDER BY, an index of a result table), by column names.
struct TVZExecOrder {
  std::vector<std::u16string> FieldNames;
  std::vector<std::u16string> DescFields;
  std::vector<std::u16string> CaseInsFields;
  // Only for result table indexes: rows whose key repeats one already stored are refused.
  bool Unique = false;

  bool IsEmpty() const { return FieldNames.empty(); }
};

class TVZExecTable {
 public:
  virtual ~TVZExecTable() = default;

  virtual const std::vector<TVZExecColumn>& GetColumns() const = 0;

  // Reading rows (only those the SQL filter passes, in the current order).
  virtual void First() = 0;
  virtual void Next() = 0;
  virtual bool Eof() = 0;
  virtual int64_t GetRecordCount() = 0;
  // The column's value in the current row, NULL when null; memo and BLOB values whole.
  virtual void GetFieldValue(int32_t columnNo, TVZVariant& value) = 0;

  // Base tables. The filter (owned by the caller, which keeps it alive while it is set) is
  // bound to the table's cursor and becomes its SQL filter; null clears it.
  virtual void SetSQLFilter(TVZExpression* filter) = 0;
  // The visible columns become `fieldNames` (by name, in this order) shown under `aliases`.
  virtual void ApplyProjection(const std::vector<std::u16string>& fieldNames,
                               const std::vector<std::u16string>& aliases) = 0;
  // True when an index of the table serves the order as it stands.
  virtual bool HasIndexFor(const TVZExecOrder& order) = 0;
  // Rows come in this order from now on: an index that serves it becomes current, made as a
  // temporary index when none exists.
  virtual void SetOrder(const TVZExecOrder& order) = 0;
  // A shared table lock for the statement; false when another session holds the table.
  virtual bool LockShared() = 0;
  // Releases the shared lock (nothing when none is held); raises when it cannot.
  virtual void UnlockShared() = 0;

  // Result tables: a new row is started, its columns set, then stored.
  virtual void Insert() = 0;
  virtual void SetFieldValue(int32_t columnNo, const TVZVariant& value) = 0;
  // The value of the source's column in its current row (BLOBs included).
  virtual void CopyFieldValue(TVZExecTable& source, int32_t sourceColumnNo, int32_t columnNo) = 0;
  // False (row not stored) when a unique index already holds the row's key.
  virtual bool Post() = 0;
  virtual void Cancel() = 0;

  // Editing base tables. A row is appended (columns at their defaults) or the current row
  // edited, its columns set, then stored; refusals and constraint errors raise.
  virtual void Append() = 0;
  virtual void Edit() = 0;
  // Sets a column of the row being appended or edited, memos and BLOBs included; NULL
  // clears it. Conversion errors raise.
  virtual void AssignFieldValue(int32_t columnNo, const TVZVariant& value) = 0;
  virtual void Store() = 0;
  virtual void DeleteCurrent() = 0;
  // The stored address of the current row, and the row at an address made current (false
  // when it is gone).
  virtual TVZPageItemID CurrentRowID() = 0;
  virtual bool GotoRow(const TVZPageItemID& rowID) = 0;
  // Column references of the expression read this table's current row.
  virtual void BindExpression(TVZExpression& expression) = 0;
  // Column references bound from now on name the table by this alias (the one the statement
  // gave it) instead of its name. Nothing where there is no cursor (tests).
  virtual void SetAlias(const std::u16string& /*alias*/) {}
  // The session of the table is inside a transaction.
  virtual bool InTransaction() = 0;
  // Outside a transaction, the edits between Begin and End are written together at End;
  // Cancel drops them. Without effect inside a transaction.
  virtual void BeginBatch() = 0;
  virtual void EndBatch() = 0;
  virtual void CancelBatch() = 0;
  // The write lock of a statement that changes rows: false when another session holds the
  // table. Unlock releases what was granted.
  virtual bool LockForWrite() = 0;
  virtual void UnlockForWrite() = 0;

  // The result as the caller reads it: read-only or not.
  virtual void SetReadOnly(bool readOnly) = 0;
  // The engine cursor behind the table; null where there is none (tests).
  virtual TVZCursor* GetCursor() = 0;
  // Hands the cursor over to the one reader that shows the statement's result (a query
  // dataset), its visible columns kept as the statement laid them out. The table is then
  // only freed, after the reader has closed the cursor. Null where there is none (tests).
  virtual std::unique_ptr<TVZCursor> TakeCursor() = 0;
  // A table the environment created for the statement (CreateTable) is deleted when this
  // object is freed, as a result table is.
  virtual void DeleteWhenFreed() = 0;
};

// A table outside the transaction of the query's database (of another database file, or
// MEMORY) keeps its own changes, which a ROLLBACK could not undo: inside a transaction a
// statement that would change it raises 20320 instead.
[[noreturn]] void RaiseOutsideTransaction(const std::u16string& databaseName,
                                          const std::u16string& tableName, bool inMemory);

// Where a statement's tables come from: the query's database and session.
class TVZExecEnvironment {
 public:
  virtual ~TVZExecEnvironment() = default;
  // An open base table. `databaseName` is empty for the query's own database, else the
  // database file the statement named, opened with `password`. Raises 10303 "Error on
  // opening table ..." when the table cannot be opened.
  virtual std::unique_ptr<TVZExecTable> OpenTable(const std::u16string& databaseName,
                                                  const std::u16string& tableName, bool inMemory,
                                                  const std::u16string& password) = 0;
  // A new, open, empty temporary table with these columns and indexes; it is deleted when
  // the object is freed.
  virtual std::unique_ptr<TVZExecTable> CreateResultTable(const std::vector<TVZExecColumn>& columns,
                                                          const std::vector<TVZExecOrder>& indexes,
                                                          bool inMemory) = 0;
  // A new stored table `tableName` of the database (empty: the query's; "MEMORY" when
  // `inMemory`) with these columns, open for appending rows; unlike a result table it stays.
  // Environments without stored tables refuse it with 30500 "Not implemented yet".
  virtual std::unique_ptr<TVZExecTable> CreateTable(const std::u16string& databaseName,
                                                    const std::u16string& tableName,
                                                    const std::vector<TVZExecColumn>& columns,
                                                    bool inMemory);
  // The table a data-definition statement works on, which need not exist. Environments
  // without stored tables refuse it with 30500 "Not implemented yet".
  virtual std::unique_ptr<TVZExecSchemaTable> OpenSchemaTable(const TVZSchemaTableName& name);
  // Transactions of the query's database. Start raises when one is running already,
  // Commit and Rollback when none is.
  virtual void StartTransaction() = 0;
  // True while the query's database is inside a transaction.
  virtual bool InTransaction() { return false; }
  virtual void Commit(bool flush) = 0;
  virtual void Rollback() = 0;
};

}  // namespace vz
