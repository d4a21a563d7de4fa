// FROM items: base tables, parenthesised references, subqueries and chains of joins.
#include "sql/parser/parse_context.h"
#include "sql/parser/sql_select.h"
#include "sql/parser/sql_union.h"

namespace vz {

namespace {

// Tokens that may begin a FROM item: a name, a parameter, a keyword such as SELECT or MEMORY, or
// "(".
constexpr TTokenTypes kTableStartKinds = TokenTypes(
    {TTokenType::tktString, TTokenType::tktQuotedString, TTokenType::tktBracketedString,
     TTokenType::tktReservedWord, TTokenType::tktParameter, TTokenType::tktLeftParenthesis});

// Tokens accepted as a table, database or password part. Keywords are excluded here.
constexpr TTokenTypes kTableNameKinds =
    TokenTypes({TTokenType::tktString, TTokenType::tktQuotedString, TTokenType::tktBracketedString,
                TTokenType::tktParameter});

constexpr TTokenTypes kKeyword = TokenTypes({TTokenType::tktReservedWord});

constexpr const char* kTableNameExpected =
    "Table name expected, but '%s' found at line %d, column %d";
constexpr const char* kUnexpectedToken = "Unexpected token '%s' found at line %d, column %d";

}  // namespace

TVZTableReference::TVZTableReference() = default;
TVZTableReference::~TVZTableReference() = default;

// Copies every field into a new left node before resetting this one. The reference the caller
// holds thus becomes the join node, and the old table or join survives as LeftTable. Name, alias,
// password and MEMORY are cleared because a join node carries none of them until an alias after a
// closing parenthesis sets Pseudonym.
void TVZTableReference::MakeJoin(std::unique_ptr<TVZTableReference> rightNode, TVZJoinType joinType,
                                 std::unique_ptr<TVZExpression> onCondition,
                                 std::unique_ptr<std::vector<std::u16string>> fields,
                                 bool isNatural) {
  auto left = std::make_unique<TVZTableReference>();
  left->TableType = TableType;
  left->DatabaseName = std::move(DatabaseName);
  left->TableName = std::move(TableName);
  left->Pseudonym = std::move(Pseudonym);
  left->Password = std::move(Password);
  left->InMemory = InMemory;
  left->NaturalJoin = NaturalJoin;
  left->JoinType = JoinType;
  left->LeftTable = std::move(LeftTable);
  left->RightTable = std::move(RightTable);
  left->UsingFields = std::move(UsingFields);
  left->SearchCondition = std::move(SearchCondition);
  left->SubQuery = std::move(SubQuery);

  TableType = TVZTableType::attJoinedTable;
  DatabaseName.clear();
  TableName.clear();
  Pseudonym.clear();
  Password.clear();
  InMemory = false;
  NaturalJoin = isNatural;
  JoinType = joinType;
  LeftTable = std::move(left);
  RightTable = std::move(rightNode);
  UsingFields = std::move(fields);
  SearchCondition = std::move(onCondition);
}

// The union constructor parses at once from the lexer's current SELECT, using the enclosing
// statement's context.
void TVZTableReference::MakeSubQuery(TVZLexer& lexer, const TVZExprDataset* query,
                                     TVZSQLParseContext* context) {
  TableType = TVZTableType::attSubQuery;
  SubQuery = std::make_unique<TVZSQLUnion>(lexer, query, context);
}

std::unique_ptr<TVZTableReference> TVZSQLSelect::ParseTableReference() {
  // The guard spans the primary and all its joins. ParseTablePrimary and ParseJoin call back here,
  // so each nested parenthesis and each right-hand side gets its own guard.
  TVZSQLParseContext::TDepthGuard depth(*LContext, Token);
  std::unique_ptr<TVZTableReference> reference = ParseTablePrimary();
  // Joins whose right side ends at ON or USING chain to the left. In a JOIN b ON p JOIN c ON q,
  // this loop finds JOIN again after ON p, with the first join as the new left, giving (a JOIN b)
  // JOIN c.
  while (ParseJoin(reference)) {
  }
  return reference;
}

std::unique_ptr<TVZTableReference> TVZSQLSelect::ParseTablePrimary() {
  auto reference = std::make_unique<TVZTableReference>();
  // A bare SELECT becomes a subquery, as after "(" in (SELECT ...). ReadCurrentToken then picks up
  // the token the subquery left the shared lexer on.
  if (AtWord(TReservedWord::rwSELECT)) {
    reference->MakeSubQuery(*LLex, LQuery, LContext);
    ReadCurrentToken();
    return reference;
  }
  // Inside parentheses a full reference with its own joins is read. An alias after the closing
  // parenthesis replaces the inner one only when present: (t x) y gives y, while (t x) keeps x.
  if (AtKind(TTokenType::tktLeftParenthesis)) {
    NextNameToken(kTableStartKinds, 30179,
                  "Field name expected, but '%s' found at line %d, column %d");
    reference = ParseTableReference();
    if (AtKind(TTokenType::tktRightParenthesis)) NextToken();
    if (std::u16string alias = ReadOptionalAlias(); !alias.empty())
      reference->Pseudonym = std::move(alias);
    return reference;
  }
  ParseBaseTable(*reference);
  return reference;
}

void TVZSQLSelect::ParseBaseTable(TVZTableReference& reference) {
  // The query dataset's in-memory setting is the default, and the MEMORY keyword forces it on.
  reference.InMemory = LQuery != nullptr && LQuery->GetInMemory();
  if (AtWord(TReservedWord::rwMEMORY)) {
    reference.InMemory = true;
    NextNameToken(kTableNameKinds, 30180, kTableNameExpected);
  } else if (!AtName(kTableNameKinds)) {
    RaiseAtToken(30180, kTableNameExpected);
  }
  reference.TableName = ReadTableName(&reference.DatabaseName);
  NextToken();
  // A dotted name shifts the first part into DatabaseName, replacing anything the first read set
  // there: db.t gives DatabaseName db and TableName t.
  if (AtKind(TTokenType::tktDot)) {
    NextNameToken(kTableNameKinds, 30180, kTableNameExpected);
    reference.DatabaseName = std::move(reference.TableName);
    reference.TableName = ReadTableName();
    NextToken();
  }
  reference.Pseudonym = ReadOptionalAlias();
  // The password must be a quoted string or a parameter, and ReadTableName takes its text as it
  // would a name.
  if (AtWord(TReservedWord::rwPASSWORD)) {
    NextTokenOfKinds(
        TokenTypes({TTokenType::tktQuotedString, TTokenType::tktParameter}), 30178,
        "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, "
        "column %d");
    reference.Password = ReadTableName();
    NextToken();
  }
}

bool TVZSQLSelect::ParseJoin(std::unique_ptr<TVZTableReference>& reference) {
  using enum TReservedWord;
  // Returns false before consuming anything, which ends the loop in ParseTableReference.
  if (!AtWord(rwCROSS) && !AtWord(rwNATURAL) && !AtWord(rwINNER) && !AtWord(rwLEFT) &&
      !AtWord(rwRIGHT) && !AtWord(rwFULL) && !AtWord(rwOUTER) && !AtWord(rwJOIN)) {
    return false;
  }
  // JOIN alone and NATURAL JOIN default to an inner join.
  TVZJoinType joinType = TVZJoinType::ajtInner;
  bool natural = false;
  // After CROSS, only JOIN may follow: NATURAL and the outer kinds are not read on this branch.
  if (AtWord(rwCROSS)) {
    joinType = TVZJoinType::ajtCross;
    NextTokenOfKinds(kKeyword, 30168, kUnexpectedToken);
  } else {
    if (AtWord(rwNATURAL)) {
      natural = true;
      NextTokenOfKinds(kKeyword, 30169, kUnexpectedToken);
    }
    if (AtWord(rwINNER)) {
      NextTokenOfKinds(kKeyword, 30170, kUnexpectedToken);
    } else if (AtWord(rwLEFT)) {
      joinType = TVZJoinType::ajtLeftOuter;
      NextTokenOfKinds(kKeyword, 30171, kUnexpectedToken);
    } else if (AtWord(rwRIGHT)) {
      joinType = TVZJoinType::ajtRightOuter;
      NextTokenOfKinds(kKeyword, 30172, kUnexpectedToken);
    } else if (AtWord(rwFULL)) {
      joinType = TVZJoinType::ajtFullOuter;
      NextTokenOfKinds(kKeyword, 30173, kUnexpectedToken);
    }
    // OUTER is optional after LEFT, RIGHT or FULL, as in LEFT OUTER JOIN.
    if (AtWord(rwOUTER)) NextTokenOfKinds(kKeyword, 30174, kUnexpectedToken);
  }
  if (!AtWord(rwJOIN)) RaiseExpected(30175, "JOIN");
  NextNameToken(kTableStartKinds, 30176, kTableNameExpected);
  // The right side takes its own joins first: a join word before this join's ON or USING
  // nests to the right.
  std::unique_ptr<TVZTableReference> right = ParseTableReference();
  std::unique_ptr<TVZExpression> onCondition;
  std::unique_ptr<std::vector<std::u16string>> usingFields;
  // With neither ON nor USING, as for CROSS or NATURAL joins, both stay null.
  if (AtWord(rwON)) {
    NextToken();
    onCondition = ParseCondition();
  } else if (AtWord(rwUSING)) {
    NextToken();
    if (!AtKind(TTokenType::tktLeftParenthesis)) RaiseExpected(30167, "(");
    usingFields = std::make_unique<std::vector<std::u16string>>(ReadNameList(30167));
  }
  // reference is joined in place, so the caller's pointer now holds the join, with the old
  // reference as its left side.
  reference->MakeJoin(std::move(right), joinType, std::move(onCondition), std::move(usingFields),
                      natural);
  return true;
}

}  // namespace vz
