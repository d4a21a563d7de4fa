// Running the subqueries of a statement's expressions. Before a SELECT block's operators
// are built, every subquery in its select list, WHERE, HAVING and ON conditions gets an
// engine: it parses the subquery again, builds and runs its operator tree with the
// enclosing operator's row as parent, and answers from what the run found (its first row,
// its first column, how many rows). Whether the subquery is correlated (it reads the
// enclosing row, so it runs again for every row) is found by building it once without that
// row: a condition left unplaced reads it.
//
// The statement running keeps the subquery's parsed statement and built tree after its
// first run; each further run resets the operators and executes the same tree again, with
// the enclosing row of that run. Trees of operators that cannot be run again, and
// subqueries that vary from run to run, are parsed and built anew for each run.
//
// A correlated subquery's answers are kept per distinct values of the enclosing row's
// columns it reads (it reaches them only through the parent sources, which note the
// columns bound): a row whose values were seen before takes that answer without running
// again. The tables the subquery reads do not change while the SELECT runs. A subquery that
// numbers its rows, draws random numbers or reads the clock runs for every row. Its base
// tables stay open while the statement that runs it does, so that each run finds them
// loaded.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "sql/exec/select_execution.h"
#include "sql/parser/parse_context.h"

namespace vz {

class TVZSubqueryExecution : public TVZExprSubquery {
 public:
  TVZSubqueryExecution(TVZExecEnvironment& environment, const TVZSQLSubquery& source,
                       bool inMemory);
  ~TVZSubqueryExecution() override;

  bool IsCorrelated() const override;
  void Run(TVZExprFieldSource* parentQueryAO, TVZExprFieldSource* parentCursor) override;
  int32_t GetFieldCount() const override;
  int32_t GetRowCountUpToTwo() const override;
  void GetFirstRowValue(int32_t fieldNo, TVZVariant& value) const override;
  bool LocateFirstColumn(const TVZVariant& value) override;
  bool AnyRowMatches(TVZDataOperator op, const TVZVariant& value) override;
  TVZBaseFieldType GetDataType() override;
  int32_t GetDataSize() override;

 private:
  struct TValueLess {
    bool operator()(const TVZVariant& a, const TVZVariant& b) const;
  };
  // What one run found.
  struct TAnswer {
    int32_t FieldCount = 0;
    int32_t RowsUpToTwo = 0;
    std::vector<TVZVariant> FirstRow;
    // Every row's first column, NULLs included.
    std::vector<TVZVariant> FirstColumn;
    // The non-NULL first column values, sorted once for IN.
    std::unique_ptr<std::set<TVZVariant, TValueLess>> Sorted;
  };
  class TRecordingSource;

  // Builds (and frees) the tree once without the enclosing row: correlation, type, size.
  void Analyze() const;
  const TAnswer& Answer() const;
  // The statement running keeps the subquery's base tables open until it ends.
  void KeepTablesOpen();
  // Runs the subquery against the enclosing row: its kept tree again, or a tree parsed
  // and built for this run (kept for the next runs where it can be).
  TAnswer RunOnce(TVZExprFieldSource* parentQueryAO, TVZExprFieldSource* parentCursor);
  static TAnswer ReadAnswer(TVZExecTable& result);
  // The values of the enclosing row's columns the subquery reads, as bytes.
  std::string ParentKey() const;

  TVZExecEnvironment& LEnvironment;
  const TVZSQLSubquery& LSource;
  bool FInMemory;
  mutable bool FAnalyzed = false;
  mutable bool FCorrelated = false;
  mutable TVZBaseFieldType FDataType = TVZBaseFieldType::bftUnknown;
  mutable int32_t FDataSize = 0;
  // Whether the kept tree reads an enclosing query's operator and cursor.
  bool FTreeHasParentAO = false;
  bool FTreeHasParentCursor = false;
  // Set once the first run showed whether answers may be kept.
  bool FCacheDecided = false;
  bool FCacheable = false;
  std::unique_ptr<TRecordingSource> FParentQueryAO;
  std::unique_ptr<TRecordingSource> FParentCursor;
  std::unordered_map<std::string, TAnswer> FAnswers;
  int64_t FCachedValues = 0;
  // The answer of the last run when it is not kept.
  TAnswer FLatest;
  TAnswer* LAnswer = nullptr;
};

// Gives every subquery in the block's expressions an engine (a subquery in FROM is built
// with the block instead).
void BindSubqueries(TVZSQLSelect& select, TVZExecEnvironment& environment, bool inMemory);
// The same for one expression outside a SELECT block (the values UPDATE assigns).
void BindSubqueries(TVZExpression& expression, TVZExecEnvironment& environment, bool inMemory);

}  // namespace vz
