// A database file for the statement tests, reached as the shell reaches it: a database
// component opened for writing and a query component that runs one statement at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "access/components/components.h"
#include "access/query/query.h"

namespace vz::test {

class TDmlDatabase {
 public:
  // Opens `path`, created first when missing, under the database name `name`.
  TDmlDatabase(const std::string& path, const std::string& name);
  ~TDmlDatabase();
  TDmlDatabase(const TDmlDatabase&) = delete;
  TDmlDatabase& operator=(const TDmlDatabase&) = delete;

  // Creates the table through a table component.
  void CreateTable(const std::string& tableName, const std::vector<TVZAdvFieldDef>& columns,
                   const std::vector<TVZAdvIndexDef>& indexes);
  // Runs a statement without rows; its RowsAffected.
  int64_t Exec(const std::string& statement);
  // The rows of a query, each as its values joined by "|" (NULL as "NULL").
  std::vector<std::string> Rows(const std::string& query);

 private:
  std::string FName;
  TVZDatabase FDatabase;
  TVZQuery FQuery;
};

}  // namespace vz::test
