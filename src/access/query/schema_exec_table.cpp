/*
 * Backs the schema statements with table components. OpenTableSchema builds a TVZTableSchemaTable
 * whose TVZTable lives in the query's session, on the query's database or, when the statement
 * names a database file, on a private database component with a fresh GUID name. Schema columns
 * and indexes are converted to and from the component's advanced field and index definitions by
 * four free functions. Create and Restructure write definitions; ReadDefinition reads them back
 * after an open and close. Each other operation forwards to one TVZTable call.
 */
#include "access/query/schema_exec_table.h"

#include "access/components/database.h"
#include "access/components/session.h"
#include "access/components/table.h"
#include "platform/ascii_text.h"
#include "platform/code_page.h"
#include "platform/guid.h"
#include "platform/scope_guard.h"

namespace vz {

namespace {

// Copies a schema column into a field definition one field at a time. BLOBBlockSize is copied only
// when positive, so a zero or negative size leaves whatever the default-constructed definition
// holds.
TVZAdvFieldDef AdvFieldDef(const TVZSchemaColumn& column) {
  TVZAdvFieldDef def;
  def.Name = Utf16ToUtf8(column.Name);
  def.DataType = column.FieldType;
  def.Size = column.Length;
  def.Required = column.Required;
  def.DefaultValue = column.DefaultValue;
  def.MinValue = column.MinValue;
  def.MaxValue = column.MaxValue;
  def.BLOBCompressionAlgorithm = column.BLOBCompressionAlgorithm;
  def.BLOBCompressionMode = column.BLOBCompressionMode;
  if (column.BLOBBlockSize > 0) def.BLOBBlockSize = column.BLOBBlockSize;
  def.AutoincIncrement = column.AutoincIncrement;
  def.AutoincInitialValue = column.AutoincInitialValue;
  def.AutoincMinValue = column.AutoincMinValue;
  def.AutoincMaxValue = column.AutoincMaxValue;
  def.AutoincCycled = column.AutoincCycled;
  def.ObjectID = column.ObjectID;
  return def;
}

// The reverse of AdvFieldDef, except that BLOBBlockSize is always copied, so a definition read
// from a table carries its stored block size as it is.
TVZSchemaColumn SchemaColumn(const TVZAdvFieldDef& def) {
  TVZSchemaColumn column;
  column.Name = Utf8ToUtf16(def.Name);
  column.FieldType = def.DataType;
  column.Length = def.Size;
  column.Required = def.Required;
  column.DefaultValue = def.DefaultValue;
  column.MinValue = def.MinValue;
  column.MaxValue = def.MaxValue;
  column.BLOBCompressionAlgorithm = def.BLOBCompressionAlgorithm;
  column.BLOBCompressionMode = def.BLOBCompressionMode;
  column.BLOBBlockSize = def.BLOBBlockSize;
  column.AutoincIncrement = def.AutoincIncrement;
  column.AutoincInitialValue = def.AutoincInitialValue;
  column.AutoincMinValue = def.AutoincMinValue;
  column.AutoincMaxValue = def.AutoincMaxValue;
  column.AutoincCycled = def.AutoincCycled;
  column.ObjectID = def.ObjectID;
  return column;
}

// Membership test ignoring ASCII case, used to turn the flag name lists into per-column flags. An
// empty list gives false.
bool Listed(const std::vector<std::u16string>& names, const std::u16string& name) {
  for (const std::u16string& listed : names) {
    if (EqualsIgnoreAsciiCase(listed, name)) return true;
  }
  return false;
}

// Turns the schema form, where descending and case-insensitive columns are separate name lists,
// into per-column flags. For FieldNames {A, B} and DescFields {b}, A is ascending and B
// descending, because names match ignoring case. Flag-list names not in FieldNames are dropped.
TVZAdvIndexDef AdvIndexDef(const TVZSchemaIndex& index) {
  TVZAdvIndexDef def;
  def.Name = Utf16ToUtf8(index.Name);
  def.Unique = index.Unique;
  def.Primary = index.Primary;
  for (const std::u16string& name : index.FieldNames) {
    TVZIndexColumn column;
    column.FFieldName = Utf16ToUtf8(name);
    column.FDescending = Listed(index.DescFields, name);
    column.FCaseInsensitive = Listed(index.CaseInsFields, name);
    def.Columns.push_back(std::move(column));
  }
  return def;
}

// Rebuilds the three name lists from the per-column flags. The flag lists keep the index's column
// order.
TVZSchemaIndex SchemaIndex(const TVZAdvIndexDef& def) {
  TVZSchemaIndex index;
  index.Name = Utf8ToUtf16(def.Name);
  index.Unique = def.Unique;
  index.Primary = def.Primary;
  for (const TVZIndexColumn& column : def.Columns) {
    const std::u16string name = Utf8ToUtf16(column.FFieldName);
    index.FieldNames.push_back(name);
    if (column.FDescending) index.DescFields.push_back(name);
    if (column.FCaseInsensitive) index.CaseInsFields.push_back(name);
  }
  return index;
}

// Joins names with ';' and no trailing separator, the form AddIndex takes. {A, B} gives "A;B"; an
// empty list gives an empty string.
std::string JoinUtf8(const std::vector<std::u16string>& names) {
  std::string joined;
  for (const std::u16string& name : names) {
    if (!joined.empty()) joined += ";";
    joined += Utf16ToUtf8(name);
  }
  return joined;
}

class TVZTableSchemaTable : public TVZExecSchemaTable {
 public:
  TVZTableSchemaTable(const std::string& sessionName, const std::string& databaseName,
                      const TVZSchemaTableName& name, TVZComponent* owner)
      : LOwner(owner) {
    // The table stays on the query's database unless the statement names a file. In that case a
    // private database component is made and the table points at its generated name instead.
    std::string tableDatabase = databaseName;
    if (!name.DatabaseName.empty()) {
      FDatabase = std::make_unique<TVZDatabase>(owner);
      FDatabase->SetSessionName(sessionName);
      FDatabase->SetDatabaseName("ExternalDb" + NewGuidText());
      FDatabase->SetDatabaseFileName(Utf16ToUtf8(name.DatabaseName));
      FDatabase->SetPassword(UnicodeToAnsi(name.Password));
      FDatabase->SetSilentMode(true);
      // The private database copies DisableTempFiles from the query's database only when the
      // session knows that database. A null lookup leaves the component's own setting.
      const TVZDatabase* query =
          Sessions().GetSessionByName(sessionName).FindDatabase(databaseName);
      if (query != nullptr) FDatabase->SetDisableTempFiles(query->GetDisableTempFiles());
      tableDatabase = FDatabase->GetDatabaseName();
    }
    FTable = std::make_unique<TVZTable>(owner);
    FTable->SetSessionName(sessionName);
    FTable->SetDatabaseName(tableDatabase);
    FTable->SetTableName(Utf16ToUtf8(name.TableName));
    FTable->SetInMemory(name.InMemory);
  }

