// Puts ready-made tables into an existing database file for the SQL script tests, through
// the engine's own table creation (until the shell can run CREATE TABLE itself).
//
//   sql_fixture PRESET FILE
//   sql_fixture fill FILE TABLE ROWS
//
//   shop   customers (primary key, NOT NULL, CHECK bounds, a default, a compressed memo),
//          orders (64-bit auto-increment with options, a date-time default, a unique
//          descending index and a two-column case-insensitive one), and "order lines"
//          (names that need brackets: a blank, a keyword, a non-ASCII letter)
//   empty  one table "t" with one INTEGER column and no index
//   numbers  table "t" (a INTEGER, b STRING(10), c INTEGER, d DATETIME) with six rows, an
//          index on c, and NULLs in c and d
//   memos  table "verk" (id INTEGER, DagsTimi DATETIME, Texti MEMO, Wide WIDEMEMO compressed)
//          with five rows: NULL memos, a memo of several BLOB pages, letters outside ASCII
//   relations  tables for joins, grouping and set operations, with NULLs and repeated keys:
//          a (k INTEGER, v STRING(10), m MEMO), b (k INTEGER with an index, w INTEGER,
//          m MEMO), sales (g STRING(10), v INTEGER, d DOUBLE, n MEMO), and c1 .. c12
//          (k INTEGER, n INTEGER) holding the keys 1, 2 and NULL
//   ranges table "r" with each value in an indexed and an unindexed column: whole numbers in
//          i (ascending index), j (descending index) and k; dates in d (index) and e; times
//          in t (index) and u; strings longer than an index keeps in n (index) and m
//   fill   appends rows to a table that exists (made by CREATE TABLE): ROWS is a text file
//          of a line of column names, then a line per row, cells separated by TAB; an empty
//          cell leaves the column to its default. The password of an encrypted file comes
//          from QUILLET_PASSWORD.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "access/components/components.h"
#include "platform/code_page.h"
#include "platform/password_prompt.h"
#include "storage/system_files/disk_database_data.h"
#include "support/table_builder.h"

