// Building the operator tree of a SELECT statement: the FROM table becomes a leaf, computed
// items a projection, the WHERE condition moves onto the operators that can evaluate it,
// and ORDER BY, TOP and the final result table are added. On any error the partly built
// tree is freed.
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
  TVZExprFieldSource* ParentQueryAO = nullptr;
  TVZExprFieldSource* ParentCursor = nullptr;
};

// The root of the statement's tree. Joins, several FROM items, subqueries in FROM, set
// operations, grouping and INTO raise 30500 "Not implemented yet".
std::unique_ptr<TVZAO> BuildAOTree(TVZSQLUnion& statement, TVZExecEnvironment& environment,
                                   const TVZBuildOptions& options);

}  // namespace vz
