/*
 * Gives each subquery node in a SELECT block's expressions a TVZSubqueryExecution engine, and
 * implements that engine. Analyze builds the subquery's tree once without the enclosing row to
 * learn whether it is correlated and its type and size. Run points two TRecordingSource wrappers
 * at the caller's parent sources, looks up a kept answer by ParentKey, and otherwise keeps the
 * base tables open and calls RunOnce, which reruns a tree kept by the outermost TVZStatementTables
 * or parses and builds a fresh one. ReadAnswer turns the result table into a TAnswer. The getters,
 * LocateFirstColumn and AnyRowMatches read the answer LAnswer points to, so Run must come before
 * them.
 */
#include "sql/exec/subquery_execution.h"

#include <algorithm>

#include "sql/exec/ao_group_by.h"
#include "sql/exec/ao_join.h"
#include "sql/exec/ao_table.h"
#include "sql/exec/ao_table_expr.h"
#include "sql/expr/other_nodes.h"
#include "sql/parser/sql_union.h"
#include "storage/exception.h"

namespace vz {

namespace {

// Walks the node and all its descendants depth first. A subquery node whose subquery is a
// TVZSQLSubquery without an engine gets one, so binding the same expression twice keeps the first
// engine. Subqueries of any other type get nothing.
void BindNode(TVZExprNode& node, TVZExecEnvironment& environment, bool inMemory) {
  if (auto* subquery = dynamic_cast<TVZExprNodeSubquery*>(&node)) {
    auto* source = dynamic_cast<TVZSQLSubquery*>(&subquery->GetSubquery());
    if (source != nullptr && !source->HasEngine())
      source->SetEngine(std::make_unique<TVZSubqueryExecution>(environment, *source, inMemory));
  }
  for (TVZExprNodePtr& child : node.Children) BindNode(*child, environment, inMemory);
}

// A null expression, or one with no root, binds nothing.
void BindExpression(TVZExpression* expression, TVZExecEnvironment& environment, bool inMemory) {
  if (expression != nullptr && expression->GetRoot() != nullptr)
    BindNode(*expression->GetRoot(), environment, inMemory);
}

// Nested joins hang off LeftTable and RightTable, so the recursion reaches the ON condition of
// every join. A FROM subquery (SubQuery) is not visited here.
void BindReference(TVZTableReference& reference, TVZExecEnvironment& environment, bool inMemory) {
  BindExpression(reference.SearchCondition.get(), environment, inMemory);
  if (reference.LeftTable != nullptr) BindReference(*reference.LeftTable, environment, inMemory);
  if (reference.RightTable != nullptr) BindReference(*reference.RightTable, environment, inMemory);
}

// Nodes whose value differs from one run to the next with the same enclosing row.
bool VariesPerRun(const TVZSQLUnion& query);

// True when the node or any descendant is RAND, ROWNUM, SYSDATE, CURRENT_DATE or CURRENT_TIME, or
// holds a subquery whose own query varies. That query is searched through the TVZSQLUnion overload
// declared above.
bool VariesPerRun(const TVZExprNode& node) {
  using enum TVZDataOperator;
  switch (node.Operator) {
    case doRAND:
    case doROWNUM:
    case doSYSDATE:
    case doCURRENT_DATE:
    case doCURRENT_TIME:
      return true;
    default:
      break;
  }
  // Nesting counts: a subquery inside this one that draws random numbers makes this one vary as
  // well.
  if (const auto* subquery = dynamic_cast<const TVZExprNodeSubquery*>(&node)) {
    const auto* source = dynamic_cast<const TVZSQLSubquery*>(&subquery->GetSubquery());
    if (source != nullptr && VariesPerRun(source->GetQuery())) return true;
  }
  return std::any_of(node.Children.begin(), node.Children.end(),
                     [](const TVZExprNodePtr& child) { return VariesPerRun(*child); });
}

bool VariesPerRun(const TVZExpression* expression) {
  return expression != nullptr && expression->GetRoot() != nullptr &&
         VariesPerRun(*expression->GetRoot());
}

// Covers join ON conditions, nested joins and FROM subqueries.
bool VariesPerRun(const TVZTableReference& reference) {
  return VariesPerRun(reference.SearchCondition.get()) ||
         (reference.LeftTable != nullptr && VariesPerRun(*reference.LeftTable)) ||
         (reference.RightTable != nullptr && VariesPerRun(*reference.RightTable)) ||
         (reference.SubQuery != nullptr && VariesPerRun(*reference.SubQuery));
}

// A set operation varies when either side does. A select block is checked in its select list,
// WHERE, HAVING and FROM references.
bool VariesPerRun(const TVZQueryExprNode& node) {
  if (node.NodeType != TVZQueryExprType::qetSelect)
    return VariesPerRun(*node.Left) || VariesPerRun(*node.Right);
  const TVZSQLSelect& select = *node.SelectCommand;
  return std::any_of(
             select.SelectList.begin(), select.SelectList.end(),
             [](const TVZSelectListItem& item) { return VariesPerRun(item.ValueExpr.get()); }) ||
         VariesPerRun(select.SearchCondition.get()) || VariesPerRun(select.HavingCondition.get()) ||
         std::any_of(select.FromTables.begin(), select.FromTables.end(),
                     [](const auto& reference) { return VariesPerRun(*reference); });
}

bool VariesPerRun(const TVZSQLUnion& query) { return VariesPerRun(*query.FRootNode); }

// The base tables named in FROM, the FROM subqueries' included.
void CollectTables(const TVZTableReference& reference,
                   std::vector<const TVZTableReference*>& found);

// For a set operation the left side's tables come first, then the right side's. For a block, the
// tables of each FROM reference are collected in turn.
void CollectTables(const TVZQueryExprNode& node, std::vector<const TVZTableReference*>& found) {
  if (node.NodeType != TVZQueryExprType::qetSelect) {
    CollectTables(*node.Left, found);
    CollectTables(*node.Right, found);
    return;
  }
  for (const auto& reference : node.SelectCommand->FromTables) CollectTables(*reference, found);
}

// Records each base table reference (attTable), then searches its join children and any FROM
// subquery's tree. The vector holds pointers into the query tree passed in, not copies.
void CollectTables(const TVZTableReference& reference,
                   std::vector<const TVZTableReference*>& found) {
  if (reference.TableType == TVZTableType::attTable) found.push_back(&reference);
  if (reference.LeftTable != nullptr) CollectTables(*reference.LeftTable, found);
  if (reference.RightTable != nullptr) CollectTables(*reference.RightTable, found);
  if (reference.SubQuery != nullptr) CollectTables(*reference.SubQuery->FRootNode, found);
}

// Operators whose Reset brings back all they change while they run.
bool CanRunAgain(const TVZAO& ao) {
  // Only tables, table expressions, joins and group-by operators count. Any other operator type
  // anywhere in the tree makes RunOnce build the tree anew for every run.
  const bool known = dynamic_cast<const TVZAOTable*>(&ao) != nullptr ||
                     dynamic_cast<const TVZAOTableExpr*>(&ao) != nullptr ||
                     dynamic_cast<const TVZAOJoin*>(&ao) != nullptr ||
                     dynamic_cast<const TVZAOGroupBy*>(&ao) != nullptr;
  if (!known) return false;
  // GetRightOperator is reached through a non-const reference. If its result is not a TVZAO, the
  // dynamic_cast gives null and the operator is treated as having no right child.
  const auto* right = dynamic_cast<const TVZAO*>(const_cast<TVZAO&>(ao).GetRightOperator());
  // Checks both children recursively; a missing child passes.
  return (ao.GetLeftAO() == nullptr || CanRunAgain(*ao.GetLeftAO())) &&
         (right == nullptr || CanRunAgain(*right));
}

// Every value a kept answer holds counts against this; beyond it, answers are not kept.
constexpr int64_t kMaxCachedValues = 4000000;

}  // namespace

// Passes every call on to the enclosing row's source and notes the columns found, which
// are all the columns of that row the subquery's expressions can read.
class TVZSubqueryExecution::TRecordingSource : public TVZExprFieldSource {
 public:
  // Run calls this before every run, while the recorded column set lasts across runs and sources.
  // Because of this, ParentKey always reads the same columns from each new row.
  void SetSource(TVZExprFieldSource* source) { LSource = source; }
  TVZExprFieldSource* GetSource() const { return LSource; }
  const std::set<int>& ReadColumns() const { return FColumns; }

