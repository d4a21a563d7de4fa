// Tables in memory for operator tests: base tables given as columns and rows, result
// tables made by the operators, and an environment that hands them out and remembers
// what the operators asked of it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sql/exec/exec_table.h"
#include "sql/expr/expr_binding.h"
#include "sql/expr/expression.h"
#include "tables/data/cursor.h"

namespace vz::test {

struct TFakeTableData {
  std::vector<TVZExecColumn> Columns;
  std::vector<std::vector<TVZVariant>> Rows;
  // Orders an index of the table serves (column names joined by ";").
  std::vector<std::string> IndexedOrders;
};

struct TFakeLog {
  int LockAttempts = 0;
  int LocksHeld = 0;
  // Lock attempts that fail before one succeeds (-1: all fail).
  int FailingLockAttempts = 0;
  std::vector<std::string> OrdersSet;
  std::vector<std::string> ResultIndexes;
  std::vector<std::string> Projections;
  int ResultTablesAlive = 0;
  // The columns of each result table made (names joined by ","), and the rows read from
  // every table by First and Next.
  std::vector<std::string> ResultColumns;
  int64_t RowsRead = 0;
  int TablesOpened = 0;
};

class TFakeTable : public TVZExecTable, public TVZExprFieldSource {
 public:
  TFakeTable(TFakeTableData data, TFakeLog& log, bool isResult);
  ~TFakeTable() override;

  const std::vector<TVZExecColumn>& GetColumns() const override { return FData.Columns; }
  void First() override;
  void Next() override {
    FPosition++;
    if (FPosition < FView.size()) LLog.RowsRead++;
  }
  bool Eof() override { return FPosition >= FView.size(); }
  int64_t GetRecordCount() override;
  // Both interfaces' column value: the current row's (the row under test while filtering).
  void GetFieldValue(int32_t columnNo, TVZVariant& value) override;
  void SetSQLFilter(TVZExpression* filter) override;
  void ApplyProjection(const std::vector<std::u16string>& fieldNames,
                       const std::vector<std::u16string>& aliases) override;
  bool HasIndexFor(const TVZExecOrder& order) override;
  void SetOrder(const TVZExecOrder& order) override;
  bool LockShared() override;
  void UnlockShared() override;
  void Insert() override;
  void SetFieldValue(int32_t columnNo, const TVZVariant& value) override;
  void CopyFieldValue(TVZExecTable& source, int32_t sourceColumnNo, int32_t columnNo) override;
  bool Post() override;
  void Cancel() override { FNewRow.clear(); }
  // The operators never edit base tables.
  void Append() override { Unused(); }
  void Edit() override { Unused(); }
  void AssignFieldValue(int32_t, const TVZVariant&) override { Unused(); }
  void Store() override { Unused(); }
  void DeleteCurrent() override { Unused(); }
  TVZPageItemID CurrentRowID() override { Unused(); }
  bool GotoRow(const TVZPageItemID&) override { Unused(); }
  void BindExpression(TVZExpression&) override { Unused(); }
  bool InTransaction() override { Unused(); }
  // Rows in memory are stored at once: a batch changes nothing.
  void BeginBatch() override {}
  void EndBatch() override {}
  void CancelBatch() override {}
  bool LockForWrite() override { Unused(); }
  void UnlockForWrite() override { Unused(); }
  void SetReadOnly(bool readOnly) override { FReadOnly = readOnly; }
  TVZCursor* GetCursor() override { return nullptr; }
  std::unique_ptr<TVZCursor> TakeCursor() override { return nullptr; }
  void DeleteWhenFreed() override { Unused(); }

  // TVZExprFieldSource: the filter's columns.
  int FindFields(std::u16string_view tableName, std::u16string_view fieldName,
                 std::vector<int>& fieldNumbers) override;
  TVZExprFieldInfo GetFieldInfo(int fieldNo) const override;

  // Rows as the reader sees them: values joined by "|", NULL as "NULL".
  std::vector<std::string> Dump();
  std::vector<std::string> ColumnNames() const;
  bool GetReadOnly() const { return FReadOnly; }
  std::vector<TVZExecOrder> FUniqueIndexes;

 private:
  [[noreturn]] static void Unused() { throw std::logic_error("not used by the operators"); }
  TFakeTableData FData;
  TFakeLog& LLog;
  bool FIsResult;
  bool FReadOnly = false;
  bool FLocked = false;
  TVZExpression* LFilter = nullptr;
  std::vector<size_t> FView;
  size_t FPosition = 0;
  std::optional<size_t> FRowUnderTest;
  std::vector<TVZVariant> FNewRow;
};

class TFakeEnvironment : public TVZExecEnvironment {
 public:
  std::unique_ptr<TVZExecTable> OpenTable(const std::u16string& databaseName,
                                          const std::u16string& tableName, bool inMemory,
                                          const std::u16string& password) override;
  std::unique_ptr<TVZExecTable> CreateResultTable(const std::vector<TVZExecColumn>& columns,
                                                  const std::vector<TVZExecOrder>& indexes,
                                                  bool inMemory) override;
  void StartTransaction() override { throw std::logic_error("not used by the operators"); }
  void Commit(bool) override { throw std::logic_error("not used by the operators"); }
  void Rollback() override { throw std::logic_error("not used by the operators"); }

  std::map<std::u16string, TFakeTableData> Tables;
  TFakeLog Log;
};

TVZExecColumn Column(const std::u16string& name, TVZAdvancedFieldType type, int32_t size = 0);
std::string OrderText(const TVZExecOrder& order);

}  // namespace vz::test
