// The engine's entry point for SQL: one processor per prepared query. A run lexes the
// script with the current parameter values (a lone INSERT may keep the parse of the run
// before, see StartRun), then takes its statements one at a time: each is dispatched to
// its command class and parsed, and the command of the last one is kept. Running the commands (and
// handing back the last result's cursor) arrives with the relational operators, which will drive
// StartRun and ParseNextCommand.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sql/expr/expression.h"
#include "sql/lexer/lexer.h"
#include "sql/lexer/sql_params.h"
#include "sql/parser/sql_command.h"

namespace vz {

class TVZSQLInsert;

class TVZSQLProcessor {
 public:
  // `query` is the query dataset that owns the processor (borrowed, may be null).
  explicit TVZSQLProcessor(const TVZExprDataset* query);
  ~TVZSQLProcessor();
  TVZSQLProcessor(const TVZSQLProcessor&) = delete;
  TVZSQLProcessor& operator=(const TVZSQLProcessor&) = delete;

  // Stores the script; nothing is lexed or parsed yet.
  void PrepareStatement(std::u16string sqlText) { FSqlText = std::move(sqlText); }

  // Zeroes RowsAffected, frees the last command and lexer, and lexes the script with the
  // parameter list as it is now (lexical and parameter errors surface here). A script of
  // one INSERT whose command can take the new parameter values as it is (see
  // TVZSQLInsert::RebindParameters) keeps its lexer and command instead: a prepared INSERT
  // run once per row is lexed and parsed once.
  void StartRun();
  // Frees the previous command and parses the next statement of the run into its command;
  // false when no statement is left. 30145 when the script holds no statement at all.
  bool ParseNextCommand();
  // The command parsed last, or null.
  TVZSQLCommand* GetCommand() const { return Queries.empty() ? nullptr : Queries.back().get(); }

  bool GetReadOnly() const { return FReadOnly; }
  bool GetRequestLive() const { return FRequestLive; }
  void SetRequestLive(bool value) { FRequestLive = value; }
  bool GetInMemory() const { return FInMemory; }
  void SetInMemory(bool value) { FInMemory = value; }
  int64_t GetRowsAffected() const { return FRowsAffected; }
  // A run's statement reports the rows it changed.
  void AddRowsAffected(int64_t count) { FRowsAffected += count; }
  TVZSQLParams& SQLParams() { return *FSQLParams; }

  const TVZExprDataset* VZQuery;
  // At most one: the command parsed last.
  std::vector<std::unique_ptr<TVZSQLCommand>> Queries;

 private:
  bool FReadOnly = false;
  bool FRequestLive = false;
  bool FInMemory = false;
  int64_t FRowsAffected = 0;
  std::unique_ptr<TVZLexer> FLex;
  // The script's only command, an INSERT that takes new parameter values without a parse;
  // while FReplay, the run's next command is this one again.
  TVZSQLInsert* LRebindable = nullptr;
  bool FReplay = false;
  std::u16string FSqlText;
  std::unique_ptr<TVZSQLParams> FSQLParams;
};

}  // namespace vz
