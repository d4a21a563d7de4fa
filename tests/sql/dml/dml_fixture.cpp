/*
 * Implements the wrapper the statement tests use. The constructor opens the file, creating it only
 * when it is absent, and binds the query component to the database by the given name. Exec and
 * Rows then reuse that one query component, each closing it before setting new SQL. The destructor
 * closes the query and then the database.
 */
#include "sql/dml/dml_fixture.h"

#include <filesystem>

#include "platform/scope_guard.h"

namespace vz::test {

TDmlDatabase::TDmlDatabase(const std::string& path, const std::string& name) : FName(name) {
  FDatabase.SetDatabaseName(name);
  FDatabase.SetDatabaseFileName(path);
  // An existing file, such as a copied base, is opened as it stands and never recreated.
  if (!std::filesystem::exists(path)) FDatabase.CreateDatabase();
  FDatabase.SetSilentMode(true);
  FDatabase.Open();
  FQuery.SetDatabaseName(name);
  FQuery.SetParamCheck(false);
}

TDmlDatabase::~TDmlDatabase() {
  RunQuietly([this] {
    FQuery.Close();
    FQuery.UnPrepare();
    FDatabase.Close();
  });
}

void TDmlDatabase::CreateTable(const std::string& tableName,
                               const std::vector<TVZAdvFieldDef>& columns,
                               const std::vector<TVZAdvIndexDef>& indexes) {
  TVZTable table;
  table.SetDatabaseName(FName);
  table.SetTableName(tableName);
  table.AdvFieldDefs() = columns;
  table.AdvIndexDefs() = indexes;
  table.CreateTable();
}

int64_t TDmlDatabase::Exec(const std::string& statement) {
  // The component may still hold the previous statement or an open result, so it is closed before
  // its SQL is replaced.
  FQuery.Close();
  FQuery.SetSQL({statement});
  FQuery.ExecSQL();
  return FQuery.GetRowsAffected();
}

std::vector<std::string> TDmlDatabase::Rows(const std::string& query) {
  FQuery.Close();
  FQuery.SetSQL({query});
  FQuery.Open();
  // The guard closes the result even when reading a row throws.
  TScopeGuard close([this] { FQuery.Close(); });
  std::vector<std::string> rows;
  for (; !FQuery.GetEof(); FQuery.Next()) {
    std::string row;
    for (int32_t i = 0; i < FQuery.GetFieldCount(); ++i) {
      const TField& field = FQuery.GetField(i);
      if (i > 0) row += "|";
      row += field.IsNull() ? "NULL" : field.GetAsString();
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace vz::test
