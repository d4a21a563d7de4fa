#include "access/query/table_exec_environment.h"

#include "access/components/table.h"
#include "platform/ascii_text.h"
#include "platform/code_page.h"
#include "platform/guid.h"
#include "sql/expr/cursor_field_source.h"
#include "sql/expr/expression_filter.h"
#include "storage/exception.h"
#include "tables/data/cursor.h"

namespace vz {

namespace {

// A unique index of a result table refuses a repeated key with this engine error.
constexpr int32_t kDuplicateKeyError = 30320;

std::vector<std::string> Names(const std::vector<std::u16string>& names) {
  std::vector<std::string> ansi;
  for (const std::u16string& name : names) ansi.push_back(UnicodeToAnsi(name));
  return ansi;
}

bool Listed(const std::vector<std::u16string>& names, const std::u16string& name) {
  for (const std::u16string& listed : names) {
    if (EqualsIgnoreAsciiCase(listed, name)) return true;
  }
  return false;
}

// The words index lookups take: "ASC"/"DESC" and "CASE"/"NO_CASE" per column.
void OrderWords(const TVZExecOrder& order, std::vector<std::string>& ascDesc,
                std::vector<std::string>& caseSensitivity) {
  for (const std::u16string& name : order.FieldNames) {
    ascDesc.push_back(Listed(order.DescFields, name) ? "DESC" : "ASC");
    caseSensitivity.push_back(Listed(order.CaseInsFields, name) ? "NO_CASE" : "CASE");
  }
}

class TVZTableExecTable : public TVZExecTable {
 public:
  TVZTableExecTable(std::unique_ptr<TVZTable> table, bool isResult)
      : FTable(std::move(table)), FIsResult(isResult) {
    Attach();
  }

  ~TVZTableExecTable() override {
    try {
      FTable->Close();
      if (FIsResult) FTable->DeleteTable();
    } catch (...) {
      // A result table that cannot be deleted vanishes with the temporary database.
    }
  }

  const std::vector<TVZExecColumn>& GetColumns() const override { return FColumns; }
  void First() override { FTable->First(); }
  void Next() override { FTable->Next(); }
  bool Eof() override { return FTable->GetEof() || FTable->IsEmpty(); }
  int64_t GetRecordCount() override { return FTable->GetRecordCount(); }
  void GetFieldValue(int32_t columnNo, TVZVariant& value) override {
    FFieldSource->GetFieldValue(columnNo, value);
  }

  void SetSQLFilter(TVZExpression* filter) override {
    if (filter == nullptr) return Cursor().SetSQLFilter(nullptr);
    filter->AssignCursor(FFieldSource.get(), nullptr, nullptr);
    Cursor().SetSQLFilter(std::make_unique<TVZExpressionFilter>(*filter));
  }

  void ApplyProjection(const std::vector<std::u16string>& fieldNames,
                       const std::vector<std::u16string>& aliases) override {
    Cursor().ApplyProjection(Names(fieldNames), Names(aliases));
  }

  bool HasIndexFor(const TVZExecOrder& order) override {
    std::vector<std::string> ascDesc;
    std::vector<std::string> caseSensitivity;
    OrderWords(order, ascDesc, caseSensitivity);
    return Cursor().IndexExists(Names(order.FieldNames), caseSensitivity, ascDesc);
  }

  void SetOrder(const TVZExecOrder& order) override {
    std::vector<std::string> ascDesc;
    std::vector<std::string> caseSensitivity;
    OrderWords(order, ascDesc, caseSensitivity);
    std::string indexName;
    bool isCreated = false;
    Cursor().FindOrCreateIndex(Names(order.FieldNames), indexName, isCreated, caseSensitivity,
                               ascDesc);
    FTable->SetIndexName(Utf16ToUtf8(AnsiToUnicode(indexName)));
  }

  bool LockShared() override { return Cursor().LockTable(TVZLockType::ltS, 2, 20, true); }
  void UnlockShared() override { Cursor().UnlockTable(TVZLockType::ltS, true); }

  void Insert() override { Cursor().InternalInitRecord(Cursor().FCurrentRecordBuffer, true); }
  void SetFieldValue(int32_t columnNo, const TVZVariant& value) override {
    Cursor().SetFieldValue(value, columnNo, Cursor().FCurrentRecordBuffer, false);
  }
  void CopyFieldValue(TVZExecTable& source, int32_t sourceColumnNo, int32_t columnNo) override {
    Cursor().CopyFieldValue(*source.GetCursor(), sourceColumnNo, columnNo);
  }
  bool Post() override {
    try {
      if (Cursor().InternalInsert()) return true;
    } catch (const EVZException& error) {
      if (error.NativeError() == kDuplicateKeyError) return false;
      throw;
    }
    throw EVZEngineError(Cursor().FErrorCode, Cursor().FErrorMessage);
  }
  void Cancel() override { Cursor().InternalCancel(); }

