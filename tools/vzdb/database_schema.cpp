/*
 * Reads table names and definitions from a database file opened read-only. TTableListReader opens
 * the file, loads the system directory and then the table list it points to. ForEachTable builds a
 * TVZDiskTable on the reader's page manager for each chosen table and passes it to a visitor; the
 * schema, index and name functions supply that visitor as a lambda. WriteTableNames needs only the
 * table list and builds no TVZDiskTable. Tables are ordered by name ignoring case, and a stable
 * sort keeps the stored order among names that differ only in case.
 */
#include "database_schema.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <vector>

#include "platform/code_page.h"
#include "schema_text.h"
#include "storage/disk_page_manager.h"
#include "storage/system_files/system_directory.h"
#include "storage/system_files/table_list_file.h"
#include "tables/records/disk_table.h"

namespace vz {

namespace {

// Session number given to every TVZDiskTable built in this file.
constexpr int32_t kReadSession = 0;

// Used only as a sort key, so "orders" and "ORDERS" compare equal. The cast to unsigned char keeps
// bytes of 0x80 and above from reaching std::toupper as negative values, which would be undefined.
std::string Upper(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// The file opened read-only with its table list loaded.
class TTableListReader {
 public:
  TTableListReader(const std::string& fileName, const TVZPassword& password) {
    bool readOnly = true, repairNeeded = false, multiUser = false;
    FPageManager.OpenDatabase(fileName, password, readOnly, repairNeeded, false, multiUser);
    TVZSystemDirectory directory(FPageManager);
    directory.LoadDirectory();
    FTables.OpenFile(directory.GetFileFirstPageNo(TVZDBFileType::dbftTablesList));
    FTables.Load();
  }
  TVZDiskPageManager& PageManager() { return FPageManager; }
  const TVZTableListFile& Tables() const { return FTables; }

 private:
  TVZDiskPageManager FPageManager;
  // FPageManager is declared before this member, so it is constructed first and this reference to
  // it is already valid; swapping the two declarations would break that.
  TVZTableListFile FTables{FPageManager};
};

std::string Utf8(const std::string& ansi) { return Utf16ToUtf8(AnsiToUnicode(ansi)); }

}  // namespace

void ForEachTable(const std::string& fileName, const TVZPassword& password,
                  const std::optional<std::string>& tableName, const TVzdbTableVisitor& visit) {
  TTableListReader reader(fileName, password);
  const TVZTableListFile& tables = reader.Tables();
  std::vector<TVZTableListItem> chosen;
  if (tableName) {
    // The UTF-8 name is converted to UTF-16 and then to ANSI so that it matches the table names as
    // they are stored.
    chosen.push_back(tables.OpenTable(UnicodeToAnsi(Utf8ToUtf16(*tableName))));
  } else {
    chosen = tables.GetTableList();
    std::stable_sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) {
      return Upper(a.TableName) < Upper(b.TableName);
    });
  }
  for (const TVZTableListItem& item : chosen) {
    // Each table object lives for one loop pass only. All of them share the reader's page manager,
    // which outlives every one.
    TVZDiskTable table(reader.PageManager(), kReadSession, item);
    visit(reader.PageManager(), table);
  }
}

void WriteTableNames(const std::string& fileName, const TVZPassword& password, std::ostream& out) {
  // Only the names are needed, so no table's metadata is read.
  TTableListReader reader(fileName, password);
  const TVZTableListFile& tables = reader.Tables();
  std::vector<std::string> names;
  for (const TVZTableListItem& item : tables.GetTableList()) names.push_back(item.TableName);
  std::stable_sort(names.begin(), names.end(),
                   [](const auto& a, const auto& b) { return Upper(a) < Upper(b); });
  for (const std::string& name : names) out << Utf8(name) << "\n";
}

void WriteSchema(const std::string& fileName, const TVZPassword& password,
                 const std::optional<std::string>& tableName, std::ostream& out) {
  ForEachTable(fileName, password, tableName, [&](TVZDiskPageManager&, TVZDiskTable& table) {
    out << TableSchemaText(table.GetTableName(), table.GetDefinition());
  });
}

void WriteIndexNames(const std::string& fileName, const TVZPassword& password,
                     const std::optional<std::string>& tableName, std::ostream& out) {
  ForEachTable(fileName, password, tableName, [&](TVZDiskPageManager&, TVZDiskTable& table) {
    const TVZIndexDefs& indexes = table.GetDefinition().GetIndexDefs();
    for (int32_t i = 0; i < indexes.GetCount(); ++i) {
      const std::string index = Utf8(indexes.GetIndexDef(i).FName);
      // With a table named, only the index name is printed; otherwise the table is prefixed, so
      // index ByDate of table Orders prints "Orders.ByDate".
      out << (tableName ? index : Utf8(table.GetTableName()) + "." + index) << "\n";
    }
  });
}

std::vector<std::string> TableAndColumnNames(const std::string& fileName,
                                             const TVZPassword& password) {
  std::vector<std::string> names;
  ForEachTable(fileName, password, std::nullopt, [&](TVZDiskPageManager&, TVZDiskTable& table) {
    names.push_back(SqlName(Utf8(table.GetTableName())));
    const TVZFieldDefs& fields = table.GetDefinition().GetFieldDefs();
    for (int32_t i = 0; i < fields.GetCount(); ++i)
      names.push_back(SqlName(Utf8(fields.GetFieldDef(i).FName)));
  });
  // Sorting before std::unique is what makes every name appear once, for example a column name
  // shared by several tables. The order is byte order of the SqlName output, not case-insensitive.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace vz
