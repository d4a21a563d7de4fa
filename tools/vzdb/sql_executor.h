// What the SQL shell needs of the engine: one statement in, and either a result (its
// columns and a stream of rows, possibly none) or an engine error (EVZException). The
// shell formats what comes back; it never looks inside the engine.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "shell_database.h"

namespace vz {

class TVZDatabase;
class TVZQuery;

struct TVzdbBytes {
  std::vector<uint8_t> Data;
};

// One value of a result row. Text is UTF-8; date and time values arrive as text in the
// engine's text form.
using TVzdbValue =
    std::variant<std::monostate, bool, int64_t, float, double, std::string, TVzdbBytes>;

struct TVzdbColumn {
  std::string Name;
  // The SQL name of the column's type ("INTEGER", "STRING", ...).
  std::string TypeName;
};

// Parameter values by name (without the ":"), names compared ignoring ASCII case.
struct TVzdbNameLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using TVzdbParameters = std::map<std::string, TVzdbValue, TVzdbNameLess>;

class TVzdbResult {
 public:
  virtual ~TVzdbResult() = default;
  // Empty for statements that produce no rows.
  virtual const std::vector<TVzdbColumn>& Columns() const = 0;
  // Fills `row` (one value per column) with the next row; false after the last one.
  // Engine errors met while reading pass on as EVZException.
  virtual bool NextRow(std::vector<TVzdbValue>& row) = 0;
  // The rows the statement inserted, changed or deleted (0 for a query).
  virtual int64_t RowsAffected() const { return 0; }
};

class TVzdbSqlExecutor {
 public:
  virtual ~TVzdbSqlExecutor() = default;
  // Runs one statement (without its ";"); raises EVZException when it fails.
  virtual std::unique_ptr<TVzdbResult> Execute(const std::string& statement) = 0;
  // The values later statements' ":name" parameters take.
  void SetParameters(const TVzdbParameters& parameters) { FParameters = parameters; }

 protected:
  TVzdbParameters FParameters;
};

// The statements of the engine, run against the shell's database file through the component
// layer: a query component on the file (opened at the first statement, read-only when the
// file cannot be written) runs each
// statement; a statement that parses but is not runnable yet fails with 30500 "Not
// implemented yet". A missing file is made for a statement that changes something, and
// removed again when that statement fails.
class TVzdbEngineExecutor : public TVzdbSqlExecutor {
 public:
  explicit TVzdbEngineExecutor(TVzdbShellDatabase& database);
  ~TVzdbEngineExecutor() override;
  std::unique_ptr<TVzdbResult> Execute(const std::string& statement) override;

 private:
  void Close();
  void OpenIfNeeded(const std::string& fileName);
  void BindParameters();

  TVzdbShellDatabase& LDatabase;
  std::string FOpenFileName;
  std::unique_ptr<TVZDatabase> FDatabase;
  std::unique_ptr<TVZQuery> FQuery;
};

}  // namespace vz
