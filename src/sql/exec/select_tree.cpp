/*
 * Translates a parsed query expression into a tree of relational operators. BuildAOTree picks the
 * ORDER BY and hands the root to a TBlockBuilder. A set operation builds each operand with a
 * builder whose options never request live rows. Each SELECT block is built bottom-up: FROM items
 * joined left to right, wrappers for computed items and subquery filters, grouping, the select
 * list, HAVING, ORDER BY, the remaining WHERE parts, TOP and a final wrapper. WHERE equalities
 * become join columns, and a condition left unplaced raises unless the options allow it.
 */
#include "sql/exec/select_tree.h"

#include <algorithm>

#include "platform/code_page.h"
#include "sql/exec/ao_group_by.h"
#include "sql/exec/ao_join.h"
#include "sql/exec/ao_table.h"
#include "sql/exec/ao_table_expr.h"
#include "sql/exec/ao_union.h"
#include "sql/exec/subquery_execution.h"
#include "sql/expr/logic_nodes.h"
#include "sql/expr/other_nodes.h"
#include "storage/exception.h"

namespace vz {

namespace {

[[noreturn]] void RaiseNotImplemented() { throw EVZException(30500, "Not implemented yet"); }

bool IsAggregatedItem(const TVZSelectListItem& item) {
  return item.ValueExpr != nullptr && item.ValueExpr->IsAggregated();
}

// Aggregated items are left to the grouping operator; only the others count as computed.
bool IsComputedItem(const TVZSelectListItem& item) {
  return item.IsExpression && !IsAggregatedItem(item);
}

// An empty name is not a position; "2" is, "2a" is not.
bool IsDigits(const std::u16string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

// Recursive over Children, so a subquery at any depth of the expression counts.
bool ContainsSubquery(const TVZExprNode& node) {
  if (dynamic_cast<const TVZExprNodeSubquery*>(&node) != nullptr) return true;
  return std::any_of(node.Children.begin(), node.Children.end(),
                     [](const TVZExprNodePtr& child) { return ContainsSubquery(*child); });
}

bool ContainsSubquery(const TVZExpression& expression) {
  // An expression without a root contains none.
  return expression.GetRoot() != nullptr && ContainsSubquery(*expression.GetRoot());
}

// An operator's rows are where a correlated subquery can read the columns it needs.
std::unique_ptr<TVZExpression> TakeSubqueryConjuncts(TVZExpression* where) {
  if (where == nullptr || where->IsEmpty()) return nullptr;
  TVZExprNodePtr& root = where->FRootExprNode;
  // Only a boolean AND is split into conjuncts; any other root is either taken whole or left
  // whole.
  const bool isAnd = root->Operator == TVZDataOperator::doAND &&
                     dynamic_cast<TVZExprNodeBoolean*>(root.get()) != nullptr;
  if (!isAnd) {
    if (!ContainsSubquery(*root)) return nullptr;
    // Moving the root leaves `where` without a root.
    return std::make_unique<TVZExpression>(std::move(root));
  }
  auto taken = std::make_unique<TVZExpression>();
  std::vector<TVZExprNodePtr> kept;
  for (TVZExprNodePtr& child : root->Children) {
    if (ContainsSubquery(*child)) {
      // Example: for "a = 1 AND b IN (SELECT ...)", the IN part is taken and the AND keeps only "a
      // = 1".
      taken->AddNode(std::move(child));
    } else {
      kept.push_back(std::move(child));
    }
  }
  root->Children = std::move(kept);
  // When every conjunct was taken, the AND node itself is dropped.
  if (root->Children.empty()) root.reset();
  // Null when no conjunct contains a subquery.
  if (taken->IsEmpty()) return nullptr;
  return taken;
}

namespace {

// ORDER BY: positions name visible columns; every name must be a visible column.
void ApplyOrderBy(TVZAO& ao, const std::vector<TVZSortSpecification>& sortItems) {
  std::vector<std::u16string> names;
  std::vector<std::u16string> descending;
  for (const TVZSortSpecification& sortItem : sortItems) {
    std::u16string name = sortItem.ColumnName;
    // An unqualified all-digit name is a position. More than 9 digits counts as not found, which
    // keeps the value within int range for stoi.
    if (sortItem.TableName.empty() && IsDigits(name)) {
      const std::u16string byPosition =
          name.size() > 9 ? std::u16string()
                          : ao.GetFieldNameByVisibleNumber(std::stoi(Utf16ToUtf8(name)));
      // An empty name from the lookup means there is no column at that position.
      if (byPosition.empty()) {
        throw EVZException(30195, "Column '%s' from ORDER BY clause not found",
                           {Utf16ToUtf8(name)});
      }
      name = byPosition;
    } else if (!sortItem.TableName.empty()) {
      std::vector<int> found;
      if (ao.FieldExists(name, sortItem.TableName, false, found, true) == 0) {
        throw EVZException(30195, "Column '%s' from ORDER BY clause not found",
                           {Utf16ToUtf8(sortItem.TableName + u"." + name)});
      }
      name = ao.GetFieldLink(found.front()).DisplayName;
    }
    // Unqualified names that are not digits pass through unchanged, to be resolved by SetIndex.
    names.push_back(name);
    if (sortItem.Descending) descending.push_back(name);
  }
  ao.SetIndex(names, descending, true);
}

// The column of `ao` a join column names: exactly one must match (10331).
int32_t JoinColumn(TVZAO& ao, const TVZColumnName& column, size_t i) {
  std::vector<int> found;
  // FieldExists returns the number of matches, so both no match and an ambiguous one raise 10331.
  const int matched = ao.FieldExists(column.FieldName, column.TableName, false, found, false);
  if (matched != 1) {
    throw EVZException(10331,
                       "Invalid field for join operation. Table name = '%s', FieldName = '%s', i "
                       "= %d, FieldExists = %d",
                       {Utf16ToUtf8(column.TableName), Utf16ToUtf8(column.FieldName),
                        static_cast<int32_t>(i), matched});
  }
  return found.front();
}

std::vector<TVZJoinColumns> ResolveJoinColumns(TVZAO& left, TVZAO& right,
                                               const std::vector<TVZColumnName>& fields1,
                                               const std::vector<TVZColumnName>& fields2) {
  // The lists pair up one to one, so their lengths must agree.
  if (fields1.size() != fields2.size()) {
    throw EVZException(
        10330, "Error - different list lengths. L1 = %d, L2 = %d",
        {static_cast<int32_t>(fields1.size()), static_cast<int32_t>(fields2.size())});
  }
  std::vector<TVZJoinColumns> columns;
  for (size_t i = 0; i < fields1.size(); ++i)
    columns.push_back({JoinColumn(left, fields1[i], i), JoinColumn(right, fields2[i], i)});
  return columns;
}

bool HasSubquery(const TVZExpression* expression) {
  return expression != nullptr && ContainsSubquery(*expression);
}

// Nested joins are searched through both sides, as well as their ON conditions.
bool HasSubquery(const TVZTableReference& reference) {
  return HasSubquery(reference.SearchCondition.get()) ||
         (reference.LeftTable != nullptr && HasSubquery(*reference.LeftTable)) ||
         (reference.RightTable != nullptr && HasSubquery(*reference.RightTable));
}

// A subquery of the block (not one in FROM, a block of its own) finds the columns of the
// operator it runs under by name while it runs.
bool HasSubquery(const TVZSQLSelect& select) {
  return std::any_of(
             select.SelectList.begin(), select.SelectList.end(),
             [](const TVZSelectListItem& item) { return HasSubquery(item.ValueExpr.get()); }) ||
         HasSubquery(select.SearchCondition.get()) || HasSubquery(select.HavingCondition.get()) ||
         std::any_of(select.FromTables.begin(), select.FromTables.end(),
                     [](const auto& reference) { return HasSubquery(*reference); });
}

// Builds one query block at a time. FNotApplied is reset by each BuildSelect and records that some
// condition, here or in a derived table, stays unapplied.
class TBlockBuilder {
 public:
  TBlockBuilder(TVZExecEnvironment& environment, const TVZBuildOptions& options)
      : LEnvironment(environment), LOptions(options) {}

  std::unique_ptr<TVZAO> BuildSelect(TVZSQLSelect& select,
                                     const std::vector<TVZSortSpecification>& orderBy);
  std::unique_ptr<TVZAO> BuildQuery(TVZQueryExprNode& node,
                                    const std::vector<TVZSortSpecification>& orderBy);

  bool FNotApplied = false;

 private:
  // `where` is the block's WHERE when its equalities may become join columns here (inner
  // joins not under an outer join), else null.
  std::unique_ptr<TVZAO> BuildReference(TVZTableReference& reference, TVZExpression* where);
  std::unique_ptr<TVZAO> BuildJoin(TVZTableReference& reference, TVZExpression* where);

  TVZExecEnvironment& LEnvironment;
  const TVZBuildOptions& LOptions;
  // The block's joins keep only the columns of input joins they read.
  bool FNarrowJoins = false;
};

std::unique_ptr<TVZAO> TBlockBuilder::BuildReference(TVZTableReference& reference,
                                                     TVZExpression* where) {
  switch (reference.TableType) {
    case TVZTableType::attTable: {
      // A base-table leaf, held in memory when either the reference or the options ask for it.
      auto leaf = std::make_unique<TVZAOTable>(
          LEnvironment, reference.DatabaseName, reference.TableName, reference.Pseudonym,
          reference.InMemory || LOptions.InMemory, reference.Password);
      leaf->SetParentSources(LOptions.ParentQueryAO, LOptions.ParentCursor);
      return leaf;
    }
    case TVZTableType::attSubQuery: {
      // A derived table is built as a statement of its own, never live and never INTO.
      TVZBuildOptions inner = LOptions;
      inner.RequestLive = false;
      inner.AcceptInto = false;
      std::unique_ptr<TVZAO> ao = BuildAOTree(*reference.SubQuery, LEnvironment, inner);
      // A derived table's unapplied conditions mark this block too.
      if (!reference.SubQuery->AllConditionsApplied()) FNotApplied = true;
      // The pseudonym makes the derived table's columns addressable under it.
      ao->SetAlias(reference.Pseudonym);
      return ao;
    }
    case TVZTableType::attJoinedTable:
      return BuildJoin(reference, where);
  }
  // Any other table type raises 30500.
  RaiseNotImplemented();
}

std::unique_ptr<TVZAO> TBlockBuilder::BuildJoin(TVZTableReference& reference,
                                                TVZExpression* where) {
  const TVZJoinType type = reference.JoinType;
  // A cross join counts as inner here, so WHERE equalities may reach its sides; they never reach
  // the sides of an outer join, where moving them into the join would keep null-extended rows the
  // WHERE discards.
  const bool inner = type == TVZJoinType::ajtInner || type == TVZJoinType::ajtCross;
  std::unique_ptr<TVZAO> left = BuildReference(*reference.LeftTable, inner ? where : nullptr);
  std::unique_ptr<TVZAO> right = BuildReference(*reference.RightTable, inner ? where : nullptr);
  std::vector<TVZJoinColumns> columns;
  std::unique_ptr<TVZExpression> joinCondition;
  TVZExpression* on = reference.SearchCondition.get();
  if (!reference.NaturalJoin && type != TVZJoinType::ajtCross) {
    std::vector<TVZColumnName> fields1;
    std::vector<TVZColumnName> fields2;
    if (reference.UsingFields != nullptr) {
      // USING names are unqualified on both sides; each must still match exactly one column per
      // side.
      for (const std::u16string& name : *reference.UsingFields) {
        fields1.push_back({u"", name});
        fields2.push_back({u"", name});
      }
    } else {
      // Collects equalities between left and right columns from ON and, for plain inner joins,
      // from WHERE into the paired lists.
      if (on != nullptr) on->ExtractJoinConditions(left.get(), right.get(), fields1, fields2);
      if (type == TVZJoinType::ajtInner && where != nullptr)
        where->ExtractJoinConditions(left.get(), right.get(), fields1, fields2);
    }
    columns = ResolveJoinColumns(*left, *right, fields1, fields2);
    // An outer join takes its whole ON condition along; an inner join's ON stays with the
    // reference and is placed below as filter parts.
    if (!inner && on != nullptr && !on->IsEmpty())
      joinCondition = std::move(reference.SearchCondition);
  }
  auto join = std::make_unique<TVZAOJoin>(LEnvironment, std::move(left), std::move(joinCondition),
                                          std::move(columns), reference.NaturalJoin, type,
                                          std::move(right));
  join->SetParentSources(LOptions.ParentQueryAO, LOptions.ParentCursor);
  if (FNarrowJoins) join->NarrowInputs();
  // Any part of an inner ON that cannot be placed on the join raises 20270.
  if (inner && on != nullptr && !on->IsEmpty()) {
    on->ApplyFilterParts(join.get(), LOptions.ParentQueryAO, LOptions.ParentCursor, true, false);
    if (!on->IsEmpty()) throw EVZException(20270, "ON condition for JOIN is not applicable");
  }
  return join;
}

std::unique_ptr<TVZAO> TBlockBuilder::BuildSelect(
    TVZSQLSelect& select, const std::vector<TVZSortSpecification>& orderBy) {
  // INTO inside a nested block is refused.
  if (!select.IntoTable.empty() && !LOptions.AcceptInto) RaiseNotImplemented();
  select.FSubqueryHasNotAppliedConditions = false;
  FNotApplied = false;
  // Joins are narrowed only when no subquery could look up a column by name while running.
  FNarrowJoins = !HasSubquery(select);
  BindSubqueries(select, LEnvironment, LOptions.InMemory);
  TVZExpression* where = select.SearchCondition.get();
  // From here `where` holds only conjuncts without subqueries, possibly none.
  std::unique_ptr<TVZExpression> rowWhere = TakeSubqueryConjuncts(where);
  TVZExprFieldSource* parentAO = LOptions.ParentQueryAO;
  TVZExprFieldSource* parentCursor = LOptions.ParentCursor;

  // FROM: the items join from left to right, on the WHERE's equalities between them.
  std::unique_ptr<TVZAO> ao = BuildReference(*select.FromTables.front(), where);
  for (size_t i = 1; i < select.FromTables.size(); ++i) {
    std::unique_ptr<TVZAO> right = BuildReference(*select.FromTables[i], where);
    std::vector<TVZColumnName> fields1;
    std::vector<TVZColumnName> fields2;
    if (where != nullptr) where->ExtractJoinConditions(ao.get(), right.get(), fields1, fields2);
    std::vector<TVZJoinColumns> columns = ResolveJoinColumns(*ao, *right, fields1, fields2);
    // Example: "FROM a, b WHERE a.x = b.y" joins inner on (x, y); "FROM a, b" without such an
    // equality joins cross.
    const TVZJoinType type = columns.empty() ? TVZJoinType::ajtCross : TVZJoinType::ajtInner;
    auto join = std::make_unique<TVZAOJoin>(LEnvironment, std::move(ao), nullptr,
                                            std::move(columns), false, type, std::move(right));
    join->SetParentSources(parentAO, parentCursor);
    if (FNarrowJoins) join->NarrowInputs();
    ao = std::move(join);
  }

  // Grouped by a GROUP BY or by any aggregated item, except with SELECT *.
  const bool grouped =
      !select.GroupByFields.empty() ||
      (!select.AllFields &&
       std::any_of(select.SelectList.begin(), select.SelectList.end(), IsAggregatedItem));
  const auto wrap = [&] {
    ao = std::make_unique<TVZAOTableExpr>(LEnvironment, std::move(ao));
    ao->SetParentSources(parentAO, parentCursor);
  };
  if (!grouped && ao->FIsAOTable &&
      std::any_of(select.SelectList.begin(), select.SelectList.end(), IsComputedItem)) {
    wrap();
  }
  if (rowWhere != nullptr) {
    // The subquery filter goes on a wrapper, never on a base-table leaf itself.
    if (ao->FIsAOTable) wrap();
    // Grouping reads every column of the filtered rows.
    if (grouped) ao->ShowAllColumns();
    ao->SetFilter(std::move(rowWhere));
  }

  // The first pass places what it can below grouping and the select list; the second pass below
  // places what remains.
  if (where != nullptr) where->ApplyFilterParts(ao.get(), parentAO, parentCursor, true, false);

  if (grouped) {
    ao = std::make_unique<TVZAOGroupBy>(LEnvironment, std::move(ao), select.GroupByFields);
    ao->SetParentSources(parentAO, parentCursor);
  } else if (ao->HasResultFields()) {
    wrap();
  }
  // A read-only result is always a table of its own; TOP makes one anyway. So does
  // DISTINCT: a row that stands for several rows of the table is no row of the table to
  // read or edit live.
  const bool finalWrap =
      (!LOptions.RequestLive || select.Distinct) && ao->FIsAOTable && select.TopRowCount < 0;
  // When the final wrapper follows, DISTINCT is left to it alone.
  ao->SetResultFields(select.SelectList, select.Distinct && !finalWrap);

  if (select.HavingCondition != nullptr) {
    select.HavingCondition->ApplyFilterParts(ao.get(), parentAO, parentCursor, false, true);
    if (!select.HavingCondition->IsEmpty()) {
      if (!LOptions.AllowNotAppliedConditions)
        throw EVZException(20244, "'Having' condition is not applicable");
      FNotApplied = true;
    }
  }

  // ORDER BY comes after the select list, so positions and names refer to visible columns.
  if (!orderBy.empty()) ApplyOrderBy(*ao, orderBy);

  if (where != nullptr) {
    where->ApplyFilterParts(ao.get(), parentAO, parentCursor, true, false);
    if (!where->IsEmpty()) {
      if (!LOptions.AllowNotAppliedConditions)
        throw EVZException(30144, "Search condition is not applicable");
      FNotApplied = true;
    }
  }

  if (select.TopRowCount >= 0) {
    // TOP wraps everything built so far, so it counts rows after filtering and ordering.
    ao = std::make_unique<TVZAOSQLTopRowCount>(LEnvironment, std::move(ao));
    ao->SetTopRowCount(select.FirstRowNo, select.TopRowCount);
  }
  if (finalWrap) {
    wrap();
    ao->SetResultFields(select.SelectList, select.Distinct);
  }
  // Recorded on the select, where AllConditionsApplied reads it for a derived table.
  select.FSubqueryHasNotAppliedConditions = FNotApplied;
  return ao;
}

std::unique_ptr<TVZAO> TBlockBuilder::BuildQuery(TVZQueryExprNode& node,
                                                 const std::vector<TVZSortSpecification>& orderBy) {
  if (node.NodeType == TVZQueryExprType::qetSelect)
    return BuildSelect(*node.SelectCommand, orderBy);
  TVZBuildOptions inner = LOptions;
  // Operands are never live; a plain SELECT operand keeps its own ORDER BY, a nested set operation
  // gets none.
  inner.RequestLive = false;
  TBlockBuilder operands(LEnvironment, inner);
  const auto operand = [&operands](TVZQueryExprNode& side) {
    const std::vector<TVZSortSpecification> none;
    const std::vector<TVZSortSpecification>& own =
        side.NodeType == TVZQueryExprType::qetSelect ? side.SelectCommand->OrderBySpecs : none;
    return operands.BuildQuery(side, own);
  };
  std::unique_ptr<TVZAO> left = operand(*node.Left);
  std::unique_ptr<TVZAO> right = operand(*node.Right);
  // Union and except map directly; any other node type is taken as intersect.
  const TVZUnionType type = node.NodeType == TVZQueryExprType::qetUnion ? TVZUnionType::autUnion
                            : node.NodeType == TVZQueryExprType::qetExcept
                                ? TVZUnionType::autExcept
                                : TVZUnionType::autIntersect;
  auto ao =
      std::make_unique<TVZAOUnion>(LEnvironment, std::move(left), node.All, node.Corresponding,
                                   node.CorrespondingFields.get(), type, std::move(right));
  // The statement's ORDER BY applies to the combined rows.
  if (!orderBy.empty()) ApplyOrderBy(*ao, orderBy);
  return ao;
}

}  // namespace

std::unique_ptr<TVZAO> BuildAOTree(TVZSQLUnion& statement, TVZExecEnvironment& environment,
                                   const TVZBuildOptions& options) {
  if (!statement.IntoTable.empty() && !options.AcceptInto) RaiseNotImplemented();
  TVZQueryExprNode& root = *statement.FRootNode;
  // The statement's ORDER BY wins; when it is empty, a single SELECT's own ORDER BY is used.
  std::vector<TVZSortSpecification> orderBy = statement.OrderBySpecs;
  if (orderBy.empty() && root.NodeType == TVZQueryExprType::qetSelect)
    orderBy = root.SelectCommand->OrderBySpecs;
  TBlockBuilder builder(environment, options);
  return builder.BuildQuery(root, orderBy);
}

}  // namespace vz
