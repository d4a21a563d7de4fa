// Running one SELECT statement: build its operator tree, take shared locks on its base
// tables (retrying while another session holds one), execute the tree, release the locks,
// and keep the tree, whose root's table is the statement's result.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "sql/exec/ao.h"
#include "sql/exec/select_tree.h"

namespace vz {

// How long a statement waits for tables other sessions hold: passes of lock attempts with
// a pause between them.
struct TVZLockRetry {
  int Passes = 900;
  std::chrono::milliseconds Pause{100};
};

class TVZSelectExecution;

// Base tables kept open while a statement runs, for the subqueries it runs again and again:
// a table whose last cursor closes is unloaded, and would be loaded anew for every run. The
// innermost statement running on this thread holds them until its execution ends. The
// outermost one also keeps the subqueries' built trees, which run again for every row of
// the statement: they hold open tables, and the tables may change once it has ended.
class TVZStatementTables {
 public:
  TVZStatementTables();
  ~TVZStatementTables();
  TVZStatementTables(const TVZStatementTables&) = delete;
  TVZStatementTables& operator=(const TVZStatementTables&) = delete;

  // The innermost statement running, or null.
  static TVZStatementTables* Current();
  // True once `owner` handed its tables over.
  bool Holds(const void* owner) const;
  void Keep(const void* owner, std::vector<std::unique_ptr<TVZExecTable>> tables);

  // The outermost statement running on this thread, or null.
  static TVZStatementTables* Outermost();
  // A statement and its executed tree, kept for `owner` until this statement ends (trees
  // kept later are freed first) or DropTree.
  void KeepTree(const void* owner, std::unique_ptr<TVZSQLUnion> statement,
                std::unique_ptr<TVZSelectExecution> execution);
  // The tree kept for `owner`, or null.
  TVZSelectExecution* KeptTree(const void* owner) const;
  void DropTree(const void* owner);

 private:
  struct TKeptTree {
    const void* Owner = nullptr;
    // Declared before the tree, whose operators hold parts of it.
    std::unique_ptr<TVZSQLUnion> Statement;
    std::unique_ptr<TVZSelectExecution> Execution;
  };

  TVZStatementTables* LOuter;
  std::vector<const void*> FOwners;
  std::vector<std::unique_ptr<TVZExecTable>> FTables;
  std::vector<TKeptTree> FTrees;
};

class TVZSelectExecution {
 public:
  explicit TVZSelectExecution(TVZExecEnvironment& environment) : LEnvironment(environment) {}

  // Builds and runs the statement; `readOnly` answers whether the result may be changed
  // (only a live result straight from the base table may). The previous result is freed.
  void ExecSQL(TVZSQLUnion& statement, const TVZBuildOptions& options, bool& readOnly);

  // Runs the tree of the last ExecSQL again, from its state as built: the enclosing row a
  // correlated subquery reads may have changed since.
  void Rerun();

  // The result of the last run, or null.
  TVZExecTable* GetResultDataset() const;
  TVZCursor* GetResultCursor() const;
  TVZAO* GetRootAO() const { return FRootAO.get(); }

  TVZLockRetry FLockRetry;

 private:
  // SELECT INTO: a new table of the INTO name receives the result's rows and becomes the
  // result; 10403 when it cannot be made or filled (a half-filled one is dropped).
  void FillIntoTable(const TVZSQLUnion& statement, bool inMemory);
  // Runs the tree with its tables locked, and unlocks them whatever happens.
  void ExecuteLocked();
  void LockTables();
  // Releases the tree's locks; raises `code` "Cannot unlock table" when one stays.
  void UnlockTables(int32_t code);

  TVZExecEnvironment& LEnvironment;
  std::unique_ptr<TVZAO> FRootAO;
  std::unique_ptr<TVZExecTable> FIntoTable;
};

}  // namespace vz