  void SetReadOnly(bool readOnly) override { Cursor().FReadOnly = readOnly; }
  TVZCursor* GetCursor() override { return FTable->GetHandle(); }

 private:
  TVZCursor& Cursor() const { return *FTable->GetHandle(); }

  void Attach() {
    FFieldSource = std::make_unique<TVZCursorFieldSource>(Cursor());
    const TVZFieldDefs& defs = Cursor().FVisibleFieldDefs;
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
      const TVZFieldDef& def = defs.GetFieldDef(i);
      TVZExecColumn column;
      column.FieldName = AnsiToUnicode(def.FName);
      column.FieldType = def.FAdvancedFieldType;
      column.FieldSize = def.FFieldSize;
      column.BLOBCompressionAlgorithm = def.FBLOBCompressionAlgorithm;
      column.BLOBCompressionMode = def.FBLOBCompressionMode;
      column.BLOBBlockSize = def.FBLOBBlockSize;
      FColumns.push_back(std::move(column));
    }
  }

  std::unique_ptr<TVZTable> FTable;
  bool FIsResult;
  std::unique_ptr<TVZCursorFieldSource> FFieldSource;
  std::vector<TVZExecColumn> FColumns;
};

}  // namespace

std::unique_ptr<TVZExecTable> TVZTableExecEnvironment::OpenTable(const std::u16string& databaseName,
                                                                 const std::u16string& tableName,
                                                                 bool inMemory) {
  auto table = std::make_unique<TVZTable>(LOwner);
  try {
    table->SetSessionName(FSessionName);
    table->SetDatabaseName(databaseName.empty() ? FDatabaseName : Utf16ToUtf8(databaseName));
    if (inMemory) table->SetInMemory(true);
    table->SetTableName(Utf16ToUtf8(tableName));
    table->Open();
  } catch (const std::exception& error) {
    throw EVZException(10303, "Error on opening table \"%s\" (InMemory = %d) in SQL query: %s",
                       {Utf16ToUtf8(tableName), inMemory ? 1 : 0, error.what()});
  }
  return std::make_unique<TVZTableExecTable>(std::move(table), false);
}

std::unique_ptr<TVZExecTable> TVZTableExecEnvironment::CreateResultTable(
    const std::vector<TVZExecColumn>& columns, const std::vector<TVZExecOrder>& indexes,
    bool inMemory) {
  auto table = std::make_unique<TVZTable>(LOwner);
  table->SetSessionName(FSessionName);
  if (inMemory) {
    table->SetInMemory(true);
  } else {
    table->SetTemporary(true);
  }
  table->SetTableName("TEMPORARY_TABLE_" + NewGuidText());
  for (const TVZExecColumn& column : columns) {
    TVZAdvFieldDef def;
    def.Name = Utf16ToUtf8(column.FieldName);
    def.DataType = column.FieldType;
    def.Size = column.FieldSize;
    def.BLOBCompressionAlgorithm = column.BLOBCompressionAlgorithm;
    def.BLOBCompressionMode = column.BLOBCompressionMode;
    if (column.BLOBBlockSize > 0) def.BLOBBlockSize = column.BLOBBlockSize;
    table->AdvFieldDefs().push_back(std::move(def));
  }
  for (const TVZExecOrder& order : indexes) {
    TVZAdvIndexDef index;
    index.Name = "TEMPORARY_INDEX_" + NewGuidText();
    for (const std::u16string& name : order.FieldNames) {
      TVZIndexColumn column;
      column.FFieldName = Utf16ToUtf8(name);
      column.FDescending = Listed(order.DescFields, name);
      column.FCaseInsensitive = Listed(order.CaseInsFields, name);
      index.Columns.push_back(std::move(column));
    }
    index.Unique = order.Unique;
    table->AdvIndexDefs().push_back(std::move(index));
  }
  table->CreateTable();
  try {
    table->Open();
  } catch (...) {
    try {
      table->DeleteTable();
    } catch (...) {
      // The open error is the one to report.
    }
    throw;
  }
  return std::make_unique<TVZTableExecTable>(std::move(table), true);
}

}  // namespace vz
