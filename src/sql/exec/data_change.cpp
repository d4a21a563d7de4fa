#include "sql/exec/data_change.h"

#include <algorithm>
#include <thread>

#include "platform/ascii_text.h"
#include "platform/code_page.h"
#include "platform/scope_guard.h"
#include "sql/exec/select_execution.h"
#include "sql/exec/subquery_execution.h"
#include "storage/exception.h"

namespace vz {

void RaiseOutsideTransaction(const std::u16string& databaseName, const std::u16string& tableName,
                             bool inMemory) {
  std::u16string shown = inMemory ? u"MEMORY " + tableName : tableName;
  if (!databaseName.empty()) shown = u"'" + databaseName + u"'." + shown;
  throw EVZException(20320,
                     "Cannot change table %s inside a transaction: ROLLBACK cannot undo changes "
                     "to a table of another database file or of MEMORY",
                     {Utf16ToUtf8(shown)});
}

namespace {

[[noreturn]] void RaiseNotImplemented() { throw EVZException(30500, "Not implemented yet"); }

int32_t ColumnNo(const TVZExecTable& table, const std::u16string& name) {
  const std::vector<TVZExecColumn>& columns = table.GetColumns();
  for (size_t i = 0; i < columns.size(); ++i) {
    if (EqualsIgnoreAsciiCase(columns[i].FieldName, name)) return static_cast<int32_t>(i);
  }
  throw EVZException(30115, "Field '%s' not found", {Utf16ToUtf8(name)});
}

std::vector<int32_t> ColumnNos(const TVZExecTable& table,
                               const std::vector<std::u16string>& names) {
  std::vector<int32_t> numbers;
  for (const std::u16string& name : names) numbers.push_back(ColumnNo(table, name));
  return numbers;
}

void LockForWrite(TVZExecTable& table, const TVZWriteLockRetry& retry, int32_t lockedCode) {
  for (int attempt = 0; attempt < retry.Attempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(retry.Pause);
    if (table.LockForWrite()) return;
  }
  throw EVZException(lockedCode, "Table is locked");
}

void RefuseOutsideTransaction(TVZExecEnvironment& environment, TVZExecTable& table,
                              const std::u16string& databaseName, const std::u16string& tableName,
                              bool inMemory) {
  if (!table.InTransaction() && environment.InTransaction())
    RaiseOutsideTransaction(databaseName, tableName, inMemory);
}

// Inside a transaction only the whole transaction can be dropped: a statement that fails
// takes back the rows it changed itself, newest first, from what it noted before each
// change.
class TStatementUndo {
 public:
  TStatementUndo(TVZExecTable& table, bool active) : LTable(table), FActive(active) {}

  // After a row was stored by an append.
  void Appended() {
    if (FActive) FSteps.push_back({TStep::kAppended, LTable.CurrentRowID(), {}, {}});
  }
  // Before the current row is edited in these columns.
  void Editing(const std::vector<int32_t>& columns) {
    if (FActive)
      FSteps.push_back({TStep::kEdited, LTable.CurrentRowID(), columns, Values(columns)});
  }
  void Deleting() {
    if (!FActive) return;
    std::vector<int32_t> columns(LTable.GetColumns().size());
    for (size_t i = 0; i < columns.size(); ++i) columns[i] = static_cast<int32_t>(i);
    FSteps.push_back({TStep::kDeleted, {}, columns, Values(columns)});
  }

  // Takes every noted change back; the statement's own error is the one to report.
  void Undo() noexcept {
    for (auto step = FSteps.rbegin(); step != FSteps.rend(); ++step) {
      RunQuietly([&] {
        if (step->Kind == TStep::kDeleted) {
          LTable.Append();
        } else if (!LTable.GotoRow(step->RowID)) {
          return;
        } else if (step->Kind == TStep::kAppended) {
          LTable.DeleteCurrent();
          return;
        } else {
          LTable.Edit();
        }
        try {
          for (size_t i = 0; i < step->Columns.size(); ++i)
            LTable.AssignFieldValue(step->Columns[i], step->Values[i]);
          LTable.Store();
        } catch (...) {
          RunQuietly([&] { LTable.Cancel(); });
          throw;
        }
      });
    }
  }

 private:
  struct TStep {
    enum TKind : uint8_t { kAppended, kEdited, kDeleted } Kind;
    TVZPageItemID RowID;
    std::vector<int32_t> Columns;
    std::vector<TVZVariant> Values;
  };

