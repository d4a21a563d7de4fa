// Puts ready-made tables into an existing database file for the SQL script tests, through
// the engine's own table creation (until the shell can run CREATE TABLE itself).
//
//   sql_fixture PRESET FILE
//
//   shop   customers (primary key, NOT NULL, CHECK bounds, a default, a compressed memo),
//          orders (64-bit auto-increment with options, a date-time default, a unique
//          descending index and a two-column case-insensitive one), and "order lines"
//          (names that need brackets: a blank, a keyword, a non-ASCII letter)
//   empty  one table "t" with one INTEGER column and no index
//   numbers  table "t" (a INTEGER, b STRING(10), c INTEGER, d DATETIME) with six rows, an
//          index on c, and NULLs in c and d
#include <iostream>
#include <string>

#include "access/components/components.h"
#include "platform/code_page.h"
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

// Through the components, so that the index is kept as the rows go in.
void CreateNumbers(const std::string& path) {
  TVZDatabase database;
  database.SetDatabaseName("fixture");
  database.SetDatabaseFileName(path);
  database.SetSilentMode(true);
  database.Open();
  TVZTable table;
  table.SetDatabaseName("fixture");
  table.SetTableName("t");
  table.AdvFieldDefs() = {{.Name = "a", .DataType = aftInteger},
                          {.Name = "b", .DataType = aftString, .Size = 10},
                          {.Name = "c", .DataType = aftInteger},
                          {.Name = "d", .DataType = aftDateTime}};
  table.AdvIndexDefs() = {{.Name = "ix_c", .Columns = {{.FFieldName = "c"}}}};
  table.CreateTable();
  table.Open();
  struct Row {
    int a;
    const char* b;
    const char* c;  // NULL when empty
    const char* d;
  };
  const Row rows[] = {{1, "one", "30", "2024-03-01"},
                      {2, "two", "10", "2024-03-01 12:30:00"},
                      {3, "three", "30", "2024-03-02 23:59:59"},
                      {4, "four", "20", ""},
                      {5, "five", "10", "2024-03-03"},
                      {6, "six", "", "2024-02-29 08:00:00"}};
  for (const Row& row : rows) {
    table.Insert();
    table.FieldByName("a").SetAsInteger(row.a);
    table.FieldByName("b").SetAsString(row.b);
    table.FieldByName("c").SetAsString(row.c);
    table.FieldByName("d").SetAsString(row.d);
    table.Post();
  }
  table.Close();
  database.Close();
  Sessions().GetSessionByName("Default").DropConnections();
}

}  // namespace
}  // namespace vz

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: sql_fixture shop|empty|numbers FILE\n";
    return 2;
  }
  const std::string preset = argv[1];
  try {
    if (preset == "numbers") {
      vz::CreateNumbers(argv[2]);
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
