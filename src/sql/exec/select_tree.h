// Building the operator tree of a SELECT statement: FROM tables become leaves joined left
// to right, computed items a projection, grouping an operator of its own; the WHERE
// condition moves onto the operators that can evaluate it, and ORDER BY, TOP and the final
// result table are added; set operations join the trees of their blocks. On any error the partly
// built tree is freed.
#pragma once

#include <memory>

#include "sql/exec/ao.h"
#include "sql/parser/sql_union.h"

namespace vz {

struct TVZBuildOptions {
  bool RequestLive = false;
  // The query's in-memory flag: tables of the query are in-memory tables.
  bool InMemory = false;
  bool AllowNotAppliedConditions = false;
  // The caller makes the statement's INTO table (only a statement of its own may have one;
  // elsewhere INTO raises 30500 "Not implemented yet").
  bool AcceptInto = false;
  TVZExprFieldSource* ParentQueryAO = nullptr;
  TVZExprFieldSource* ParentCursor = nullptr;
};

// The root of the statement's tree.
std::unique_ptr<TVZAO> BuildAOTree(TVZSQLUnion& statement, TVZExecEnvironment& environment,
                                   const TVZBuildOptions& options);

// Whether a subquery is part of the node or the expression.
bool ContainsSubquery(const TVZExprNode& node);
bool ContainsSubquery(const TVZExpression& expression);

// Takes the conjuncts of a WHERE condition that hold subqueries out of it (null when there
// are none): they are tested on rows, never inside a table's scan.
std::unique_ptr<TVZExpression> TakeSubqueryConjuncts(TVZExpression* where);

}  // namespace vz
