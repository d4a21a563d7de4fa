/*
 * Groups the input's rows and runs the aggregates over each group, handing one output row per
 * group to the row callback that ProduceRows receives. The constructor resolves the grouping
 * columns and, unless one of them is a memo or BLOB column, asks the input to sort by them, so
 * ProduceRows finds each group as a run of adjacent rows; otherwise ProduceFromMemory copies all
 * rows and sorts them itself. While a group's row is emitted, FServingKey makes GetFieldValue
 * answer grouping columns from FKey, because the input has already moved past the group. Aggregate
 * columns and an aggregated HAVING filter are the accumulators, initialised and fed once per
 * group.
 */
#include "sql/exec/ao_group_by.h"

#include <algorithm>

#include "platform/code_page.h"
#include "sql/exec/ao_table.h"
#include "sql/expr/other_nodes.h"
#include "sql/parser/sql_select.h"
#include "storage/exception.h"

namespace vz {

namespace {

// True when every aggregate under the node is COUNT(*).
bool OnlyCountAll(const TVZExprNode& node) {
  // An aggregate node decides alone and its arguments are not searched; a node with no children
  // and no aggregate counts as true.
  if (const auto* aggregate = dynamic_cast<const TVZExprNodeAggregated*>(&node))
    return aggregate->Operator == TVZDataOperator::doCOUNTALL;
  return std::all_of(node.Children.begin(), node.Children.end(),
                     [](const TVZExprNodePtr& child) { return OnlyCountAll(*child); });
}

}  // namespace

TVZAOGroupBy::TVZAOGroupBy(TVZExecEnvironment& environment, std::unique_ptr<TVZAO> input,
                           const std::vector<TVZColumnName>& groupByFields)
    : TVZAO(environment, std::move(input)),
      FAllFields(groupByFields.empty()),
      FGroupByNames(groupByFields) {
  FIsAOGroupBy = true;
  // Every input column gets a hidden link first, so the grouping names below resolve against all
  // input columns, not only visible ones.
  LinkInputColumns(*FLeftAO);
  std::vector<TVZAOOrderItem> order;
  for (size_t i = 0; i < groupByFields.size(); ++i) {
    const TVZColumnName& column = groupByFields[i];
    std::vector<int> found;
    // With unhide false, grouping alone shows no column; only the select list does, in
    // SetResultFields.
    const int matched = FieldExists(column.FieldName, column.TableName, false, found, false);
    if (matched != 1) {
      throw EVZException(20245,
                         "Invalid field for 'GROUP BY.' Table name = '%s', FieldName = '%s', i = "
                         "%d, FieldExists = %d",
                         {Utf16ToUtf8(column.TableName), Utf16ToUtf8(column.FieldName),
                          static_cast<int32_t>(i), matched});
    }
    // FFields keeps our own column number, which KeyIndex and the held rows use; the order item
    // below takes the link's FieldNo, the input's number, because the input sorts by its own
    // columns.
    FFields.push_back(found.front());
    if (IsBlobType(AdvancedToBaseType(FFieldLinks[found.front()].FieldType))) FKeysInMemory = true;
    TVZAOOrderItem item;
    item.FieldNo = FFieldLinks[found.front()].FieldNo;
    order.push_back(item);
  }
  // With no GROUP BY list the order is empty; with a BLOB key the input stays unordered because
  // ProduceFromMemory sorts instead.
  if (!FKeysInMemory) FLeftAO->SetOrderByFields(std::move(order));
}

void TVZAOGroupBy::SetResultFields(std::vector<TVZSelectListItem>& selectList, bool distinct) {
  // Starts with nothing shown, so an earlier call's choices do not remain.
  FResultFieldsOrder.clear();
  for (TVZFieldLink& link : FFieldLinks) link.IsHidden = true;
  // Only grouping columns may be shown plainly; with no GROUP BY list FFields is empty, so any
  // plain column raises 10342.
  const auto showGroupingColumn = [this](int32_t fieldNo, const std::u16string& tableName) {
    if (KeyIndex(fieldNo) < 0) {
      const TVZFieldLink& link = FFieldLinks[fieldNo];
      throw EVZException(10342,
                         "Field is not included in GROUP BY list. Table name = '%s', Field name "
                         "= '%s', FieldNo = %d, Found field name = '%s'",
                         {Utf16ToUtf8(tableName), Utf16ToUtf8(link.FieldName), fieldNo,
                          Utf16ToUtf8(link.DisplayName)});
    }
    FFieldLinks[fieldNo].IsHidden = false;
    FResultFieldsOrder.push_back(fieldNo);
  };
  for (TVZSelectListItem& item : selectList) {
    if (item.IsExpression && item.ValueExpr != nullptr) {
      // Aggregated expressions pass; any other expression must read only grouping columns, checked
      // by name against FGroupByNames.
      if (!item.ValueExpr->IsAggregated() && !item.ValueExpr->CanBeUsedInGroupBy(FGroupByNames)) {
        throw EVZException(20269,
                           "Expression (Name=\"%s\", DisplayName=\"%s\") cannot be used with "
                           "GROUP BY. Possibly expression is not aggregate, but it uses fields "
                           "not included into group fields",
                           {Utf16ToUtf8(item.FieldName), Utf16ToUtf8(item.Pseudonym)});
      }
      AddOwnColumn(item);
      continue;
    }
    std::vector<int> found;
    FieldExists(item.AllFields ? u"*" : item.FieldName, item.TableName, false, found, false);
    if (found.empty()) {
      throw EVZException(10341, "Cannot find field %s in table %s",
                         {Utf16ToUtf8(item.FieldName), Utf16ToUtf8(item.TableName)});
    }
    if (item.AllFields) {
      // With "*", each matched column must be a grouping column, or the first that is not raises
      // 10342.
      for (int fieldNo : found) showGroupingColumn(fieldNo, item.TableName);
      continue;
    }
    showGroupingColumn(found.front(), item.TableName);
    if (!item.Pseudonym.empty()) FFieldLinks[found.front()].DisplayName = item.Pseudonym;
  }
  FinishResultFields(distinct);
}

int32_t TVZAOGroupBy::KeyIndex(int32_t fieldNo) const {
  const auto at = std::find(FFields.begin(), FFields.end(), fieldNo);
  return at == FFields.end() ? -1 : static_cast<int32_t>(at - FFields.begin());
}

bool TVZAOGroupBy::ServesField(int32_t fieldNo) const {
  // Outside the emitting of a group's row, key columns are read from the input like any other
  // column.
  return FServingKey && KeyIndex(fieldNo) >= 0;
}

void TVZAOGroupBy::GetFieldValue(int fieldNo, TVZVariant& value) {
  if (FIsMaterialized) return TVZAO::GetFieldValue(fieldNo, value);
  const int32_t key = FServingKey ? KeyIndex(fieldNo) : -1;
  // A grouping column is answered from its slot in FKey.
  if (key >= 0) return value.Assign(FKey[key], true);
  // While ProduceFromMemory accumulates, input-linked columns come from the held copy, indexed by
  // own column number; computed columns, whose AO is null, take the path below.
  if (LHeldRow != nullptr && FFieldLinks.at(fieldNo).AO != nullptr)
    return value.Assign((*LHeldRow)[fieldNo], false);
  GetInputFieldValue(fieldNo, value);
}

std::vector<TVZExpression*> TVZAOGroupBy::Accumulators() const {
  std::vector<TVZExpression*> accumulators;
  for (const TVZFieldLink& link : FFieldLinks) {
    if (link.Expr != nullptr && link.IsAggregate) accumulators.push_back(link.Expr.get());
  }
  // An aggregated HAVING filter accumulates alongside the columns, so it can be tested for each
  // group.
  if (FFilterExpr != nullptr && FFilterExpr->IsAggregated())
    accumulators.push_back(FFilterExpr.get());
  return accumulators;
}

bool TVZAOGroupBy::SameKey() {
  TVZVariant value;
  for (size_t i = 0; i < FFields.size(); ++i) {
    GetInputFieldValue(FFields[i], value);
    // Compares the input's current row with the stored key; the first differing column ends the
    // run.
    if (FKey[i].Compare(value, false, false, false) != TVZCompareResult::cmprEqual) return false;
  }
  return true;
}

void TVZAOGroupBy::ProduceRows(const std::function<bool()>& emitRow) {
  const std::vector<TVZExpression*> accumulators = Accumulators();
  TVZAO& input = *FLeftAO;
  // Initialised here for the no-GROUP-BY path; the grouped paths initialise again for each group.
  for (TVZExpression* expression : accumulators) expression->Init();
  if (FAllFields) {
    // COUNT(*) alone takes the input's count instead of its rows; a filtered base table
    // only knows its count by reading.
    const auto* leaf = dynamic_cast<const TVZAOTable*>(&input);
    // Only a filtered base-table leaf is excluded; any other input's GetRecordCount is taken as
    // its row count.
    const bool countKnown = leaf == nullptr || leaf->FFilterExpr == nullptr;
    const bool onlyCountAll =
        !accumulators.empty() &&
        std::all_of(accumulators.begin(), accumulators.end(),
                    [](TVZExpression* expression) { return OnlyCountAll(*expression->GetRoot()); });
    if (countKnown && onlyCountAll) {
      const int64_t count = input.GetRecordCount();
      for (TVZExpression* expression : accumulators) expression->SetCountAll(count);
    } else {
      for (input.First(); !input.Eof(); input.Next()) {
        for (TVZExpression* expression : accumulators) expression->Accumulate();
      }
    }
    // Exactly one row, even from an empty input; the callback's answer is not needed since nothing
    // follows.
    emitRow();
    return;
  }
  if (FKeysInMemory) return ProduceFromMemory(accumulators, emitRow);
  input.First();
  while (!input.Eof()) {
    FKey.assign(FFields.size(), TVZVariant());
    for (size_t i = 0; i < FFields.size(); ++i) {
      TVZVariant read;
      GetInputFieldValue(FFields[i], read);
      // The key is copied out of the run's first row before the input moves on.
      FKey[i].Assign(read, true);
    }
    for (TVZExpression* expression : accumulators) expression->Init();
    // The do-while takes at least the row that set the key, so each group advances the input.
    // Example: keys A, A, B: the A run takes rows 1 and 2 and stops on B; the B run takes row 3
    // and stops at the end.
    do {
      for (TVZExpression* expression : accumulators) expression->Accumulate();
      input.Next();
    } while (!input.Eof() && SameKey());
    // The input now stands on the next group's first row or at its end, so key columns must come
    // from FKey while this row is emitted.
    FServingKey = true;
    const bool more = emitRow();
    FServingKey = false;
    // A false answer from the callback stops producing rows.
    if (!more) return;
  }
}

void TVZAOGroupBy::ProduceFromMemory(const std::vector<TVZExpression*>& accumulators,
                                     const std::function<bool()>& emitRow) {
  TVZAO& input = *FLeftAO;
  std::vector<std::vector<TVZVariant>> rows;
  for (input.First(); !input.Eof(); input.Next()) {
    // Indexed by own column number; computed columns stay empty, and input values are copied
    // because the input's next row overwrites them.
    std::vector<TVZVariant> row(FFieldLinks.size());
    for (int32_t fieldNo = 0; fieldNo < GetFieldCount(); ++fieldNo) {
      if (FFieldLinks[fieldNo].AO != nullptr)
        input.GetFieldValueCopy(FFieldLinks[fieldNo].FieldNo, row[fieldNo]);
    }
    rows.push_back(std::move(row));
  }
  const auto compareKeys = [this](const std::vector<TVZVariant>& a,
                                  const std::vector<TVZVariant>& b) {
    for (int32_t fieldNo : FFields) {
      const TVZCompareResult compared = a[fieldNo].Compare(b[fieldNo], false, false, false);
      if (compared == TVZCompareResult::cmprLower) return -1;
      if (compared == TVZCompareResult::cmprGreater) return 1;
    }
    return 0;
  };
  // Comparison results other than lower or greater count as equal; stable_sort keeps the input's
  // order within a group.
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const auto& a, const auto& b) { return compareKeys(a, b) < 0; });
  for (size_t first = 0; first < rows.size();) {
    for (TVZExpression* expression : accumulators) expression->Init();
    size_t next = first;
    // next ends one past the group's last row.
    for (; next < rows.size() && compareKeys(rows[first], rows[next]) == 0; ++next) {
      // The accumulating expressions read this row through GetFieldValue, which consults LHeldRow.
      LHeldRow = &rows[next];
      for (TVZExpression* expression : accumulators) expression->Accumulate();
    }
    LHeldRow = nullptr;
    FKey.clear();
    // All rows of the group are equal on these columns, so its first row supplies the key.
    for (int32_t fieldNo : FFields) FKey.push_back(rows[first][fieldNo]);
    FServingKey = true;
    const bool more = emitRow();
    FServingKey = false;
    if (!more) return;
    first = next;
  }
}

}  // namespace vz
