// Running the subqueries of a statement's expressions. Before a SELECT block's operators
// are built, every subquery in its select list, WHERE, HAVING and ON conditions gets an
// engine: it parses the subquery again, builds and runs its operator tree with the
// enclosing operator's row as parent, and answers from the result table. Whether the
// subquery is correlated (it reads the enclosing row, so it runs again for every row) is
// found by building it once without that row: a condition left unplaced reads it.
#pragma once

#include <memory>
#include <set>
#include <vector>

#include "sql/exec/select_execution.h"
#include "sql/parser/parse_context.h"

namespace vz {

class TVZSubqueryExecution : public TVZExprSubquery {
 public:
  TVZSubqueryExecution(TVZExecEnvironment& environment, const TVZSQLSubquery& source, bool inMemory)
      : LEnvironment(environment), LSource(source), FInMemory(inMemory) {}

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
  // Builds (and frees) the tree once without the enclosing row: correlation, type, size.
  void Analyze() const;
  TVZExecTable& Result() const;

  TVZExecEnvironment& LEnvironment;
  const TVZSQLSubquery& LSource;
  bool FInMemory;
  mutable bool FAnalyzed = false;
  mutable bool FCorrelated = false;
  mutable TVZBaseFieldType FDataType = TVZBaseFieldType::bftUnknown;
  mutable int32_t FDataSize = 0;
  // The last run: its statement (the tree's expressions came from it) and execution.
  std::unique_ptr<TVZSQLUnion> FStatement;
  std::unique_ptr<TVZSelectExecution> FExecution;
  // IN over the last run's first column, sorted once.
  std::unique_ptr<std::set<TVZVariant, TValueLess>> FFirstColumn;
};

// Gives every subquery in the block's expressions an engine (a subquery in FROM is built
// with the block instead).
void BindSubqueries(TVZSQLSelect& select, TVZExecEnvironment& environment, bool inMemory);
// The same for one expression outside a SELECT block (the values UPDATE assigns).
void BindSubqueries(TVZExpression& expression, TVZExecEnvironment& environment, bool inMemory);

}  // namespace vz
