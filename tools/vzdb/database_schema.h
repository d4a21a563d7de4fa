// What the SQL shell's .tables, .schema and .indexes show: the tables of a database file
// and their stored definitions, read from the table list and each table's metadata with
// the file opened read-only and no session taken.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "shell_database.h"
#include "sql_dump.h"
#include "sql_shell.h"
#include "storage/crypto/crypto_algorithm.h"

namespace vz {

class TVZDiskPageManager;
class TVZDiskTable;

using TVzdbTableVisitor = std::function<void(TVZDiskPageManager&, TVZDiskTable&)>;
// Opens the file read-only and calls `visit` with each table chosen: all of them in name
// order (ignoring case), or the one named (UTF-8; engine error 30396 when there is none).
void ForEachTable(const std::string& fileName, const TVZPassword& password,
                  const std::optional<std::string>& tableName, const TVzdbTableVisitor& visit);

// Names in UTF-8, one a line, sorted ignoring case.
void WriteTableNames(const std::string& fileName, const TVZPassword& password, std::ostream& out);
// CREATE TABLE and CREATE INDEX statements of every table, or of the one named (UTF-8;
// engine error 30396 when there is none).
void WriteSchema(const std::string& fileName, const TVZPassword& password,
                 const std::optional<std::string>& tableName, std::ostream& out);
// Every index as "table.index", or the index names of the one table named.
void WriteIndexNames(const std::string& fileName, const TVZPassword& password,
                     const std::optional<std::string>& tableName, std::ostream& out);

// The names of every table and column (UTF-8, sorted, each once), written as SQL takes them
// (in brackets when not a plain word): what Tab completes.
std::vector<std::string> TableAndColumnNames(const std::string& fileName,
                                             const TVZPassword& password);

// The dot commands' view of the shell's database file; the file is opened anew for each, so
// that what other sessions changed meanwhile shows.
class TVzdbFileSchema : public TVzdbSchemaSource {
 public:
  explicit TVzdbFileSchema(TVzdbShellDatabase& database) : LDatabase(database) {}
  void WriteTables(std::ostream& out) override {
    WriteTableNames(LDatabase.ReadFileName(), LDatabase.Password(), out);
  }
  void WriteSchema(const std::optional<std::string>& table, std::ostream& out) override {
    vz::WriteSchema(LDatabase.ReadFileName(), LDatabase.Password(), table, out);
  }
  void WriteIndexes(const std::optional<std::string>& table, std::ostream& out) override {
    WriteIndexNames(LDatabase.ReadFileName(), LDatabase.Password(), table, out);
  }
  void WriteDump(const std::optional<std::string>& table, std::ostream& out) override {
    WriteSqlDump(LDatabase.ReadFileName(), LDatabase.Password(), table, out);
  }
  std::vector<std::string> Names() {
    return TableAndColumnNames(LDatabase.ReadFileName(), LDatabase.Password());
  }

 private:
  TVzdbShellDatabase& LDatabase;
};

}  // namespace vz
