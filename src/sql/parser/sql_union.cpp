/*
 * Parses a SELECT statement or subquery into a binary tree of TVZQueryExprNode.
 * ParseQueryExpression handles UNION and EXCEPT/MINUS, ParseQueryTerm handles INTERSECT, which
 * binds tighter, and ParseQueryPrimary reads either a parenthesised expression or one SELECT block
 * as a leaf. Each set operator grows the tree in place through AddNode, so the node the caller
 * holds stays the root. Once the tree is built, Parse settles the statement's ORDER BY and INTO
 * from the blocks. During parsing, every SELECT block shares the lexer and the parse context held
 * in LContext.
 */
#include "sql/parser/sql_union.h"

#include "sql/parser/parse_context.h"

namespace vz {

TVZQueryExprNode::TVZQueryExprNode(std::unique_ptr<TVZSQLSelect> selectCommand)
    : SelectCommand(std::move(selectCommand)) {}

// Copies every field into a fresh node first and only then overwrites them, so the old contents
// survive as Left. Growing in place keeps the caller's pointer on the root: leaf A after
// AddNode(qetUnion, B) becomes Union with Left A and Right B.
void TVZQueryExprNode::AddNode(TVZQueryExprType newType,
                               std::unique_ptr<TVZQueryExprNode> rightNode, bool bAll,
                               bool bCorresponding,
                               std::unique_ptr<std::vector<std::u16string>> columnList) {
  auto left = std::make_unique<TVZQueryExprNode>();
  left->NodeType = NodeType;
  left->Left = std::move(Left);
  left->Right = std::move(Right);
  left->All = All;
  left->Corresponding = Corresponding;
  left->CorrespondingFields = std::move(CorrespondingFields);
  left->SelectCommand = std::move(SelectCommand);

  NodeType = newType;
  Left = std::move(left);
  Right = std::move(rightNode);
  All = bAll;
  Corresponding = bCorresponding;
  CorrespondingFields = std::move(columnList);
}

// Leaves answer from their SELECT. Inner nodes made by AddNode always have both children, so the
// recursion reaches every leaf.
bool TVZQueryExprNode::HasInto() const {
  if (NodeType == TVZQueryExprType::qetSelect) return !SelectCommand->IntoTable.empty();
  return Left->HasInto() || Right->HasInto();
}

bool TVZQueryExprNode::AllConditionsApplied() const {
  if (NodeType == TVZQueryExprType::qetSelect) return SelectCommand->AllConditionsApplied();
  return Left->AllConditionsApplied() && Right->AllConditionsApplied();
}

TVZSQLUnion::TVZSQLUnion(TVZLexer& lexer, const TVZExprDataset* query)
    : TVZSQLCursorCommand(lexer, query, nullptr) {
  // The context is a local of this constructor, so LContext is cleared before it returns and no
  // pointer to it outlives the parse.
  TVZSQLParseContext context(query);
  LContext = &context;
  Parse();
  LContext = nullptr;
}

TVZSQLUnion::TVZSQLUnion(TVZLexer& lexer, const TVZExprDataset* query, TVZSQLParseContext* context)
    : TVZSQLCursorCommand(lexer, query, context) {
  // The context belongs to the enclosing statement, and after construction this command keeps no
  // pointer to it.
  Parse();
  LContext = nullptr;
}

TVZSQLUnion::~TVZSQLUnion() = default;

void TVZSQLUnion::Parse() {
  FRootNode = ParseQueryExpression();
  // Without an ORDER BY at this level, one that the last SELECT block read for itself can become
  // the statement's.
  if (AtWord(TReservedWord::rwORDER)) {
    ParseOrderBy();
  } else {
    TakeOrderByOfLastBlock();
  }
  TakeInto();
}

std::unique_ptr<TVZQueryExprNode> TVZSQLUnion::ParseQueryExpression() {
  // Loops left to right so operators of equal precedence associate left: A UNION B EXCEPT C gives
  // Except(Union(A, B), C). The right operand is read by ParseQueryTerm, which takes INTERSECT
  // first, so A UNION B INTERSECT C gives Union(A, Intersect(B, C)).
  std::unique_ptr<TVZQueryExprNode> node = ParseQueryTerm();
  while (true) {
    if (AtWord(TReservedWord::rwUNION)) {
      ParseSetOperation(*node, TVZQueryExprType::qetUnion, false);
    } else if (AtWord(TReservedWord::rwEXCEPT) || AtWord(TReservedWord::rwMINUS)) {
      ParseSetOperation(*node, TVZQueryExprType::qetExcept, false);
    } else {
      return node;
    }
  }
}

std::unique_ptr<TVZQueryExprNode> TVZSQLUnion::ParseQueryTerm() {
  std::unique_ptr<TVZQueryExprNode> node = ParseQueryPrimary();
  // Passing term=true reads only a primary on the right, so A INTERSECT B INTERSECT C gives
  // Intersect(Intersect(A, B), C).
  while (AtWord(TReservedWord::rwINTERSECT))
    ParseSetOperation(*node, TVZQueryExprType::qetIntersect, true);
  return node;
}

std::unique_ptr<TVZQueryExprNode> TVZSQLUnion::ParseQueryPrimary() {
  if (AtKind(TTokenType::tktLeftParenthesis)) {
    // The guard spans the whole parenthesised expression, so nested parentheses are covered
    // through the recursive call.
    TVZSQLParseContext::TDepthGuard depth(*LContext, Token);
    NextToken();
    std::unique_ptr<TVZQueryExprNode> node = ParseQueryExpression();
    if (!AtKind(TTokenType::tktRightParenthesis)) RaiseExpected(30194, ")");
    NextToken();
    return node;
  }
  if (!AtWord(TReservedWord::rwSELECT)) RaiseExpected(30194, "SELECT");
  // The block parses itself from the shared lexer. ReadCurrentToken then loads the token the block
  // stopped on into this command.
  auto select = std::make_unique<TVZSQLSelect>(*LLex, LQuery, LContext);
  ReadCurrentToken();
  return std::make_unique<TVZQueryExprNode>(std::move(select));
}

void TVZSQLUnion::ParseSetOperation(TVZQueryExprNode& node, TVZQueryExprType type, bool term) {
  LContext->CountSetOperation(Token);
  NextToken();
  bool all = false;
  if (AtWord(TReservedWord::rwALL)) {
    all = true;
    NextToken();
  }
  bool corresponding = false;
  std::unique_ptr<std::vector<std::u16string>> columns;
  if (AtWord(TReservedWord::rwCORRESPONDING)) {
    corresponding = true;
    NextToken();
    if (AtWord(TReservedWord::rwBY)) {
      NextToken();
      if (!AtKind(TTokenType::tktLeftParenthesis)) RaiseExpected(30193, "(");
      // ReadNameList starts at the "(" just checked. Without BY, columns stays null while
      // Corresponding is still set.
      columns = std::make_unique<std::vector<std::u16string>>(ReadNameList(30193));
    }
  }
  std::unique_ptr<TVZQueryExprNode> right = term ? ParseQueryPrimary() : ParseQueryTerm();
  node.AddNode(type, std::move(right), all, corresponding, std::move(columns));
}

void TVZSQLUnion::TakeOrderByOfLastBlock() {
  // Acts only when there is no statement-level ORDER BY, the root is a set operation and its right
  // operand is a single block. In SELECT a FROM t UNION SELECT a FROM u ORDER BY a, the sort then
  // applies to the whole union. If the right side is a nested set operation, nothing moves.
  if (!OrderBySpecs.empty() || FRootNode->NodeType == TVZQueryExprType::qetSelect) return;
  TVZQueryExprNode& right = *FRootNode->Right;
  if (right.NodeType != TVZQueryExprType::qetSelect) return;
  OrderBySpecs = std::move(right.SelectCommand->OrderBySpecs);
  // Clearing makes the block's list definitely empty, since a moved-from vector's contents are
  // unspecified.
  right.SelectCommand->OrderBySpecs.clear();
}

void TVZSQLUnion::TakeInto() {
  // A single block passes its INTO target up to the statement. With any set operation, an INTO in
  // any leaf is refused.
  if (FRootNode->NodeType == TVZQueryExprType::qetSelect) {
    const TVZSQLSelect& select = *FRootNode->SelectCommand;
    IntoDatabase = select.IntoDatabase;
    IntoTable = select.IntoTable;
    IntoImmediate = select.IntoImmediate;
    IntoMemory = select.IntoMemory;
  } else if (FRootNode->HasInto()) {
    throw EVZException(20272,
                       "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM "
                       "(select ... union select ...) instead");
  }
}

}  // namespace vz
