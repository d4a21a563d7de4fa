// An executor that answers prepared results and errors, for testing the SQL shell without
// an engine that can run statements.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sql_executor.h"
#include "storage/exception.h"

namespace vz::test {

class TFakeResult : public TVzdbResult {
 public:
  TFakeResult(std::vector<TVzdbColumn> columns, std::vector<std::vector<TVzdbValue>> rows)
      : FColumns(std::move(columns)), FRows(std::move(rows)) {}
  const std::vector<TVzdbColumn>& Columns() const override { return FColumns; }
  bool NextRow(std::vector<TVzdbValue>& row) override {
    if (FNext == FRows.size()) return false;
    row = FRows[FNext++];
    return true;
  }

 private:
  std::vector<TVzdbColumn> FColumns;
  std::vector<std::vector<TVzdbValue>> FRows;
  size_t FNext = 0;
};

// Statements it knows give their result; any other fails with engine error 30153.
class TFakeExecutor : public TVzdbSqlExecutor {
 public:
  void Answer(const std::string& statement, std::vector<TVzdbColumn> columns,
              std::vector<std::vector<TVzdbValue>> rows) {
    FAnswers[statement] = {std::move(columns), std::move(rows)};
  }
  std::unique_ptr<TVzdbResult> Execute(const std::string& statement) override {
    Executed.push_back(statement);
    const auto answer = FAnswers.find(statement);
    if (answer == FAnswers.end()) {
      throw EVZException(30153, "SQL token expected, but '%s' found at line %d, column %d",
                         {statement, 1, 1});
    }
    return std::make_unique<TFakeResult>(answer->second.first, answer->second.second);
  }

  std::vector<std::string> Executed;

 private:
  std::map<std::string, std::pair<std::vector<TVzdbColumn>, std::vector<std::vector<TVzdbValue>>>>
      FAnswers;
};

}  // namespace vz::test