namespace vz {
namespace {

using enum TVZAdvancedFieldType;

std::string Ansi(const std::string& utf8) { return UnicodeToAnsi(Utf8ToUtf16(utf8)); }

TVZIndexDef& AddIndex(test::TTableBuilder& table, const std::string& name, bool unique,
                      bool primary, const std::vector<std::string>& columns,
                      const std::vector<std::string>& order,
                      const std::vector<std::string>& caseSensitivity) {
  auto& index = static_cast<TVZIndexDef&>(table.Definition().GetIndexDefs().AddCreated());
  index.FName = name;
  index.FUnique = unique;
  index.FPrimary = primary;
  index.AssignByNames(columns, order, caseSensitivity);
  return index;
}

void CreateShop(TVZDiskDatabaseData& database) {
  test::TTableBuilder customers;
  customers.Add("id", aftAutoInc);
  customers.Add("name", aftString, 40);
  customers.Add("email", aftWideString, 60);
  customers.Add("born", aftDate);
  customers.Add("balance", aftCurrency).FDefaultValue = test::Float(0);
  TVZFieldDef& note = customers.Add("note", aftMemo);
  note.FBLOBBlockSize = 4096;
  note.FBLOBCompressionAlgorithm = TVZCompressionAlgorithm::acaZLIB;
  note.FBLOBCompressionMode = 6;
  AddIndex(customers, "C_PK$id", true, true, {"id"}, {"ASC"}, {"CASE"});
  TVZConstraintDefs& rules = customers.Definition().GetConstraintDefs();
  rules.AddPK("C_PK$id", "C_PK$id", {"id"});
  rules.AddNotNull("", "name");
  rules.AddCheck("", "balance", test::Int(0), test::Int(1000000));
  customers.Create(database, "customers");

  test::TTableBuilder orders;
  TVZFieldDef& orderNo = orders.Add("order_no", aftAutoIncLargeint);
  orderNo.FAutoincIncrement = 5;
  orderNo.FAutoincInitialValue = 1000;
  orders.Add("customer_id", aftInteger);
  orders.Add("placed", aftDateTime).FDefaultValue = test::Text("NOW");
  orders.Add("total", aftDouble);
  orders.Add("paid", aftBoolean);
  orders.Add("code", aftChar, 8).FDefaultValue.SetAsWideString(u"\"it's\"");
  AddIndex(orders, "ix_order_no", true, false, {"order_no"}, {"DESC"}, {"CASE"});
  AddIndex(orders, "ix_customer_code", false, false, {"customer_id", "code"}, {"ASC", "ASC"},
           {"CASE", "NO_CASE"});
  orders.Definition().GetConstraintDefs().AddUnique("C_Unique$order_no", "ix_order_no",
                                                    {"order_no"});
  orders.Create(database, "orders");

  test::TTableBuilder lines;
  lines.Add("order_no", aftLargeint);
  lines.Add("select", aftSmallint);
  lines.Add(Ansi("päck"), aftBytes, 4);
  lines.Add("weight", aftSingle);
  AddIndex(lines, "i$order_no", false, false, {"order_no"}, {"ASC"}, {"CASE"});
  lines.Create(database, "order lines");
}

void CreateEmpty(TVZDiskDatabaseData& database) {
  test::TTableBuilder table;
  table.Add("a", aftInteger);
  table.Create(database, "t");
}

// Through the components, so that the indexes are kept as the rows go in. Each row gives
// the columns' values as text, in the columns' order; an empty text leaves NULL.
void CreateTable(const std::string& path, const std::string& tableName,
                 const std::vector<TVZAdvFieldDef>& columns,
                 const std::vector<TVZAdvIndexDef>& indexes,
                 const std::vector<std::vector<std::string>>& rows) {
  TVZDatabase database;
  database.SetDatabaseName("fixture");
  database.SetDatabaseFileName(path);
  database.SetSilentMode(true);
  database.Open();
  TVZTable table;
  table.SetDatabaseName("fixture");
  table.SetTableName(tableName);
  table.AdvFieldDefs() = columns;
  table.AdvIndexDefs() = indexes;
  table.CreateTable();
  table.Open();
  for (const std::vector<std::string>& row : rows) {
    table.Insert();
    for (size_t i = 0; i < row.size(); ++i) {
      if (!row[i].empty()) table.FieldByName(columns[i].Name).SetAsString(row[i]);
    }
    table.Post();
  }
  table.Close();
  database.Close();
  Sessions().GetSessionByName("Default").DropConnections();
}

void CreateNumbers(const std::string& path) {
  CreateTable(path, "t",
              {{.Name = "a", .DataType = aftInteger},
               {.Name = "b", .DataType = aftString, .Size = 10},
               {.Name = "c", .DataType = aftInteger},
               {.Name = "d", .DataType = aftDateTime}},
              {{.Name = "ix_c", .Columns = {{.FFieldName = "c"}}}},
              {{"1", "one", "30", "2024-03-01"},
               {"2", "two", "10", "2024-03-01 12:30:00"},
               {"3", "three", "30", "2024-03-02 23:59:59"},
               {"4", "four", "20", ""},
               {"5", "five", "10", "2024-03-03"},
               {"6", "six", "", "2024-02-29 08:00:00"}});
}

void CreateMemos(const std::string& path) {
  std::string manyPages = "Long:";
  for (int i = 0; manyPages.size() < 9000; ++i) manyPages += " line " + std::to_string(i);
  CreateTable(path, "verk",
              {{.Name = "id", .DataType = aftInteger},
               {.Name = "DagsTimi", .DataType = aftDateTime},
               {.Name = "Texti", .DataType = aftMemo},
               {.Name = "Wide",
                .DataType = aftWideMemo,
                .BLOBCompressionAlgorithm = TVZCompressionAlgorithm::acaZLIB,
                .BLOBCompressionMode = 6}},
              {},
              {{"1", "2024-03-01 09:00:00", "Call the plumber", "Call \u00c5sa \u4e2d"},
               {"2", "2024-03-01 12:00:00", "Pay rent", ""},
               {"3", "2024-03-02 08:30:00", "", ""},
               {"4", "2024-03-02 17:00:00", "call mom \u00e9t\u00e9", "Ring"},
               {"5", "2024-03-03 10:00:00", manyPages, "Long"}});
}

void CreateRanges(const std::string& path) {
  std::vector<TVZAdvFieldDef> columns = {{.Name = "id", .DataType = aftInteger}};
  std::vector<TVZAdvIndexDef> indexes;
  // Each value twice or three times: in indexed columns and in one without an index.
  const auto add = [&](TVZAdvancedFieldType type, int32_t size,
                       const std::vector<std::pair<std::string, int>>& names) {
    for (const auto& [name, index] : names) {
      columns.push_back({.Name = name, .DataType = type, .Size = size});
      if (index != 0) {
        indexes.push_back(
            {.Name = "ix_" + name, .Columns = {{.FFieldName = name, .FDescending = index < 0}}});
      }
    }
  };
  add(aftInteger, 0, {{"i", 1}, {"j", -1}, {"k", 0}});
  add(aftDate, 0, {{"d", 1}, {"e", 0}});
  add(aftTime, 0, {{"t", 1}, {"u", 0}});
  add(aftString, 40, {{"n", 1}, {"m", 0}});
  std::vector<std::vector<std::string>> rows;
  const auto row = [&](const std::string& id, const std::string& number, const std::string& date,
                       const std::string& time, const std::string& name) {
    rows.push_back({id, number, number, number, date, date, time, time, name, name});
  };
  row("1", "0", "2024-03-01", "08:00:00", "Abbbbbbbbbbbbbbbbbbba");
  row("2", "1", "2024-03-02", "12:00:00", "abbbbbbbbbbbbbbbbbbbc");
  row("3", "2", "2024-03-03", "12:30:00", "abbbbbbbbbbbbbbbbbbbb");
  row("4", "3", "2024-03-04", "18:00:00", "Abbbbbbbbbbbbbbbbbbbd");
  row("5", "-1", "2024-02-29", "00:00:00", "b");
  row("6", "", "", "", "");
  CreateTable(path, "r", columns, indexes, rows);
}

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream stream(line);
  std::string cell;
  while (std::getline(stream, cell, '\t')) cells.push_back(cell);
  if (!line.empty() && line.back() == '\t') cells.emplace_back();
  return cells;
}

void FillTable(const std::string& path, const std::string& tableName, const std::string& rows) {
  std::ifstream file(rows);
  if (!file) throw std::runtime_error("cannot read " + rows);
  std::string line;
  std::getline(file, line);
  const std::vector<std::string> names = Cells(line);
  TVZDatabase database;
  database.SetDatabaseName("fixture");
  database.SetDatabaseFileName(path);
  database.SetPassword(PasswordFromEnvironment().value_or(""));
  database.SetSilentMode(true);
  database.Open();
  TVZTable table;
  table.SetDatabaseName("fixture");
  table.SetTableName(tableName);
  table.Open();
  while (std::getline(file, line)) {
    const std::vector<std::string> cells = Cells(line);
    table.Insert();
    for (size_t i = 0; i < cells.size() && i < names.size(); ++i) {
      if (!cells[i].empty()) table.FieldByName(names[i]).SetAsString(cells[i]);
    }
    table.Post();
  }
  table.Close();
  database.Close();
  Sessions().GetSessionByName("Default").DropConnections();
}

void CreateRelations(const std::string& path) {
  CreateTable(path, "a",
              {{.Name = "k", .DataType = aftInteger},
               {.Name = "v", .DataType = aftString, .Size = 10},
               {.Name = "m", .DataType = aftMemo}},
              {},
              {{"1", "x", "memo one"},
               {"1", "y", ""},
               {"2", "z", "memo two"},
               {"", "n", "memo n"},
               {"3", "", ""}});
  CreateTable(path, "b",
              {{.Name = "k", .DataType = aftInteger},
               {.Name = "w", .DataType = aftInteger},
               {.Name = "m", .DataType = aftMemo}},
              {{.Name = "ix_k", .Columns = {{.FFieldName = "k"}}}},
              {{"2", "20", ""},
               {"1", "10", "memo one"},
               {"2", "21", "b2"},
               {"", "30", ""},
               {"4", "40", "b4"}});
  CreateTable(path, "sales",
              {{.Name = "g", .DataType = aftString, .Size = 10},
               {.Name = "v", .DataType = aftInteger},
               {.Name = "d", .DataType = aftDouble},
               {.Name = "n", .DataType = aftMemo}},
              {},
              {{"east", "10", "1.5", "big"},
               {"west", "5", "2", "small"},
               {"east", "", "0.5", "big"},
               {"", "7", "", ""},
               {"east", "10", "3", "Big"},
               {"", "1", "1", "small"},
               {"north", "", "", ""}});
  for (int i = 1; i <= 12; ++i) {
    CreateTable(path, "c" + std::to_string(i),
                {{.Name = "k", .DataType = aftInteger}, {.Name = "n", .DataType = aftInteger}}, {},
                {{"2", std::to_string(i * 10)}, {"", "0"}, {"1", std::to_string(i)}});
  }
}

}  // namespace
}  // namespace vz

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "fill") {
    try {
      vz::FillTable(argv[2], argv[3], argv[4]);
      return 0;
    } catch (const std::exception& error) {
      std::cerr << "sql_fixture: " << error.what() << "\n";
      return 1;
    }
  }
  if (argc != 3) {
    std::cerr << "usage: sql_fixture shop|empty|numbers|memos|ranges|relations FILE\n"
                 "       sql_fixture fill FILE TABLE ROWS\n";
    return 2;
  }
  const std::string preset = argv[1];
  try {
    if (preset == "relations") {
      vz::CreateRelations(argv[2]);
      return 0;
    }
    if (preset == "numbers" || preset == "memos" || preset == "ranges") {
      if (preset == "numbers") vz::CreateNumbers(argv[2]);
      if (preset == "memos") vz::CreateMemos(argv[2]);
      if (preset == "ranges") vz::CreateRanges(argv[2]);
      return 0;
    }
    vz::TVZDiskDatabaseData database(argv[2]);
    vz::TVZSessionConnection session;
    database.ConnectSession(session);
    if (preset == "shop") {
      vz::CreateShop(database);
    } else if (preset == "empty") {
      vz::CreateEmpty(database);

    } else {
      std::cerr << "sql_fixture: unknown preset '" << preset << "'\n";
      return 2;
    }
    database.DisconnectSession(session);
  } catch (const std::exception& error) {
    std::cerr << "sql_fixture: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