  // Unlike the component's Exists, a database that cannot be opened is an error, not a
  // missing table: DROP TABLE must not report it as done.
  bool Exists() override {
    // The guard closes the database on every return or exception, quietly, so a close error never
    // replaces the answer or the open error.
    TVZSession& session = Sessions().GetSessionByName(FTable->GetSessionName());
    TVZDatabase& database = session.OpenDatabase(FTable->GetDatabaseName(), LOwner);
    TScopeGuard close(Quietly([&] { session.CloseDatabase(database); }));
    return database.TableExists(FTable->GetTableName());
  }

  void Create(const std::vector<TVZSchemaColumn>& columns,
              const std::vector<TVZSchemaIndex>& indexes) override {
    // Definitions already on the component are cleared first, so the table is created from this
    // call's lists alone.
    FTable->AdvFieldDefs().clear();
    FTable->AdvIndexDefs().clear();
    for (const TVZSchemaColumn& column : columns)
      FTable->AdvFieldDefs().push_back(AdvFieldDef(column));
    for (const TVZSchemaIndex& index : indexes)
      FTable->AdvIndexDefs().push_back(AdvIndexDef(index));
    FTable->CreateTable();
  }

  void Delete() override { FTable->DeleteTable(); }
  void Empty() override { FTable->EmptyTable(); }
  void Rename(const std::u16string& newTableName) override {
    FTable->RenameTable(Utf16ToUtf8(newTableName));
  }
  void RenameColumn(const std::u16string& columnName, const std::u16string& newName) override {
    FTable->RenameField(Utf16ToUtf8(columnName), Utf16ToUtf8(newName));
  }

  void ReadDefinition(std::vector<TVZSchemaColumn>& columns,
                      std::vector<TVZSchemaIndex>& indexes) override {
    // Opening fills the restructure definitions with the stored ones.
    FTable->Open();
    // Closed at once: only the definitions the open filled are needed, and they are still readable
    // after the close.
    FTable->Close();
    // The output lists are replaced, not appended to.
    columns.clear();
    indexes.clear();
    for (const TVZAdvFieldDef& def : FTable->RestructureFieldDefs())
      columns.push_back(SchemaColumn(def));
    for (const TVZAdvIndexDef& def : FTable->RestructureIndexDefs())
      indexes.push_back(SchemaIndex(def));
  }

  bool Restructure(const std::vector<TVZSchemaColumn>& columns,
                   const std::vector<TVZSchemaIndex>& indexes, std::string& log) override {
    // Replaces any restructure definitions left by an earlier ReadDefinition. The success flag and
    // the log come straight from RestructureTable.
    FTable->RestructureFieldDefs().clear();
    FTable->RestructureIndexDefs().clear();
    for (const TVZSchemaColumn& column : columns) {
      FTable->RestructureFieldDefs().push_back(AdvFieldDef(column));
    }
    for (const TVZSchemaIndex& index : indexes) {
      FTable->RestructureIndexDefs().push_back(AdvIndexDef(index));
    }
    return FTable->RestructureTable(log);
  }

  void AddIndex(const TVZSchemaIndex& index) override {
    // The field lists go over as ';'-joined names, and the option pair is Primary then Unique.
    FTable->AddIndex(Utf16ToUtf8(index.Name), JoinUtf8(index.FieldNames),
                     JoinUtf8(index.CaseInsFields), JoinUtf8(index.DescFields),
                     {index.Primary, index.Unique});
  }

  void DeleteIndex(const std::u16string& indexName) override {
    FTable->DeleteIndex(Utf16ToUtf8(indexName));
  }

 private:
  // The owner the databases opened by Exists are given.
  TVZComponent* LOwner;
  // Declared first: the table goes before the private database it uses.
  std::unique_ptr<TVZDatabase> FDatabase;
  std::unique_ptr<TVZTable> FTable;
};

}  // namespace

// Each call builds a new schema table. A private database, if any, lives exactly as long as the
// returned object.
std::unique_ptr<TVZExecSchemaTable> OpenTableSchema(const std::string& sessionName,
                                                    const std::string& databaseName,
                                                    const TVZSchemaTableName& name,
                                                    TVZComponent* owner) {
  return std::make_unique<TVZTableSchemaTable>(sessionName, databaseName, name, owner);
}

}  // namespace vz