  std::vector<TVZVariant> Values(const std::vector<int32_t>& columns) {
    std::vector<TVZVariant> values(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
      TVZVariant value;
      LTable.GetFieldValue(columns[i], value);
      values[i] = value;
    }
    return values;
  }

  TVZExecTable& LTable;
  bool FActive;
  std::vector<TStep> FSteps;
};

// Runs the row loop as one statement, so that the table shows all of its changes or none:
// inside a transaction as part of it, taking its changes back when it fails; otherwise
// under the write lock, in a batch that is dropped when the loop fails.
template <typename TRowLoop>
void RunStatement(TVZExecTable& table, const TVZWriteLockRetry& retry, int32_t lockedCode,
                  TRowLoop rowLoop) {
  if (table.InTransaction()) {
    TStatementUndo undo(table, true);
    try {
      rowLoop(undo);
    } catch (...) {
      undo.Undo();
      throw;
    }
    return;
  }
  LockForWrite(table, retry, lockedCode);
  // The lock goes with the session at the latest; the statement's outcome stands.
  TScopeGuard unlock(Quietly([&table] { table.UnlockForWrite(); }));
  TStatementUndo noUndo(table, false);
  table.BeginBatch();
  try {
    rowLoop(noUndo);
  } catch (...) {
    RunQuietly([&table] { table.CancelBatch(); });
    throw;
  }
  table.EndBatch();
}

// Stores the row being appended or edited; a row that fails is cancelled.
template <typename TFill>
void StoreRow(TVZExecTable& table, TFill fill) {
  try {
    fill();
    table.Store();
  } catch (...) {
    RunQuietly([&table] { table.Cancel(); });
    throw;
  }
}

// The finding query of UPDATE and DELETE, run live: its result is the base table itself.
// Answers the addresses of its rows. Conditions that hold subqueries cannot be tested inside
// the table's scan: they are taken out of the query and tested through `table` on each row
// it finds, before anything changes.
std::vector<TVZPageItemID> FindRows(TVZSelectExecution& execution, TVZSQLUnion& select,
                                    const TVZBuildOptions& options, TVZExecTable& table,
                                    TVZExecEnvironment& environment) {
  std::unique_ptr<TVZExpression> rowConditions =
      TakeSubqueryConjuncts(select.FRootNode->SelectCommand->SearchCondition.get());
  if (rowConditions != nullptr) {
    BindSubqueries(*rowConditions, environment, options.InMemory);
    table.BindExpression(*rowConditions);
  }
  TVZBuildOptions live = options;
  live.RequestLive = true;
  bool readOnly = true;
  execution.ExecSQL(select, live, readOnly);
  if (readOnly) RaiseNotImplemented();
  TVZExecTable& rows = *execution.GetResultDataset();
  std::vector<TVZPageItemID> found;
  for (rows.First(); !rows.Eof(); rows.Next()) found.push_back(rows.CurrentRowID());
  if (rowConditions != nullptr) {
    std::erase_if(found, [&](const TVZPageItemID& rowID) {
      return !table.GotoRow(rowID) || !rowConditions->GetResult();
    });
  }
  return found;
}

const TVZTableReference& FromTable(const TVZSQLUnion& select) {
  const TVZQueryExprNode& root = *select.FRootNode;
  if (root.NodeType != TVZQueryExprType::qetSelect || root.SelectCommand->FromTables.size() != 1 ||
      root.SelectCommand->FromTables.front()->TableType != TVZTableType::attTable) {
    RaiseNotImplemented();
  }
  return *root.SelectCommand->FromTables.front();
}

}  // namespace

bool TVZDataChangeExecution::ExecSQL(TVZSQLCommand& command, const TVZBuildOptions& options) {
  command.RowsAffected = 0;
  auto* insert = dynamic_cast<TVZSQLInsert*>(&command);
  // Only a run of INSERTs keeps its table open.
  if (insert == nullptr) ReleaseInsertTarget();
  if (insert != nullptr) {
    ExecInsert(*insert, options);
  } else if (auto* update = dynamic_cast<TVZSQLUpdate*>(&command)) {
    ExecUpdate(*update, options);
  } else if (auto* erase = dynamic_cast<TVZSQLDelete*>(&command)) {
    ExecDelete(*erase, options);
  } else if (dynamic_cast<TVZSQLStartTransaction*>(&command) != nullptr) {
    LEnvironment.StartTransaction();
  } else if (auto* commit = dynamic_cast<TVZSQLCommit*>(&command)) {
    LEnvironment.Commit(commit->FFlush);
  } else if (dynamic_cast<TVZSQLRollback*>(&command) != nullptr) {
    LEnvironment.Rollback();
  } else {
    return false;
  }
  return true;
}

TVZExecTable& TVZDataChangeExecution::InsertTarget(const TVZSQLInsert& statement, bool inMemory) {
  if (FInsertTarget == nullptr) FInsertTarget = std::make_unique<TVZOpenInsertTarget>();
  TVZOpenInsertTarget& open = *FInsertTarget;
  if (open.Table == nullptr || open.InMemory != inMemory ||
      open.DatabaseName != statement.Target.DatabaseFileName ||
      open.Password != statement.Target.Password ||
      !EqualsIgnoreAsciiCase(open.TableName, statement.Target.TableName)) {
    open.Table.reset();
    open.Table =
        LEnvironment.OpenTable(statement.Target.DatabaseFileName, statement.Target.TableName,
                               inMemory, statement.Target.Password);
    open.DatabaseName = statement.Target.DatabaseFileName;
    open.Password = statement.Target.Password;
    open.TableName = statement.Target.TableName;
    open.InMemory = inMemory;
  }
  return *open.Table;
}

void TVZDataChangeExecution::ExecInsert(TVZSQLInsert& statement, const TVZBuildOptions& options) {
  const bool inMemory = statement.IntoMemory || options.InMemory;
  TVZExecTable* table = &InsertTarget(statement, inMemory);
  // Outside a transaction the statement is over with its run: the table is free for other
  // statements to change or drop before the next run.
  TScopeGuard release(Quietly([&] {
    if (!table->InTransaction()) ReleaseInsertTarget();
  }));
  RefuseOutsideTransaction(LEnvironment, *table, statement.Target.DatabaseFileName,
                           statement.Target.TableName, inMemory);
  const std::vector<int32_t> listed = ColumnNos(*table, statement.FieldNames);
  int32_t count = 0;
  if (statement.InternalSelecter == nullptr) {
    RunStatement(*table, FLockRetry, 20224, [&](TStatementUndo& undo) {
      for (const auto& row : statement.FieldValues) {
        const bool byList = !listed.empty() && listed.size() == row.size();
        table->Append();
        StoreRow(*table, [&] {
          for (size_t i = 0; i < row.size(); ++i) {
            const int32_t columnNo = byList ? listed[i] : static_cast<int32_t>(i);
            table->AssignFieldValue(columnNo, row[i]->GetValue(true));
          }
        });
        undo.Appended();
        ++count;
      }
    });
    statement.RowsAffected = count;
    return;
  }
  // A non-live result is a table of its own: the rows are copied before the first one is
  // added, so the target may also be the source.
  TVZSelectExecution execution(LEnvironment);
  TVZBuildOptions build = options;
  build.RequestLive = false;
  bool readOnly = true;
  execution.ExecSQL(*statement.InternalSelecter, build, readOnly);
  TVZExecTable& source = *execution.GetResultDataset();
  const auto columnCount = static_cast<int32_t>(source.GetColumns().size());
  if (!listed.empty() && static_cast<int32_t>(listed.size()) != columnCount) {
    throw EVZException(20259,
                       "Number of field names does not equal the number of field values: %d "
                       "<> %d. Found at line %d, column %d",
                       {listed.size(), columnCount, statement.SelectToken.LineNum,
                        statement.SelectToken.ColumnNum});
  }
  RunStatement(*table, FLockRetry, 20224, [&](TStatementUndo& undo) {
    for (source.First(); !source.Eof(); source.Next()) {
      table->Append();
      StoreRow(*table, [&] {
        for (int32_t i = 0; i < columnCount; ++i)
          table->CopyFieldValue(source, i, listed.empty() ? i : listed[i]);
      });
      undo.Appended();
      ++count;
    }
  });
  statement.RowsAffected = count;
}

std::unique_ptr<TVZExecTable> TVZDataChangeExecution::OpenFindingTarget(
    const TVZSQLUnion& finder, const TVZBuildOptions& options) {
  const TVZTableReference& from = FromTable(finder);
  const bool inMemory = from.InMemory || options.InMemory;
  std::unique_ptr<TVZExecTable> table =
      LEnvironment.OpenTable(from.DatabaseName, from.TableName, inMemory, from.Password);
  RefuseOutsideTransaction(LEnvironment, *table, from.DatabaseName, from.TableName, inMemory);
  table->SetAlias(from.Pseudonym);
  return table;
}

void TVZDataChangeExecution::ExecUpdate(TVZSQLUpdate& statement, const TVZBuildOptions& options) {
  TVZSelectExecution execution(LEnvironment);
  std::unique_ptr<TVZExecTable> table = OpenFindingTarget(*statement.InternalSelecter, options);
  const std::vector<int32_t> assigned = ColumnNos(*table, statement.FieldNames);
  for (const auto& value : statement.FieldValues) {
    BindSubqueries(*value, LEnvironment, options.InMemory);
    table->BindExpression(*value);
  }
  if (statement.FieldValuesSubqueryExpr != nullptr) {
    BindSubqueries(*statement.FieldValuesSubqueryExpr, LEnvironment, options.InMemory);
    table->BindExpression(*statement.FieldValuesSubqueryExpr);
  }
  // The query takes and releases its own shared lock, before the statement's write lock.
  const std::vector<TVZPageItemID> rows =
      FindRows(execution, *statement.InternalSelecter, options, *table, LEnvironment);
  // Every value reads the row as it was before this statement changed it.
  const auto valuesOfRow = [&] {
    std::vector<TVZVariant> values(assigned.size());
    if (statement.IsFieldValuesSubquery) {
      TVZExpression& row = *statement.FieldValuesSubqueryExpr;
      row.ResetSubqueryFieldValues();
      row.GetValue(true);
      for (size_t i = 0; i < values.size(); ++i) {
        const TVZVariant* value = row.GetSubqueryFieldValue(static_cast<int32_t>(i));
        if (value != nullptr) values[i] = *value;
      }
    } else {
      for (size_t i = 0; i < values.size(); ++i)
        values[i] = statement.FieldValues[i]->GetValue(true);
    }
    return values;
  };
  // A subquery may read other rows of the table, changed or not yet: all values are taken
  // before the first change.
  const bool valuesFirst = statement.IsFieldValuesSubquery ||
                           std::any_of(statement.FieldValues.begin(), statement.FieldValues.end(),
                                       [](const auto& value) { return ContainsSubquery(*value); });
  int32_t count = 0;
  RunStatement(*table, FLockRetry, 20223, [&](TStatementUndo& undo) {
    const auto change = [&](const std::vector<TVZVariant>& values) {
      undo.Editing(assigned);
      table->Edit();
      StoreRow(*table, [&] {
        for (size_t i = 0; i < values.size(); ++i) table->AssignFieldValue(assigned[i], values[i]);
      });
      ++count;
    };
    if (!valuesFirst) {
      for (const TVZPageItemID& rowID : rows) {
        if (table->GotoRow(rowID)) change(valuesOfRow());
      }
      return;
    }
    std::vector<std::pair<TVZPageItemID, std::vector<TVZVariant>>> planned;
    for (const TVZPageItemID& rowID : rows) {
      if (table->GotoRow(rowID)) planned.emplace_back(rowID, valuesOfRow());
    }
    for (const auto& [rowID, values] : planned) {
      if (table->GotoRow(rowID)) change(values);
    }
  });
  statement.RowsAffected = count;
}

void TVZDataChangeExecution::ExecDelete(TVZSQLDelete& statement, const TVZBuildOptions& options) {
  TVZSelectExecution execution(LEnvironment);
  std::unique_ptr<TVZExecTable> table = OpenFindingTarget(*statement.InternalSelecter, options);
  const std::vector<TVZPageItemID> rows =
      FindRows(execution, *statement.InternalSelecter, options, *table, LEnvironment);
  int32_t count = 0;
  RunStatement(*table, FLockRetry, 20223, [&](TStatementUndo& undo) {
    for (const TVZPageItemID& rowID : rows) {
      if (!table->GotoRow(rowID)) continue;
      undo.Deleting();
      table->DeleteCurrent();
      ++count;
    }
  });
  statement.RowsAffected = count;
}

}  // namespace vz
