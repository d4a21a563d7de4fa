/*
 * Implements in-memory tables that stand in for engine tables in operator tests. Each TFakeTable
 * holds its own TFakeTableData and reports reads, locks, orders, projections and result tables
 * into the TFakeLog of the TFakeEnvironment that made it. First runs the filter row by row and
 * keeps the indices of passing rows as a view, which Next, Eof and GetFieldValue then walk. Result
 * tables take new rows through Insert, then SetFieldValue or CopyFieldValue, then Post, which
 * checks the unique indexes given at creation.
 */
#include "sql/exec/exec_fakes.h"

#include <algorithm>

#include "platform/ascii_text.h"
#include "platform/code_page.h"
#include "sql/expr/expr_test_support.h"
#include "storage/exception.h"

namespace vz::test {

TVZExecColumn Column(const std::u16string& name, TVZAdvancedFieldType type, int32_t size) {
  TVZExecColumn column;
  column.FieldName = name;
  column.FieldType = type;
  column.FieldSize = size;
  return column;
}

// Each name is followed by " desc" when DescFields lists it, compared ignoring ASCII case. For
// example, FieldNames {a, b} with DescFields {B} gives "a;b desc". This is the form matched
// against IndexedOrders and recorded in the log.
std::string OrderText(const TVZExecOrder& order) {
  std::string text;
  for (const std::u16string& name : order.FieldNames) {
    if (!text.empty()) text += ";";
    text += Utf16ToUtf8(name);
    for (const std::u16string& desc : order.DescFields) {
      if (EqualsIgnoreAsciiCase(desc, name)) text += " desc";
    }
  }
  return text;
}

// Only result tables count toward ResultTablesAlive; the destructor undoes that count and releases
// a shared lock still held.
TFakeTable::TFakeTable(TFakeTableData data, TFakeLog& log, bool isResult)
    : FData(std::move(data)), LLog(log), FIsResult(isResult) {
  if (FIsResult) LLog.ResultTablesAlive++;
}

TFakeTable::~TFakeTable() {
  if (FIsResult) LLog.ResultTablesAlive--;
  if (FLocked) LLog.LocksHeld--;
}

// Each row is made the row under test, so the filter's GetResult reads that row through
// GetFieldValue. A null or empty filter passes every row. RowsRead counts the first row here and
// Next counts each later one, so a full scan of 3 passing rows adds 3.
void TFakeTable::First() {
  FView.clear();
  for (size_t row = 0; row < FData.Rows.size(); ++row) {
    FRowUnderTest = row;
    const bool passes = LFilter == nullptr || LFilter->IsEmpty() || LFilter->GetResult();
    FRowUnderTest.reset();
    if (passes) FView.push_back(row);
  }
  FPosition = 0;
  if (!FView.empty()) LLog.RowsRead++;
}

// Goes through First, so the count covers only rows passing the filter, and it also resets the
// position and adds to RowsRead.
int64_t TFakeTable::GetRecordCount() {
  First();
  return static_cast<int64_t>(FView.size());
}

void TFakeTable::GetFieldValue(int32_t columnNo, TVZVariant& value) {
  // at() throws std::out_of_range for a read past the view, such as one after Eof.
  const size_t row = FRowUnderTest ? *FRowUnderTest : FView.at(FPosition);
  value = FData.Rows.at(row).at(columnNo);
}

// The filter is not owned: it is kept as a raw pointer and evaluated at every First.
void TFakeTable::SetSQLFilter(TVZExpression* filter) {
  LFilter = filter;
  if (filter != nullptr) filter->AssignCursor(this, nullptr, nullptr);
}

// Fields are joined by ",", with " as alias" added where the alias differs. For example, fields
// {id, v} with aliases {id, val} give "id,v as val". aliases needs an entry for each field name.
void TFakeTable::ApplyProjection(const std::vector<std::u16string>& fieldNames,
                                 const std::vector<std::u16string>& aliases) {
  std::string text;
  for (size_t i = 0; i < fieldNames.size(); ++i) {
    if (!text.empty()) text += ",";
    text += Utf16ToUtf8(fieldNames[i]);
    if (aliases[i] != fieldNames[i]) text += " as " + Utf16ToUtf8(aliases[i]);
  }
  LLog.Projections.push_back(text);
}

bool TFakeTable::HasIndexFor(const TVZExecOrder& order) {
  return std::find(FData.IndexedOrders.begin(), FData.IndexedOrders.end(), OrderText(order)) !=
         FData.IndexedOrders.end();
}

// Each name maps to the last column matching it, ignoring case. The stored rows themselves are
// stable-sorted, key after key, so rows equal on every key keep their order. The view holds row
// indices, so it follows the new order only after the next First.
void TFakeTable::SetOrder(const TVZExecOrder& order) {
  LLog.OrdersSet.push_back(OrderText(order));
  std::vector<std::pair<int32_t, bool>> keys;
  for (const std::u16string& name : order.FieldNames) {
    int32_t columnNo = -1;
    for (int32_t i = 0; i < static_cast<int32_t>(FData.Columns.size()); ++i) {
      if (EqualsIgnoreAsciiCase(FData.Columns[i].FieldName, name)) columnNo = i;
    }
    if (columnNo < 0) throw EVZException(99999, "fake: no column %s", {Utf16ToUtf8(name)});
    const bool descending =
        std::any_of(order.DescFields.begin(), order.DescFields.end(),
                    [&](const std::u16string& desc) { return EqualsIgnoreAsciiCase(desc, name); });
    keys.emplace_back(columnNo, descending);
  }
  std::stable_sort(FData.Rows.begin(), FData.Rows.end(),
                   [&keys](const std::vector<TVZVariant>& a, const std::vector<TVZVariant>& b) {
                     for (const auto& [columnNo, descending] : keys) {
                       const int compared =
                           CompareValuesToInt(a[columnNo].Ref(), b[columnNo].Ref(), -1, false);
                       // A descending key inverts the test, so a larger value sorts first.
                       if (compared != 0) return descending ? compared > 0 : compared < 0;
                     }
                     return false;
                   });
}

// FailingLockAttempts counts down: 2 gives two failures and then a success. A negative value is
// never decremented, so every attempt fails.
bool TFakeTable::LockShared() {
  LLog.LockAttempts++;
  if (LLog.FailingLockAttempts != 0) {
    if (LLog.FailingLockAttempts > 0) LLog.FailingLockAttempts--;
    return false;
  }
  FLocked = true;
  LLog.LocksHeld++;
  return true;
}

// An unlock without a held lock is ignored, so LocksHeld never drops for it.
void TFakeTable::UnlockShared() {
  if (!FLocked) return;
  FLocked = false;
  LLog.LocksHeld--;
}

// Starts the pending row as one typed NULL per column, so any column never set stays NULL of its
// base type.
void TFakeTable::Insert() {
  FNewRow.assign(FData.Columns.size(), TVZVariant());
  for (size_t i = 0; i < FNewRow.size(); ++i)
    FNewRow[i].SetNull(AdvancedToBaseType(FData.Columns[i].FieldType));
}

void TFakeTable::SetFieldValue(int32_t columnNo, const TVZVariant& value) {
  FNewRow.at(columnNo) = value;
}

void TFakeTable::CopyFieldValue(TVZExecTable& source, int32_t sourceColumnNo, int32_t columnNo) {
  source.GetFieldValue(sourceColumnNo, FNewRow.at(columnNo));
}

// Column numbers are found by exact, case-sensitive name. An index whose names match no column
// leaves columns empty, and all_of is true on an empty range, so then any stored row refuses the
// new one. A refused row stays pending until Cancel or the next Insert.
bool TFakeTable::Post() {
  for (const TVZExecOrder& index : FUniqueIndexes) {
    std::vector<int32_t> columns;
    for (const std::u16string& name : index.FieldNames) {
      for (int32_t i = 0; i < static_cast<int32_t>(FData.Columns.size()); ++i) {
        if (FData.Columns[i].FieldName == name) columns.push_back(i);
      }
    }
    for (const auto& row : FData.Rows) {
      if (std::all_of(columns.begin(), columns.end(), [&](int32_t c) {
            return CompareValuesToInt(row[c].Ref(), FNewRow[c].Ref(), -1, false) == 0;
          })) {
        return false;
      }
    }
  }
  FData.Rows.push_back(std::move(FNewRow));
  FNewRow.clear();
  return true;
}

// The table name is ignored: every column matching, ignoring case, is appended, and a result of 0
// means the name is unknown.
int TFakeTable::FindFields(std::u16string_view /*tableName*/, std::u16string_view fieldName,
                           std::vector<int>& fieldNumbers) {
  int found = 0;
  for (int i = 0; i < static_cast<int>(FData.Columns.size()); ++i) {
    if (EqualsIgnoreAsciiCase(FData.Columns[i].FieldName, fieldName)) {
      fieldNumbers.push_back(i);
      found++;
    }
  }
  return found;
}

TVZExprFieldInfo TFakeTable::GetFieldInfo(int fieldNo) const {
  const TVZExecColumn& column = FData.Columns.at(fieldNo);
  TVZExprFieldInfo info;
  info.FieldName = column.FieldName;
  info.FieldType = column.FieldType;
  info.BaseFieldType = AdvancedToBaseType(column.FieldType);
  info.FieldSize = column.FieldSize;
  return info;
}

// Walks the table through First, so Dump applies the current filter and adds to RowsRead like any
// reader.
std::vector<std::string> TFakeTable::Dump() {
  std::vector<std::string> rows;
  for (First(); !Eof(); Next()) {
    std::string text;
    for (int32_t i = 0; i < static_cast<int32_t>(FData.Columns.size()); ++i) {
      TVZVariant value;
      GetFieldValue(i, value);
      if (i > 0) text += "|";
      text += value.IsNull() ? "NULL" : Utf16ToUtf8(value.GetAsWideString());
    }
    rows.push_back(text);
  }
  return rows;
}

std::vector<std::string> TFakeTable::ColumnNames() const {
  std::vector<std::string> names;
  for (const TVZExecColumn& column : FData.Columns) names.push_back(Utf16ToUtf8(column.FieldName));
  return names;
}

// The match ignores case. Each open gets its own copy of the stored data, so a sort by SetOrder
// reaches neither Tables nor other open tables. An unknown name throws 10303.
std::unique_ptr<TVZExecTable> TFakeEnvironment::OpenTable(const std::u16string& /*databaseName*/,
                                                          const std::u16string& tableName,
                                                          bool /*inMemory*/,
                                                          const std::u16string& /*password*/) {
  for (const auto& [name, data] : Tables) {
    if (EqualsIgnoreAsciiCase(name, tableName)) {
      Log.TablesOpened++;
      return std::make_unique<TFakeTable>(data, Log, false);
    }
  }
  throw EVZException(10303, "Error on opening table \"%s\" (InMemory = %d) in SQL query: %s",
                     {Utf16ToUtf8(tableName), 0, "Table does not exist"});
}

// The column names are logged, joined by ",", and each index is logged with " unique" where it
// applies. Only the unique indexes are passed on for Post to enforce.
std::unique_ptr<TVZExecTable> TFakeEnvironment::CreateResultTable(
    const std::vector<TVZExecColumn>& columns, const std::vector<TVZExecOrder>& indexes,
    bool /*inMemory*/) {
  TFakeTableData data;
  data.Columns = columns;
  std::string names;
  for (const TVZExecColumn& column : columns)
    names += (names.empty() ? "" : ",") + Utf16ToUtf8(column.FieldName);
  Log.ResultColumns.push_back(names);
  auto table = std::make_unique<TFakeTable>(std::move(data), Log, true);
  for (const TVZExecOrder& index : indexes) {
    Log.ResultIndexes.push_back(OrderText(index) + (index.Unique ? " unique" : ""));
    if (index.Unique) table->FUniqueIndexes.push_back(index);
  }
  return table;
}

}  // namespace vz::test