  // Records only the numbers this lookup appended after 'before', so numbers already in the
  // caller's vector are not recorded. Columns are noted when a built tree resolves fields through
  // this wrapper, not when values are read.
  int FindFields(std::u16string_view tableName, std::u16string_view fieldName,
                 std::vector<int>& fieldNumbers) override {
    const size_t before = fieldNumbers.size();
    const int found = LSource->FindFields(tableName, fieldName, fieldNumbers);
    FColumns.insert(fieldNumbers.begin() + static_cast<std::ptrdiff_t>(before), fieldNumbers.end());
    return found;
  }
  TVZExprFieldInfo GetFieldInfo(int fieldNo) const override {
    return LSource->GetFieldInfo(fieldNo);
  }
  // Values come from whichever source the latest Run set.
  void GetFieldValue(int fieldNo, TVZVariant& value) override {
    LSource->GetFieldValue(fieldNo, value);
  }
  void SetRecordBuffer(const uint8_t* buffer) override { LSource->SetRecordBuffer(buffer); }

 private:
  TVZExprFieldSource* LSource = nullptr;
  std::set<int> FColumns;
};

// Both recording sources are created up front and live as long as the engine. Trees built in
// RunOnce take pointers to them, so a kept tree reads whatever rows the latest Run points them at.
TVZSubqueryExecution::TVZSubqueryExecution(TVZExecEnvironment& environment,
                                           const TVZSQLSubquery& source, bool inMemory)
    : LEnvironment(environment),
      LSource(source),
      FInMemory(inMemory),
      FParentQueryAO(std::make_unique<TRecordingSource>()),
      FParentCursor(std::make_unique<TRecordingSource>()) {}

// Asks the outermost running statement, if there is one, to drop any tree kept for this engine.
// That tree holds pointers to this engine's recording sources.
TVZSubqueryExecution::~TVZSubqueryExecution() {
  if (TVZStatementTables* statement = TVZStatementTables::Outermost()) statement->DropTree(this);
}

// Binds the select list, WHERE, HAVING and the ON conditions of each FROM reference. Every engine
// created shares the given environment and in-memory flag.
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

// Counts a as less only when Compare reports it lower. The set therefore treats two values as
// equal exactly when neither compares lower with these flags.
bool TVZSubqueryExecution::TValueLess::operator()(const TVZVariant& a, const TVZVariant& b) const {
  return a.Compare(b, false, false, false) == TVZCompareResult::cmprLower;
}

// Runs at most once per engine. FAnalyzed is set before building, so a build that throws still
// counts as analyzed. The statement is parsed afresh and built with no parent sources. Type and
// size come from the root's first visible field; with no visible fields they stay unknown and 0.
// The built tree is freed when 'root' leaves scope.
void TVZSubqueryExecution::Analyze() const {
  if (FAnalyzed) return;
  FAnalyzed = true;
  std::unique_ptr<TVZSQLUnion> statement = LSource.ParseAgain();
  TVZBuildOptions options;
  options.InMemory = FInMemory;
  options.AllowNotAppliedConditions = true;
  try {
    std::unique_ptr<TVZAO> root = BuildAOTree(*statement, LEnvironment, options);
    // A condition the build could not place marks the subquery as correlated.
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

// For each of the two sources in turn, appends a '|' separator; a source that is null adds nothing
// more. Each recorded column then adds its field number, its null flag and, if not null, its type,
// size and data bytes. The std::set yields columns in ascending order, so equal rows give equal
// keys. Example: an AO source whose column 3 holds a non-null 4-byte value, and no cursor, gives
// '|', the bytes of 3, the flag, type, 4, the 4 data bytes, then '|'.
std::string TVZSubqueryExecution::ParentKey() const {
  std::string key;
  TVZVariant value;
  for (const TRecordingSource* parent : {FParentQueryAO.get(), FParentCursor.get()}) {
    key += '|';
    if (parent->GetSource() == nullptr) continue;
    for (int fieldNo : parent->ReadColumns()) {
      parent->GetSource()->GetFieldValue(fieldNo, value);
      const auto append = [&key](const void* bytes, size_t size) {
        key.append(static_cast<const char*>(bytes), size);
      };
      append(&fieldNo, sizeof fieldNo);
      const bool isNull = value.IsNull();
      append(&isNull, sizeof isNull);
      if (isNull) continue;
      const TVZBaseFieldType type = value.GetDataType();
      const int32_t size = value.GetDataSize();
      append(&type, sizeof type);
      append(&size, sizeof size);
      append(value.GetData(), static_cast<size_t>(size));
    }
  }
  return key;
}

// The sources are set first because ParentKey and a kept tree both read through them. FCacheable
// becomes true only after a first run, so the first run always executes.
void TVZSubqueryExecution::Run(TVZExprFieldSource* parentQueryAO,
                               TVZExprFieldSource* parentCursor) {
  FParentQueryAO->SetSource(parentQueryAO);
  FParentCursor->SetSource(parentCursor);
  if (FCacheable) {
    const auto known = FAnswers.find(ParentKey());
    if (known != FAnswers.end()) {
      // Elements of an unordered_map keep their addresses when it rehashes, so pointers into
      // FAnswers stay valid as more answers are added.
      LAnswer = &known->second;
      return;
    }
  }
  // The tables are kept open before the run so the run finds them loaded.
  KeepTablesOpen();
  TAnswer answer = RunOnce(parentQueryAO, parentCursor);
  // Decided from the query text once, after the first run, and never revised.
  if (!FCacheDecided) {
    FCacheDecided = true;
    FCacheable = !VariesPerRun(LSource.GetQuery());
  }
  // The cost is the first-row values plus the first-column values. Example: 3 columns and 10 rows
  // count 3 + 10 = 13. An answer that would push the total past kMaxCachedValues goes to FLatest
  // instead, while later, smaller answers may still be kept.
  const auto values = static_cast<int64_t>(answer.FirstRow.size() + answer.FirstColumn.size());
  if (FCacheable && FCachedValues + values <= kMaxCachedValues) {
    FCachedValues += values;
    // The key is computed again after the run; the sources still point at the same row.
    LAnswer = &(FAnswers[ParentKey()] = std::move(answer));
    return;
  }
  // FLatest is overwritten by every run whose answer is not kept.
  FLatest = std::move(answer);
  LAnswer = &FLatest;
}

// Does nothing when no statement is current, or when the current statement already holds tables
// for this engine. Tables that fail to open are skipped. The statement takes ownership of the
// tables it is given.
void TVZSubqueryExecution::KeepTablesOpen() {
  TVZStatementTables* statement = TVZStatementTables::Current();
  if (statement == nullptr || statement->Holds(this)) return;
  std::vector<const TVZTableReference*> references;
  CollectTables(*LSource.GetQuery().FRootNode, references);
  std::vector<std::unique_ptr<TVZExecTable>> tables;
  for (const TVZTableReference* reference : references) {
    try {
      tables.push_back(LEnvironment.OpenTable(reference->DatabaseName, reference->TableName,
                                              reference->InMemory || FInMemory,
                                              reference->Password));
    } catch (const EVZException&) {
      // The run itself reports a table it cannot open.
    }
  }
  statement->Keep(this, std::move(tables));
}

// A kept tree is reused only when an outermost statement is running and the tree was built with
// the same presence of parent AO and parent cursor as this call. Those sources were wired into the
// tree when it was built.
TVZSubqueryExecution::TAnswer TVZSubqueryExecution::RunOnce(TVZExprFieldSource* parentQueryAO,
                                                            TVZExprFieldSource* parentCursor) {
  TVZStatementTables* running = TVZStatementTables::Outermost();
  const bool hasParentAO = parentQueryAO != nullptr;
  const bool hasParentCursor = parentCursor != nullptr;
  if (running != nullptr && FTreeHasParentAO == hasParentAO &&
      FTreeHasParentCursor == hasParentCursor) {
    if (TVZSelectExecution* kept = running->KeptTree(this)) {
      try {
        // If the rerun throws, the tree is dropped and the exception passed on, so the next run
        // builds a fresh tree.
        kept->Rerun();
      } catch (...) {
        // A tree stopped halfway is not run again.
        running->DropTree(this);
        throw;
      }
      TVZExecTable* result = kept->GetResultDataset();
      if (result == nullptr) throw EVZException(20055, "Pointer is nil");
      return ReadAnswer(*result);
    }
  }
  std::unique_ptr<TVZSQLUnion> statement = LSource.ParseAgain();
  TVZBuildOptions options;
  options.InMemory = FInMemory;
  // A parent is wired in only when the caller passed one, through the recording wrapper so that
  // its columns are noted.
  options.ParentQueryAO = hasParentAO ? FParentQueryAO.get() : nullptr;
  options.ParentCursor = hasParentCursor ? FParentCursor.get() : nullptr;
  auto execution = std::make_unique<TVZSelectExecution>(LEnvironment);
  bool readOnly = true;
  execution->ExecSQL(*statement, options, readOnly);
  TVZExecTable* result = execution->GetResultDataset();
  if (result == nullptr) throw EVZException(20055, "Pointer is nil");
  TAnswer answer = ReadAnswer(*result);
  // The tree is kept only when the query does not vary from run to run and every operator can be
  // reset. Otherwise 'execution' is destroyed when the function returns, after the answer has been
  // read. The parent flags record the sources the kept tree was built with.
  if (running != nullptr && !VariesPerRun(LSource.GetQuery()) &&
      CanRunAgain(*execution->GetRootAO())) {
    FTreeHasParentAO = hasParentAO;
    FTreeHasParentCursor = hasParentCursor;
    running->KeepTree(this, std::move(statement), std::move(execution));
  }
  return answer;
}

// Reads every row. The first row is copied whole, and RowsUpToTwo stops at 2, meaning two or more.
// Every row's first column is appended, NULLs included. Example: three rows (a1,b1), (a2,b2),
// (a3,b3) give FirstRow (a1,b1), RowsUpToTwo 2 and FirstColumn (a1,a2,a3).
TVZSubqueryExecution::TAnswer TVZSubqueryExecution::ReadAnswer(TVZExecTable& result) {
  TAnswer answer;
  answer.FieldCount = static_cast<int32_t>(result.GetColumns().size());
  TVZVariant read;
  for (result.First(); !result.Eof(); result.Next()) {
    if (answer.RowsUpToTwo == 0) {
      answer.FirstRow.resize(static_cast<size_t>(answer.FieldCount));
      for (int32_t i = 0; i < answer.FieldCount; ++i) {
        result.GetFieldValue(i, read);
        answer.FirstRow[static_cast<size_t>(i)].Assign(read, true);
      }
    }
    answer.RowsUpToTwo = std::min(answer.RowsUpToTwo + 1, 2);
    // With zero columns, rows are still counted but no first-column values are read.
    if (answer.FieldCount == 0) continue;
    result.GetFieldValue(0, read);
    answer.FirstColumn.emplace_back().Assign(read, true);
  }
  // With no rows, FirstRow holds one cleared value per column, typed from that column's base type.
  if (answer.FirstRow.empty()) {
    for (const TVZExecColumn& column : result.GetColumns())
      answer.FirstRow.emplace_back().Clear(AdvancedToBaseType(column.FieldType));
  }
  return answer;
}

const TVZSubqueryExecution::TAnswer& TVZSubqueryExecution::Answer() const {
  // Throws 20055 when no Run has set an answer yet.
  if (LAnswer == nullptr) throw EVZException(20055, "Pointer is nil");
  return *LAnswer;
}

int32_t TVZSubqueryExecution::GetFieldCount() const { return Answer().FieldCount; }

int32_t TVZSubqueryExecution::GetRowCountUpToTwo() const { return Answer().RowsUpToTwo; }

void TVZSubqueryExecution::GetFirstRowValue(int32_t fieldNo, TVZVariant& value) const {
  // at() throws std::out_of_range when fieldNo is outside the first row.
  value.Assign(Answer().FirstRow.at(static_cast<size_t>(fieldNo)), true);
}

bool TVZSubqueryExecution::LocateFirstColumn(const TVZVariant& value) {
  // A NULL probe is never found.
  if (value.IsNull()) return false;
  Answer();
  TAnswer& answer = *LAnswer;
  // The sorted set is built on first use and stored with the answer, so a kept answer builds it
  // only once. NULL values are left out of it.
  if (answer.Sorted == nullptr) {
    answer.Sorted = std::make_unique<std::set<TVZVariant, TValueLess>>();
    for (const TVZVariant& read : answer.FirstColumn) {
      if (!read.IsNull()) answer.Sorted->insert(read);
    }
  }
  return answer.Sorted->contains(value);
}

// Compares each first-column value with the probe, row on the left: doLT holds when the row is
// lower than the value. Operators other than the six comparisons never match, and an empty column
// gives false.
bool TVZSubqueryExecution::AnyRowMatches(TVZDataOperator op, const TVZVariant& value) {
  for (const TVZVariant& row : Answer().FirstColumn) {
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
  // Throws 30284 when analysis found no type: no visible field, or the build threw.
  if (FDataType == TVZBaseFieldType::bftUnknown)
    throw EVZException(30284, "Cannot determine expression type");
  return FDataType;
}

int32_t TVZSubqueryExecution::GetDataSize() {
  // Stays 0 when analysis found no visible field.
  Analyze();
  return FDataSize;
}

}  // namespace vz
