#include "sql/exec/select_tree.h"

#include <algorithm>

#include "platform/code_page.h"
#include "sql/exec/ao_table.h"
#include "sql/exec/ao_table_expr.h"
#include "storage/exception.h"

namespace vz {

namespace {

[[noreturn]] void RaiseNotImplemented() { throw EVZException(30500, "Not implemented yet"); }

bool IsAggregatedItem(const TVZSelectListItem& item) {
  return item.ValueExpr != nullptr && item.ValueExpr->IsAggregated();
}

bool IsComputedItem(const TVZSelectListItem& item) {
  return item.IsExpression && !IsAggregatedItem(item);
}

bool IsDigits(const std::u16string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// ORDER BY: positions name visible columns; every name must be a visible column.
void ApplyOrderBy(TVZAO& ao, const std::vector<TVZSortSpecification>& sortItems) {
  std::vector<std::u16string> names;
  std::vector<std::u16string> descending;
  for (const TVZSortSpecification& sortItem : sortItems) {
    std::u16string name = sortItem.ColumnName;
    if (sortItem.TableName.empty() && IsDigits(name)) {
      const std::u16string byPosition =
          name.size() > 9 ? std::u16string()
                          : ao.GetFieldNameByVisibleNumber(std::stoi(Utf16ToUtf8(name)));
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
    names.push_back(name);
    if (sortItem.Descending) descending.push_back(name);
  }
  ao.SetIndex(names, descending, true);
}

std::unique_ptr<TVZAO> BuildSelectBlock(TVZSQLSelect& select,
                                        const std::vector<TVZSortSpecification>& orderBy,
                                        TVZExecEnvironment& environment,
                                        const TVZBuildOptions& options) {
  if (select.FromTables.size() != 1 ||
      select.FromTables.front()->TableType != TVZTableType::attTable || !select.IntoTable.empty()) {
    RaiseNotImplemented();
  }
  const bool grouped =
      !select.GroupByFields.empty() ||
      (!select.AllFields &&
       std::any_of(select.SelectList.begin(), select.SelectList.end(), IsAggregatedItem));
  if (grouped || select.HavingCondition != nullptr) RaiseNotImplemented();
  select.FSubqueryHasNotAppliedConditions = false;

  const TVZTableReference& reference = *select.FromTables.front();
  std::unique_ptr<TVZAO> ao =
      std::make_unique<TVZAOTable>(environment, reference.DatabaseName, reference.TableName,
                                   reference.Pseudonym, reference.InMemory || options.InMemory);
  if (std::any_of(select.SelectList.begin(), select.SelectList.end(), IsComputedItem))
    ao = std::make_unique<TVZAOTableExpr>(environment, std::move(ao));

  TVZExpression* where = select.SearchCondition.get();
  if (where != nullptr)
    where->ApplyFilterParts(ao.get(), options.ParentQueryAO, options.ParentCursor, true, false);

  if (ao->HasResultFields()) ao = std::make_unique<TVZAOTableExpr>(environment, std::move(ao));
  // A read-only result is always a table of its own; TOP makes one anyway.
  const bool finalWrap = !options.RequestLive && ao->FIsAOTable && select.TopRowCount < 0;
  ao->SetResultFields(select.SelectList, select.Distinct && !finalWrap);

  if (!orderBy.empty()) ApplyOrderBy(*ao, orderBy);

  if (where != nullptr) {
    where->ApplyFilterParts(ao.get(), options.ParentQueryAO, options.ParentCursor, true, false);
    if (!where->IsEmpty()) {
      if (!options.AllowNotAppliedConditions)
        throw EVZException(30144, "Search condition is not applicable");
      select.FSubqueryHasNotAppliedConditions = true;
    }
  }

  if (select.TopRowCount >= 0) {
    ao = std::make_unique<TVZAOSQLTopRowCount>(environment, std::move(ao));
    ao->SetTopRowCount(select.FirstRowNo, select.TopRowCount);
  }
  if (finalWrap) {
    ao = std::make_unique<TVZAOTableExpr>(environment, std::move(ao));
    ao->SetResultFields(select.SelectList, select.Distinct);
  }
  return ao;
}

}  // namespace

std::unique_ptr<TVZAO> BuildAOTree(TVZSQLUnion& statement, TVZExecEnvironment& environment,
                                   const TVZBuildOptions& options) {
  TVZQueryExprNode& root = *statement.FRootNode;
  if (root.NodeType != TVZQueryExprType::qetSelect) RaiseNotImplemented();
  TVZSQLSelect& select = *root.SelectCommand;
  const std::vector<TVZSortSpecification>& orderBy =
      statement.OrderBySpecs.empty() ? select.OrderBySpecs : statement.OrderBySpecs;
  if (!statement.IntoTable.empty()) RaiseNotImplemented();
  return BuildSelectBlock(select, orderBy, environment, options);
}

}  // namespace vz
