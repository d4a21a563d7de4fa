// Running the statements that change rows and the transaction statements.
//
// Outside a transaction a statement is all or nothing: it holds the table's write lock and
// collects its changes in a batch that is written when every row is done and dropped when
// one fails. Inside a transaction the changes go to the transaction, which keeps or drops
// them at COMMIT or ROLLBACK.
//
// UPDATE and DELETE find their rows with their SELECT, run live on the base table (so an
// indexed WHERE uses the index), and take the addresses of all rows before changing any: a
// change never moves a row into the part of the walk still ahead (an index walk would
// meet it again).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "sql/exec/exec_table.h"
#include "sql/exec/select_tree.h"
#include "sql/parser/sql_data_change.h"

namespace vz {

// How long a statement waits for the write lock another session holds.
struct TVZWriteLockRetry {
  int Attempts = 1125;
  std::chrono::milliseconds Pause{80};
};

// The table INSERT writes to, kept open for the next INSERT: opening a table costs more
// than inserting a row, and a prepared INSERT runs once per row.
struct TVZOpenInsertTarget {
  std::u16string DatabaseName;
  std::u16string Password;
  std::u16string TableName;
  bool InMemory = false;
  std::unique_ptr<TVZExecTable> Table;
};

class TVZDataChangeExecution {
 public:
  explicit TVZDataChangeExecution(TVZExecEnvironment& environment) : LEnvironment(environment) {}

  // Runs the statement when it is one of this kind (true), setting its RowsAffected; false
  // for any other statement, which it lets have every table to itself.
  bool ExecSQL(TVZSQLCommand& command, const TVZBuildOptions& options);

  TVZWriteLockRetry FLockRetry;

  // The open INSERT target handed over to (or from) the runner of the session's next
  // statement; null when there is none.
  std::unique_ptr<TVZOpenInsertTarget> TakeInsertTarget() { return std::move(FInsertTarget); }
  void AdoptInsertTarget(std::unique_ptr<TVZOpenInsertTarget> target) {
    FInsertTarget = std::move(target);
  }
  // Closes the INSERT target: any other statement may want the table to itself (to drop
  // or change it).
  void ReleaseInsertTarget() { FInsertTarget.reset(); }

 private:
  void ExecInsert(TVZSQLInsert& statement, const TVZBuildOptions& options);
  void ExecUpdate(TVZSQLUpdate& statement, const TVZBuildOptions& options);
  void ExecDelete(TVZSQLDelete& statement, const TVZBuildOptions& options);
  // The table UPDATE and DELETE change: the one table of their finding SELECT, under the
  // alias it gives.
  std::unique_ptr<TVZExecTable> OpenFindingTarget(const TVZSQLUnion& finder,
                                                  const TVZBuildOptions& options);
  // The statement's target, the one open already when it is the same table.
  TVZExecTable& InsertTarget(const TVZSQLInsert& statement, bool inMemory);

  TVZExecEnvironment& LEnvironment;
  std::unique_ptr<TVZOpenInsertTarget> FInsertTarget;
};

}  // namespace vz
