/*
 * Runs the processor's script one statement at a time: each statement other than an INSERT is
 * first offered to the data-definition path, then to the data-change execution, and only a SELECT
 * union reaches the select execution, whose result the method returns.
 */
#include "sql/exec/query_runner.h"

#include "sql/exec/ddl_execution.h"
#include "sql/parser/sql_union.h"
#include "storage/exception.h"

namespace vz {

TVZExecTable* TVZQueryRunner::OpenQuery() {
  LProcessor.StartRun();
  TVZExecTable* result = nullptr;
  while (LProcessor.ParseNextCommand()) {
    // Cleared for every statement, so a script ending in a statement other than a SELECT returns
    // null even after an earlier SELECT.
    result = nullptr;
    // A prepared INSERT runs once per row: it is not asked whether it is a definition.
    if (dynamic_cast<TVZSQLInsert*>(LProcessor.GetCommand()) == nullptr) {
      FDataChange.ReleaseInsertTarget();
      if (ExecuteDDL(*LProcessor.GetCommand(), LEnvironment)) continue;
    }
    TVZBuildOptions options;
    options.RequestLive = LProcessor.GetRequestLive();
    options.InMemory = LProcessor.GetInMemory();
    TVZSQLCommand& command = *LProcessor.GetCommand();
    if (FDataChange.ExecSQL(command, options)) {
      LProcessor.AddRowsAffected(command.RowsAffected);
      continue;
    }
    auto* select = dynamic_cast<TVZSQLUnion*>(&command);
    // A statement that neither path takes and that is no union raises 30500.
    if (select == nullptr) throw EVZException(30500, "Not implemented yet");
    options.AcceptInto = true;
    FExecution.ExecSQL(*select, options, FReadOnly);
    result = FExecution.GetResultDataset();
  }
  if (result != nullptr) result->First();
  return result;
}

}  // namespace vz
