// Runs a processor's script: each statement is parsed in turn and executed; the result of
// the last SELECT stays available (positioned on its first row) until the next run or the
// runner's end. Data-definition statements run through the environment's schema tables;
// statements that change rows and the transaction statements run too, the processor adding
// up their row counts.
#pragma once

#include <memory>

#include "sql/exec/data_change.h"
#include "sql/exec/select_execution.h"
#include "sql/parser/sql_processor.h"

namespace vz {

class TVZQueryRunner {
 public:
  TVZQueryRunner(TVZSQLProcessor& processor, TVZExecEnvironment& environment)
      : LProcessor(processor),
        LEnvironment(environment),
        FExecution(environment),
        FDataChange(environment) {}

  // The last statement's result table on its first row, or null when it has none.
  TVZExecTable* OpenQuery();
  // As OpenQuery, for statements whose result nobody reads.
  void ExecuteQuery() { OpenQuery(); }

  // The last run's verdict: the result may not be changed.
  bool GetReadOnly() const { return FReadOnly; }
  TVZSelectExecution& GetExecution() { return FExecution; }
  TVZDataChangeExecution& GetDataChange() { return FDataChange; }

 private:
  TVZSQLProcessor& LProcessor;
  TVZExecEnvironment& LEnvironment;
  TVZSelectExecution FExecution;
  TVZDataChangeExecution FDataChange;
  bool FReadOnly = true;
};

}  // namespace vz
