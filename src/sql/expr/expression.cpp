/*
 * Implements TVZExpression. The three lexer-based parsers share ParseFromLexer: it records the
 * dataset details and the lexer, checks that a token is there and lets a parse callback set the
 * root. ParseForLocate and ParseForIsAnyRecordMatchCondition build comparison nodes directly and
 * bind them to a cursor. Most other methods forward to the root node and treat an empty root as
 * neutral (no-op, 0, NULL, or usable in GROUP BY), while GetResult and GetDataType raise instead.
 * AddNode and MoveAndNodesToRoot keep conjunctions as a single AND at the root, whose children the
 * planning code treats as conjuncts.
 */
#include "sql/expr/expression.h"

#include "platform/code_page.h"
#include "sql/expr/expression_parser.h"
#include "sql/expr/logic_nodes.h"
#include "storage/exception.h"

namespace vz {

// GetValue returns FFalse by reference when NULL must read as false, so this value lives as long
// as the expression does.
TVZExpression::TVZExpression() { FFalse.SetAsBoolean(false); }

// Delegating to the default constructor sets FFalse before the root is taken over.
TVZExpression::TVZExpression(TVZExprNodePtr rootNode) : TVZExpression() {
  FRootExprNode = std::move(rootNode);
}

TVZExpression::~TVZExpression() = default;

// LDataset is stored even when null; the names and the in-memory flag then keep their earlier
// values.
void TVZExpression::TakeDataset(const TVZExprDataset* dataset) {
  LDataset = dataset;
  if (dataset == nullptr) return;
  FDatabaseName = dataset->GetDatabaseName();
  FSessionName = dataset->GetSessionName();
  FInMemory = dataset->GetInMemory();
}

namespace {

// The position of the statement's last token, where "end of statement" errors point.
TToken LastToken(TVZLexer& lexer) {
  // A default TToken when there is no current command or it has no tokens, so the error then
  // reports that token's default position.
  TToken last;
  if (lexer.CurrentCommandNo() >= 0 && lexer.CurrentCommandNo() < lexer.NumCommands() &&
      !lexer.CurrentCommand().Tokens.empty()) {
    last = lexer.CurrentCommand().Tokens.back();
  }
  return last;
}

}  // namespace

// LLex stays pointing at the lexer, so callers that own a local lexer clear it afterwards. The
// parser options are read from FCaseInsensitive, FPartialKey and LSubqueryBuilder here, so these
// must be set before parsing.
void TVZExpression::ParseFromLexer(
    const TVZExprDataset* dataset, TVZLexer& lexer, int32_t endCode,
    const std::function<TVZExprNodePtr(TVZExpressionParser&)>& parse) {
  TakeDataset(dataset);
  LLex = &lexer;
  if (!lexer.GetCurrentToken(Token)) {
    const TToken last = LastToken(lexer);
    throw EVZException(endCode, "Unexpected end of SQL command found at line %d, column %d",
                       {last.LineNum, last.ColumnNum});
  }
  TVZExpressionParser parser(lexer, {FCaseInsensitive, FPartialKey, LSubqueryBuilder});
  // Replaces and destroys any earlier root; the callback may answer null.
  FRootExprNode = parse(parser);
}

void TVZExpression::ParseForBooleanExpression(const TVZExprDataset* dataset, TVZLexer& lexer) {
  ParseFromLexer(dataset, lexer, 30118,
                 [](TVZExpressionParser& parser) { return parser.ParseCondition(); });
  // Only the condition parser treats a null root as an error; value and row-subquery parsing leave
  // the root null.
  if (!FRootExprNode) {
    throw EVZException(30066, "Boolean expression expected, but '%s' found at line %d, column %d",
                       {EchoText(Token.Text), Token.LineNum, Token.ColumnNum});
  }
  // Refreshes Token to the token after the condition; ParseForFilter checks it for trailing input.
  lexer.GetCurrentToken(Token);
  MoveAndNodesToRoot();
  // Prepare runs here only when a cursor is already set, as ParseForFilter does before parsing.
  if (LCursor != nullptr) FRootExprNode->Prepare();
}

void TVZExpression::ParseForValueExpression(const TVZExprDataset* dataset, TVZLexer& lexer) {
  ParseFromLexer(dataset, lexer, 30136,
                 [](TVZExpressionParser& parser) { return parser.ParseValueExpression(); });
  lexer.GetCurrentToken(Token);
}

void TVZExpression::ParseForRowSubqueryExpression(const TVZExprDataset* dataset, TVZLexer& lexer) {
  ParseFromLexer(dataset, lexer, 30497,
                 [](TVZExpressionParser& parser) { return parser.ParseRowSubquery(); });
  lexer.GetCurrentToken(Token);
}

bool TVZExpression::ParseForDefaultValueExpression(const std::u16string& defaultValue) {
  try {
    TVZLexer lexer(defaultValue, nullptr, true);
    // Rejects text with no command or several, such as "1; 2", before parsing.
    if (lexer.NumCommands() != 1 || !lexer.GetNextCommand()) return false;
    ParseForValueExpression(nullptr, lexer);
    TToken rest;
    // Everything was used when no token remains; for "1 2" the parser stops after "1", so this
    // answers false and the root is cleared.
    const bool allUsed = !lexer.GetCurrentToken(rest);
    // The lexer is local, so LLex must not keep pointing at it.
    LLex = nullptr;
    if (!allUsed || IsEmpty()) FRootExprNode.reset();
    return allUsed && !IsEmpty();
  } catch (const std::exception&) {
    LLex = nullptr;
    FRootExprNode.reset();
    return false;
  }
}

void TVZExpression::ParseForFilter(TVZExprFieldSource* cursor, const std::u16string& filter,
                                   bool partialKey, bool caseInsensitive) {
  // Set before parsing because ParseFromLexer copies them into the parser options.
  FPartialKey = partialKey;
  FCaseInsensitive = caseInsensitive;
  TVZLexer lexer(filter, nullptr, false);
  if (!lexer.GetNextCommand()) throw EVZException(30119, "Blank SQL command");
  // Set before parsing so ParseForBooleanExpression also prepares the tree.
  LCursor = cursor;
  ParseForBooleanExpression(nullptr, lexer);
  LLex = nullptr;
  // Input left after the condition, as in "A = 1 B", raises 30064 pointing at "B".
  if (Token.TokenType != TTokenType::tktNone) {
    throw EVZException(30064, "Unexpected token '%s' found at line %d, column %d",
                       {EchoText(Token.Text), Token.LineNum, Token.ColumnNum});
  }
  // Binds the column references to the cursor, then prepares the bound tree.
  AssignCursor(cursor, nullptr, nullptr);
  FRootExprNode->Prepare();
}

void TVZExpression::ParseForLocate(TVZExprFieldSource* cursor,
                                   const std::vector<std::u16string>& fieldNames,
                                   const std::vector<TVZVariant>& keyValues, bool caseInsensitive,
                                   bool partialKey) {
  // A length mismatch raises with code 0.
  if (fieldNames.size() != keyValues.size()) {
    throw EVZException(0, "Count of FieldNames (%d) not equal counts of KeyValues (%d)",
                       {fieldNames.size(), keyValues.size()});
  }
  FCaseInsensitive = caseInsensitive;
  FPartialKey = partialKey;
  LCursor = cursor;
  const TVZExprParseOptions options{caseInsensitive, partialKey, nullptr};
  // Starts empty so AddNode builds a fresh AND; with no field names the root stays null and
  // Prepare is skipped.
  FRootExprNode.reset();
  for (size_t i = 0; i < fieldNames.size(); ++i) {
    auto field =
        std::make_unique<TVZExprNodeField>(caseInsensitive, partialKey, u"", fieldNames[i]);
    auto value = std::make_unique<TVZExprNodeConst>(caseInsensitive, partialKey, keyValues[i]);
    // Marks the key as a parameter value. For fields A and B the first AddNode makes "A = v1" the
    // root and the second wraps it into AND(A = v1, B = v2).
    value->FFromParameter = true;
    AddNode(TVZExpressionParser::BuildComparison(options, TVZDataOperator::doEQ, std::move(field),
                                                 std::move(value)));
  }
  AssignCursor(cursor, nullptr, nullptr);
  if (FRootExprNode) FRootExprNode->Prepare();
}

void TVZExpression::ParseForIsAnyRecordMatchCondition(TVZExprFieldSource* cursor,
                                                      const std::u16string& fieldName,
                                                      TVZDataOperator op, const TVZVariant& value) {
  LCursor = cursor;
  // Uses the expression's current flags, whereas ParseForLocate takes them as arguments; any
  // earlier root is replaced.
  auto field = std::make_unique<TVZExprNodeField>(FCaseInsensitive, FPartialKey, u"", fieldName);
  auto constant = std::make_unique<TVZExprNodeConst>(FCaseInsensitive, FPartialKey, value);
  FRootExprNode = std::make_unique<TVZExprNodeComparison>(
      FCaseInsensitive, FPartialKey, op, std::move(field), std::move(constant), false);
  AssignCursor(cursor, nullptr, nullptr);
  FRootExprNode->Prepare();
}

const TVZVariant& TVZExpression::GetValue(bool trueFalseNullLogic) {
  // One shared NULL returned by reference for every expression without a root.
  static const TVZVariant kNull;
  if (!FRootExprNode) return kNull;
  const TVZVariant& value = FRootExprNode->GetDataValue();
  // NULL reads as false: a filter "A = 1" on a row with A NULL yields FFalse instead of NULL.
  if (value.IsNull() && !trueFalseNullLogic) return FFalse;
  return value;
}

bool TVZExpression::GetResult() {
  // Without this check an empty expression would convert the shared NULL rather than raise.
  if (!FRootExprNode) throw EVZException(30110, "Value is Null");
  return GetValue(false).GetAsBoolean();
}

// A dynamic_cast, so subclasses of TVZExprNodeField count as fields too.
bool TVZExpression::IsField() const {
  return dynamic_cast<const TVZExprNodeField*>(FRootExprNode.get()) != nullptr;
}

void TVZExpression::GetFieldInfo(std::u16string& tableName, std::u16string& fieldName) const {
  const auto* field = dynamic_cast<const TVZExprNodeField*>(FRootExprNode.get());
  if (field == nullptr) throw EVZException(30198, "Node is not a field");
  tableName = field->FTableName;
  fieldName = field->FFieldName;
}

bool TVZExpression::IsAggregated() const { return FRootExprNode && FRootExprNode->IsAggregated(); }

bool TVZExpression::IsAggregatedCountAll() const {
  return FRootExprNode && FRootExprNode->IsAggregatedCountAll();
}

void TVZExpression::Init() {
  if (FRootExprNode) FRootExprNode->Init();
}

void TVZExpression::Accumulate() {
  if (FRootExprNode) FRootExprNode->Accumulate();
}

void TVZExpression::SetCountAll(int64_t recordCount) {
  if (FRootExprNode) FRootExprNode->SetCountAll(recordCount);
}

TVZBaseFieldType TVZExpression::GetDataType() {
  // Unlike size and precision, which answer 0, an empty expression has no type and raises.
  if (!FRootExprNode) throw EVZException(30283, "Cannot determine expression type");
  return FRootExprNode->GetDataType();
}

int32_t TVZExpression::GetDataSize() { return FRootExprNode ? FRootExprNode->GetDataSize() : 0; }

int32_t TVZExpression::GetPrecision() { return FRootExprNode ? FRootExprNode->GetPrecision() : 0; }

void TVZExpression::ResetSubqueryFieldValues() {
  if (FRootExprNode) FRootExprNode->ResetSubqueryFieldValues();
}

TVZVariant* TVZExpression::GetSubqueryFieldValue(int32_t fieldNo) {
  return FRootExprNode ? FRootExprNode->GetSubqueryFieldValue(fieldNo) : nullptr;
}

void TVZExpression::AssignAO(TVZExprFieldSource* ao, TVZExprFieldSource* parentQueryAO,
                             TVZExprFieldSource* parentCursor) {
  if (FRootExprNode) FRootExprNode->AssignAO(ao, parentQueryAO, parentCursor);
}

void TVZExpression::AssignCursor(TVZExprFieldSource* cursor, TVZExprFieldSource* parentQueryAO,
                                 TVZExprFieldSource* parentCursor) {
  // LCursor is recorded even when there is no root.
  LCursor = cursor;
  if (FRootExprNode) FRootExprNode->AssignCursor(cursor, parentQueryAO, parentCursor);
}

void TVZExpression::AssignCursorBuffer(const uint8_t* buffer, bool applyToParentQueryFields) {
  if (FRootExprNode) FRootExprNode->AssignCursorBuffer(buffer, applyToParentQueryFields);
}

bool TVZExpression::CanBeUsedInGroupBy(const std::vector<TVZColumnName>& groupByFields) {
  // An empty expression counts as usable with any GROUP BY.
  return !FRootExprNode || FRootExprNode->CanBeUsedInGroupBy(groupByFields);
}

// A null node is ignored, and the first node becomes the root unchanged.
void TVZExpression::AddNode(TVZExprNodePtr node) {
  if (!node) return;
  if (!FRootExprNode) {
    FRootExprNode = std::move(node);
    return;
  }
  // The root counts as a conjunction only when it is a TVZExprNodeBoolean whose operator is doAND;
  // otherwise it is wrapped in a new AND.
  if (FRootExprNode->Operator != TVZDataOperator::doAND ||
      dynamic_cast<TVZExprNodeBoolean*>(FRootExprNode.get()) == nullptr) {
    FRootExprNode = std::make_unique<TVZExprNodeBoolean>(
        FCaseInsensitive, FPartialKey, TVZDataOperator::doAND, std::move(FRootExprNode));
  }
  // Appended after the existing conjuncts, keeping their order: root A plus B gives AND(A, B), and
  // plus C gives AND(A, B, C) without another wrap.
  FRootExprNode->AddChild(std::move(node));
  // Flattens an added AND: adding AND(B, C) to A gives AND(A, B, C), not AND(A, AND(B, C)).
  MoveAndNodesToRoot();
}

void TVZExpression::AddAndMoveNodesFromExpression(TVZExpression& expression) {
  // Moving the pointer leaves the other expression's root null, so it reports IsEmpty.
  AddNode(std::move(expression.FRootExprNode));
}

// Flattens one level only: AND(A, AND(B, AND(C, D))) becomes AND(A, B, AND(C, D)).
void TVZExpression::MoveAndNodesToRoot() {
  if (!FRootExprNode || FRootExprNode->Operator != TVZDataOperator::doAND ||
      dynamic_cast<TVZExprNodeBoolean*>(FRootExprNode.get()) == nullptr) {
    return;
  }
  // Each child is moved into a new list exactly once; the emptied child AND nodes are destroyed
  // when the root's children are replaced.
  std::vector<TVZExprNodePtr> merged;
  for (auto& child : FRootExprNode->Children) {
    if (child->Operator == TVZDataOperator::doAND &&
        dynamic_cast<TVZExprNodeBoolean*>(child.get()) != nullptr) {
      for (auto& grandChild : child->Children) merged.push_back(std::move(grandChild));
    } else {
      merged.push_back(std::move(child));
    }
  }
  FRootExprNode->Children = std::move(merged);
}

}  // namespace vz
