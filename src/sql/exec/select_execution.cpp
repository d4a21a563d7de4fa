/*
 * Executes SELECT statements. ExecSQL builds the operator tree with BuildAOTree, runs it between
 * LockTables and UnlockTables, and for SELECT INTO copies the rows into a newly created table,
 * which then becomes the result. A thread-local chain of TVZStatementTables objects, one per
 * ExecSQL or Rerun on the stack, keeps base tables and subquery trees open. Each constructor links
 * itself in as the innermost entry and each destructor unlinks it, so these objects must nest
 * strictly as scoped locals.
 */
#include "sql/exec/select_execution.h"

#include <algorithm>
#include <thread>

#include "platform/scope_guard.h"
#include "storage/exception.h"
#include "storage/interrupt.h"

namespace vz {

std::unique_ptr<TVZExecTable> TVZExecEnvironment::CreateTable(const std::u16string&,
                                                              const std::u16string&,
                                                              const std::vector<TVZExecColumn>&,
                                                              bool) {
  // The default refuses; only environments with stored tables override it.
  throw EVZException(30500, "Not implemented yet");
}

namespace {

// Top of this thread's chain; each entry reaches the one enclosing it through LOuter.
thread_local TVZStatementTables* LCurrentTables = nullptr;

}  // namespace

TVZStatementTables::TVZStatementTables() : LOuter(LCurrentTables) { LCurrentTables = this; }

TVZStatementTables::~TVZStatementTables() {
  LCurrentTables = LOuter;
  // A tree kept later may read one kept earlier (a subquery inside a subquery); freeing a
  // statement frees its subqueries' engines, which drop their trees: the list is taken out
  // of reach first.
  std::vector<TKeptTree> trees = std::move(FTrees);
  // A moved-from vector is valid but unspecified, so it is cleared explicitly; popping from the
  // back then frees later trees before earlier ones.
  FTrees.clear();
  while (!trees.empty()) trees.pop_back();
}

TVZStatementTables* TVZStatementTables::Outermost() {
  TVZStatementTables* outermost = LCurrentTables;
  while (outermost != nullptr && outermost->LOuter != nullptr) outermost = outermost->LOuter;
  return outermost;
}

void TVZStatementTables::KeepTree(const void* owner, std::unique_ptr<TVZSQLUnion> statement,
                                  std::unique_ptr<TVZSelectExecution> execution) {
  // One tree per owner: an earlier tree of the same owner is freed before the new one is stored.
  DropTree(owner);
  FTrees.push_back({owner, std::move(statement), std::move(execution)});
}

TVZSelectExecution* TVZStatementTables::KeptTree(const void* owner) const {
  for (const TKeptTree& tree : FTrees) {
    // Linear search by owner, returning the first match.
    if (tree.Owner == owner) return tree.Execution.get();
  }
  return nullptr;
}

void TVZStatementTables::DropTree(const void* owner) {
  const auto at = std::find_if(FTrees.begin(), FTrees.end(),
                               [owner](const TKeptTree& tree) { return tree.Owner == owner; });
  if (at == FTrees.end()) return;
  // Freed outside the list: its statement's engines drop their own trees meanwhile.
  TKeptTree dropped = std::move(*at);
  FTrees.erase(at);
}

TVZStatementTables* TVZStatementTables::Current() { return LCurrentTables; }

bool TVZStatementTables::Holds(const void* owner) const {
  // Only the owner list is searched; FTables is one flat list, not grouped by owner.
  return std::find(FOwners.begin(), FOwners.end(), owner) != FOwners.end();
}

void TVZStatementTables::Keep(const void* owner,
                              std::vector<std::unique_ptr<TVZExecTable>> tables) {
  // The owner is recorded even when `tables` is empty, so Holds turns true either way; duplicates
  // are not checked.
  FOwners.push_back(owner);
  for (auto& table : tables) FTables.push_back(std::move(table));
}

void TVZSelectExecution::ExecSQL(TVZSQLUnion& statement, const TVZBuildOptions& options,
                                 bool& readOnly) {
  // Lives for the whole call, so tables and trees kept while building and executing stay open
  // until ExecSQL returns or throws.
  TVZStatementTables keptOpen;
  statement.RowsAffected = 0;
  // The previous result is freed before building, so after a failed build GetResultDataset returns
  // null.
  FIntoTable.reset();
  FRootAO.reset();
  TVZBuildOptions build = options;
  // Conditions that cannot be placed in the tree then raise (20244, 30144) instead of being left
  // over.
  build.AllowNotAppliedConditions = false;
  const bool into = options.AcceptInto && !statement.IntoTable.empty();
  // The rows go into a table of their own first; the new table is filled from there.
  if (into) build.RequestLive = false;
  FRootAO = BuildAOTree(statement, LEnvironment, build);
  ExecuteLocked();
  if (into) FillIntoTable(statement, options.InMemory);
  // Example: RequestLive with a root that is a plain table gives false, as does RequestLive with
  // INTO (the new table is editable); without RequestLive it is always true.
  readOnly = !(options.RequestLive && (FRootAO->FIsAOTable || into));
  // When INTO ran, this is the new table rather than the tree's root.
  GetResultDataset()->SetReadOnly(readOnly);
}

void TVZSelectExecution::Rerun() {
  // Rerun before any ExecSQL raises 20055.
  if (FRootAO == nullptr) throw EVZException(20055, "Pointer is nil");
  TVZStatementTables keptOpen;
  FRootAO->Reset();
  ExecuteLocked();
}

void TVZSelectExecution::ExecuteLocked() {
  LockTables();
  try {
    FRootAO->Execute(true);
  } catch (...) {
    // The statement's own error is the one to report.
    RunQuietly([this] { UnlockTables(20227); });
    throw;
  }
  // On success an unlock failure does raise, as 20227.
  UnlockTables(20227);
}

void TVZSelectExecution::FillIntoTable(const TVZSQLUnion& statement, bool inMemory) {
  TVZExecTable& source = *FRootAO->GetResultDataset();
  const std::vector<TVZExecColumn>& columns = source.GetColumns();
  std::unique_ptr<TVZExecTable> target;
  try {
    // Creation is inside the try, so a refused CreateTable (30500) also comes out as 10403.
    target = LEnvironment.CreateTable(statement.IntoDatabase, statement.IntoTable, columns,
                                      statement.IntoMemory || inMemory);
    for (source.First(); !source.Eof(); source.Next()) {
      // Checked once per copied row.
      CheckInterrupt();
      target->Append();
      // Columns are copied by position: the target was created from the same column list, so the
      // numbers line up.
      for (int32_t column = 0; column < static_cast<int32_t>(columns.size()); ++column)
        target->CopyFieldValue(source, column, column);
      target->Store();
    }
    // The new result is left on its first row, as a tree's result is.
    target->First();
  } catch (const EVZException& error) {
    // A table left half filled would pass for the query's result.
    if (target != nullptr) {
      target->DeleteWhenFreed();
      target.reset();
    }
    throw EVZException(10403, "Error importing table. Cannot copy data due to error: %s\r\n",
                       {std::string(error.what())});
  }
  // Only a fully filled table becomes the result.
  FIntoTable = std::move(target);
}

TVZExecTable* TVZSelectExecution::GetResultDataset() const {
  if (FIntoTable != nullptr) return FIntoTable.get();
  return FRootAO != nullptr ? FRootAO->GetResultDataset() : nullptr;
}

TVZCursor* TVZSelectExecution::GetResultCursor() const {
  TVZExecTable* result = GetResultDataset();
  return result != nullptr ? result->GetCursor() : nullptr;
}

void TVZSelectExecution::LockTables() {
  // With the defaults, 900 passes with a 100 ms pause before each pass after the first: about 90
  // seconds of waiting before 20225.
  for (int pass = 0; pass < FLockRetry.Passes; ++pass) {
    if (pass > 0) std::this_thread::sleep_for(FLockRetry.Pause);
    if (FRootAO->LockTables()) return;
    // Locks taken by a failed pass are released before the pause, so none are held while waiting;
    // an unlock failure here raises 20226.
    UnlockTables(20226);
  }
  throw EVZException(20225, "Table is locked");
}

void TVZSelectExecution::UnlockTables(int32_t code) {
  try {
    // Only EVZException is translated; other exceptions pass through unchanged.
    FRootAO->UnlockTables();
  } catch (const EVZException&) {
    throw EVZException(code, "Cannot unlock table");
  }
}

}  // namespace vz
