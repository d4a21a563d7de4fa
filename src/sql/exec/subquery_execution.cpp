#include "sql/exec/subquery_execution.h"

#include "sql/expr/other_nodes.h"
#include "sql/parser/sql_union.h"
#include "storage/exception.h"

namespace vz {

namespace {

void BindNode(TVZExprNode& node, TVZExecEnvironment& environment, bool inMemory) {
  if (auto* subquery = dynamic_cast<TVZExprNodeSubquery*>(&node)) {
    auto* source = dynamic_cast<TVZSQLSubquery*>(&subquery->GetSubquery());
    if (source != nullptr && !source->HasEngine())
      source->SetEngine(std::make_unique<TVZSubqueryExecution>(environment, *source, inMemory));
  }
  for (TVZExprNodePtr& child : node.Children) BindNode(*child, environment, inMemory);
}

void BindExpression(TVZExpression* expression, TVZExecEnvironment& environment, bool inMemory) {
  if (expression != nullptr && expression->GetRoot() != nullptr)
    BindNode(*expression->GetRoot(), environment, inMemory);
}

void BindReference(TVZTableReference& reference, TVZExecEnvironment& environment, bool inMemory) {
  BindExpression(reference.SearchCondition.get(), environment, inMemory);
  if (reference.LeftTable != nullptr) BindReference(*reference.LeftTable, environment, inMemory);
  if (reference.RightTable != nullptr) BindReference(*reference.RightTable, environment, inMemory);
}

}  // namespace

void BindSubqueries(TVZSQLSelect& select, TVZExecEnvironment& environment, bool inMemory) {
  for (TVZSelectListItem& item : select.SelectList)
    BindExpression(item.ValueExpr.get(), environment, inMemory);
  BindExpression(select.SearchCondition.get(), environment, inMemory);
  BindExpression(select.HavingCondition.get(), environment, inMemory);
  for (auto& reference : select.FromTables) BindReference(*reference, environment, inMemory);
}

void BindSubqueries(TVZExpression& expression, TVZExecEnvironment& environment, bool inMemory) {
  BindExpression(&expression, environment, inMemory);
}

bool TVZSubqueryExecution::TValueLess::operator()(const TVZVariant& a, const TVZVariant& b) const {
  return a.Compare(b, false, false, false) == TVZCompareResult::cmprLower;
}

void TVZSubqueryExecution::Analyze() const {
  if (FAnalyzed) return;
  FAnalyzed = true;
  std::unique_ptr<TVZSQLUnion> statement = LSource.ParseAgain();
  TVZBuildOptions options;
  options.InMemory = FInMemory;
  options.AllowNotAppliedConditions = true;
  try {
    std::unique_ptr<TVZAO> root = BuildAOTree(*statement, LEnvironment, options);
    FCorrelated = !statement->AllConditionsApplied();
    const std::vector<int32_t> visible = root->VisibleFields();
    if (!visible.empty()) {
      const TVZFieldLink& first = root->GetFieldLink(visible.front());
      FDataType = AdvancedToBaseType(first.FieldType);
      FDataSize = first.FieldSize;
    }
  } catch (const EVZException&) {
    // A column of the enclosing row outside the conditions (in the select list, an ON
    // condition) is only found with that row.
    FCorrelated = true;
  }
}

bool TVZSubqueryExecution::IsCorrelated() const {
  Analyze();
  return FCorrelated;
}

void TVZSubqueryExecution::Run(TVZExprFieldSource* parentQueryAO,
                               TVZExprFieldSource* parentCursor) {
  FFirstColumn.reset();
  FExecution.reset();
  FStatement = LSource.ParseAgain();
  TVZBuildOptions options;
  options.InMemory = FInMemory;
  options.ParentQueryAO = parentQueryAO;
  options.ParentCursor = parentCursor;
  auto execution = std::make_unique<TVZSelectExecution>(LEnvironment);
  bool readOnly = true;
  execution->ExecSQL(*FStatement, options, readOnly);
  FExecution = std::move(execution);
}

TVZExecTable& TVZSubqueryExecution::Result() const {
  TVZExecTable* result = FExecution != nullptr ? FExecution->GetResultDataset() : nullptr;
  if (result == nullptr) throw EVZException(20055, "Pointer is nil");
  return *result;
}

int32_t TVZSubqueryExecution::GetFieldCount() const {
  return static_cast<int32_t>(Result().GetColumns().size());
}

int32_t TVZSubqueryExecution::GetRowCountUpToTwo() const {
  TVZExecTable& result = Result();
  int32_t rows = 0;
  for (result.First(); !result.Eof() && rows < 2; result.Next()) ++rows;
  return rows;
}

void TVZSubqueryExecution::GetFirstRowValue(int32_t fieldNo, TVZVariant& value) const {
  TVZExecTable& result = Result();
  result.First();
  if (result.Eof()) {
    return value.Clear(AdvancedToBaseType(result.GetColumns().at(fieldNo).FieldType));
  }
  TVZVariant read;
  result.GetFieldValue(fieldNo, read);
  value.Assign(read, true);
}

bool TVZSubqueryExecution::LocateFirstColumn(const TVZVariant& value) {
  if (value.IsNull()) return false;
  if (FFirstColumn == nullptr) {
    FFirstColumn = std::make_unique<std::set<TVZVariant, TValueLess>>();
    TVZExecTable& result = Result();
    TVZVariant read;
    for (result.First(); !result.Eof(); result.Next()) {
      result.GetFieldValue(0, read);
      if (!read.IsNull()) FFirstColumn->insert(read);
    }
  }
  return FFirstColumn->contains(value);
}

bool TVZSubqueryExecution::AnyRowMatches(TVZDataOperator op, const TVZVariant& value) {
  TVZExecTable& result = Result();
  TVZVariant row;
  for (result.First(); !result.Eof(); result.Next()) {
    result.GetFieldValue(0, row);
    const TVZCompareResult compared = row.Compare(value, true, false, false);
    bool holds = false;
    switch (op) {
      case TVZDataOperator::doEQ:
        holds = compared == TVZCompareResult::cmprEqual;
        break;
      case TVZDataOperator::doNE:
        holds =
            compared == TVZCompareResult::cmprLower || compared == TVZCompareResult::cmprGreater;
        break;
      case TVZDataOperator::doLT:
        holds = compared == TVZCompareResult::cmprLower;
        break;
      case TVZDataOperator::doLE:
        holds = compared == TVZCompareResult::cmprLower || compared == TVZCompareResult::cmprEqual;
        break;
      case TVZDataOperator::doGT:
        holds = compared == TVZCompareResult::cmprGreater;
        break;
      case TVZDataOperator::doGE:
        holds =
            compared == TVZCompareResult::cmprGreater || compared == TVZCompareResult::cmprEqual;
        break;
      default:
        break;
    }
    if (holds) return true;
  }
  return false;
}

TVZBaseFieldType TVZSubqueryExecution::GetDataType() {
  Analyze();
  if (FDataType == TVZBaseFieldType::bftUnknown)
    throw EVZException(30284, "Cannot determine expression type");
  return FDataType;
}

int32_t TVZSubqueryExecution::GetDataSize() {
  Analyze();
  return FDataSize;
}

}  // namespace vz
