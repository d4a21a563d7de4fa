#include "sql/exec/select_execution.h"

#include <thread>

#include "platform/scope_guard.h"
#include "storage/exception.h"

namespace vz {

void TVZSelectExecution::ExecSQL(TVZSQLUnion& statement, const TVZBuildOptions& options,
                                 bool& readOnly) {
  statement.RowsAffected = 0;
  FRootAO.reset();
  TVZBuildOptions build = options;
  build.AllowNotAppliedConditions = false;
  FRootAO = BuildAOTree(statement, LEnvironment, build);
  LockTables();
  try {
    FRootAO->Execute(true);
  } catch (...) {
    // The statement's own error is the one to report.
    RunQuietly([this] { UnlockTables(20227); });
    throw;
  }
  UnlockTables(20227);
  readOnly = !(options.RequestLive && FRootAO->FIsAOTable);
  FRootAO->GetResultDataset()->SetReadOnly(readOnly);
}

TVZExecTable* TVZSelectExecution::GetResultDataset() const {
  return FRootAO != nullptr ? FRootAO->GetResultDataset() : nullptr;
}

TVZCursor* TVZSelectExecution::GetResultCursor() const {
  TVZExecTable* result = GetResultDataset();
  return result != nullptr ? result->GetCursor() : nullptr;
}

void TVZSelectExecution::LockTables() {
  for (int pass = 0; pass < FLockRetry.Passes; ++pass) {
    if (pass > 0) std::this_thread::sleep_for(FLockRetry.Pause);
    if (FRootAO->LockTables()) return;
    UnlockTables(20226);
  }
  throw EVZException(20225, "Table is locked");
}

void TVZSelectExecution::UnlockTables(int32_t code) {
  try {
    FRootAO->UnlockTables();
  } catch (const EVZException&) {
    throw EVZException(code, "Cannot unlock table");
  }
}

}  // namespace vz
