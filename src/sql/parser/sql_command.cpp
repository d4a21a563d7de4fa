/*
 * Holds the token steps that every statement shares. A command keeps a copy of the lexer's current
 * token in Token; each step advances the lexer and then copies the token again, so checks look at
 * Token and errors report its text and position. Expression parsing works on the lexer directly,
 * so ParseCondition and ParseValue copy the token again afterwards. Statements that produce rows
 * also get ORDER BY parsing here, while both execution entry points raise std::logic_error.
 */
#include "sql/parser/sql_command.h"

#include <stdexcept>

#include "platform/code_page.h"
#include "sql/parser/parse_context.h"

namespace vz {

namespace {

constexpr TTokenTypes kListNameKinds = TokenTypes(
    {TTokenType::tktString, TTokenType::tktQuotedString, TTokenType::tktBracketedString});

// The first sort item may also be a parameter, which is read as its value, or a position written
// as digits; later items, which use the next set of kinds, cannot be parameters.
constexpr TTokenTypes kSortNameKinds =
    TokenTypes({TTokenType::tktString, TTokenType::tktQuotedString, TTokenType::tktBracketedString,
                TTokenType::tktInt, TTokenType::tktReservedWord, TTokenType::tktParameter});

constexpr TTokenTypes kNextSortNameKinds =
    TokenTypes({TTokenType::tktString, TTokenType::tktQuotedString, TTokenType::tktBracketedString,
                TTokenType::tktInt, TTokenType::tktReservedWord});

constexpr TTokenTypes kQualifiedColumnKinds =
    TokenTypes({TTokenType::tktString, TTokenType::tktQuotedString, TTokenType::tktBracketedString,
                TTokenType::tktReservedWord});

constexpr const char* kFieldNameExpected =
    "Field name expected, but '%s' found at line %d, column %d";

// A missing parameter, or one holding NULL, gives empty text.
std::u16string ParameterText(const TToken& token) {
  return token.ParamValue == nullptr || token.ParamValue->IsNull()
             ? std::u16string()
             : token.ParamValue->GetAsWideString();
}

}  // namespace

TVZSQLCommand::TVZSQLCommand(TVZLexer& lexer, const TVZExprDataset* query,
                             TVZSQLParseContext* context)
    : LLex(&lexer), LQuery(query), LContext(context) {
  // Token holds the first token of the statement before Parse runs.
  ReadCurrentToken();
}

TVZSQLCommand::~TVZSQLCommand() = default;

void TVZSQLCommand::ExecSQL(const TVZExprDataset*, bool, bool, bool&, TVZAO*, TVZCursor*) {
  throw std::logic_error("SQL statements cannot be executed yet");
}

bool TVZSQLCommand::ReadCurrentToken() {
  if (LLex->GetCurrentToken(Token)) return true;
  // At the end, Token is cleared but keeps the position of the statement's last token, so
  // end-of-statement errors point there. The range check covers a lexer that has no current
  // command.
  Token = TToken();
  if (LLex->CurrentCommandNo() >= 0 && LLex->CurrentCommandNo() < LLex->NumCommands() &&
      !LLex->CurrentCommand().Tokens.empty()) {
    const TToken& last = LLex->CurrentCommand().Tokens.back();
    Token.LineNum = last.LineNum;
    Token.ColumnNum = last.ColumnNum;
  }
  return false;
}

bool TVZSQLCommand::NextToken() {
  TToken ignored;
  // The token GetNextToken hands back is dropped; ReadCurrentToken reads the new position again
  // and also handles the end of the statement.
  LLex->GetNextToken(ignored);
  return ReadCurrentToken();
}

void TVZSQLCommand::NextTokenOfKinds(TTokenTypes kinds, int32_t code, const char* format) {
  if (!NextToken()) RaiseEnd(30161);
  if (!InTokenTypes(Token.TokenType, kinds)) RaiseAtToken(code, format);
}

void TVZSQLCommand::NextNameToken(TTokenTypes kinds, int32_t code, const char* format) {
  NextTokenOfKinds(kinds, code, format);
  // NextTokenOfKinds checked only the kind; this adds the check for operator words.
  if (!AtName(kinds)) RaiseAtToken(code, format);
}

bool TVZSQLCommand::AtName(TTokenTypes kinds) const {
  if (!InTokenTypes(Token.TokenType, kinds)) return false;
  // Only a plain word can be an operator; a quoted or bracketed "*" counts as a name.
  return Token.TokenType != TTokenType::tktString || !IsOperatorText(Token.Text);
}

void TVZSQLCommand::RaiseAtToken(int32_t code, const char* format) const {
  throw EVZException(code, format, {EchoText(Token.Text), Token.LineNum, Token.ColumnNum});
}

void TVZSQLCommand::RaiseExpected(int32_t code, const char* expected) const {
  throw EVZException(code, "Token '%s' expected, but '%s' found at line %d, column %d",
                     {expected, EchoText(Token.Text), Token.LineNum, Token.ColumnNum});
}

void TVZSQLCommand::RaiseEnd(int32_t code) const {
  throw EVZException(code, "Unexpected end of SQL command found at line %d, column %d",
                     {Token.LineNum, Token.ColumnNum});
}

std::u16string TVZSQLCommand::ReadTableName(std::u16string* databaseName) const {
  if (Token.TokenType != TTokenType::tktParameter) return Token.Text;
  std::u16string text = ParameterText(Token);
  // Example: a value "db".t gives closing 3, databaseName db and table t. A value "db" with
  // nothing after the closing quote gives an empty table name.
  if (databaseName == nullptr || text.empty() || text.front() != u'"') return text;
  // "file".table: the quoted part names the database, the rest after the dot the table.
  const size_t closing = text.find(u'"', 1);
  // With no closing quote, the whole value is the name and databaseName is left as it was.
  if (closing == std::u16string::npos) return text;
  *databaseName = text.substr(1, closing - 1);
  return closing + 2 <= text.size() ? text.substr(closing + 2) : std::u16string();
}

// After AS, a quoted string is allowed; without AS it is not. Any other token means there is no
// alias, and that token is left current.
std::u16string TVZSQLCommand::ReadOptionalAlias() {
  if (AtWord(TReservedWord::rwAS)) {
    NextNameToken(TokenTypes({TTokenType::tktString, TTokenType::tktQuotedString,
                              TTokenType::tktBracketedString, TTokenType::tktParameter}),
                  30177, "Field pseudonym expected, but '%s' found at line %d, column %d");
  } else if (!AtName(TokenTypes({TTokenType::tktString, TTokenType::tktBracketedString,
                                 TTokenType::tktParameter}))) {
    return {};
  }
  std::u16string alias = ReadTableName();
  NextToken();
  return alias;
}

std::vector<std::u16string> TVZSQLCommand::ReadNameList(int32_t code) {
  std::vector<std::u16string> names;
  do {
    // Each pass steps past "(" or ","; if the statement ends there, 30161 is raised before the
    // kind is checked.
    NextNameToken(kListNameKinds, code, kFieldNameExpected);
    names.push_back(Token.Text);
    if (!NextToken()) RaiseEnd(30161);
  } while (AtKind(TTokenType::tktComma));
  if (!AtKind(TTokenType::tktRightParenthesis)) RaiseExpected(code, ")");
  NextToken();
  return names;
}

std::unique_ptr<TVZExpression> TVZSQLCommand::ParseCondition() {
  auto expression = std::make_unique<TVZExpression>();
  // The builder is set only for the parse, so subqueries in the expression go into this
  // statement's context.
  expression->SetSubqueryBuilder(LContext);
  expression->ParseForBooleanExpression(LQuery, *LLex);
  expression->SetSubqueryBuilder(nullptr);
  // The expression moved the lexer itself, so Token is read again.
  ReadCurrentToken();
  return expression;
}

std::unique_ptr<TVZExpression> TVZSQLCommand::ParseValue() {
  auto expression = std::make_unique<TVZExpression>();
  expression->SetSubqueryBuilder(LContext);
  expression->ParseForValueExpression(LQuery, *LLex);
  expression->SetSubqueryBuilder(nullptr);
  ReadCurrentToken();
  return expression;
}

TVZAO* TVZSQLCursorCommand::BuildAOTree(const TVZExprDataset*, bool, TVZAO*, TVZCursor*, bool) {
  throw std::logic_error("SQL statements cannot be executed yet");
}

void TVZSQLCursorCommand::ParseOrderBy() {
  // Steps from ORDER to BY; a missing BY raises 30188.
  NextToken();
  if (!AtWord(TReservedWord::rwBY)) RaiseExpected(30188, "BY");
  NextNameToken(kSortNameKinds, 30187, kFieldNameExpected);
  while (true) {
    TVZSortSpecification sortItem;
    // Example: "ORDER BY t.c DESC, 2" gives {t, c, descending} and then {"", 2, ascending}.
    sortItem.ColumnName = AtKind(TTokenType::tktParameter) ? ParameterText(Token) : Token.Text;
    NextToken();
    if (AtKind(TTokenType::tktDot)) {
      NextNameToken(kQualifiedColumnKinds, 30186,
                    "Unexpected token '%s' found at line %d, column %d");
      // A dot makes the first name the table and the token after the dot the column.
      sortItem.TableName = std::move(sortItem.ColumnName);
      sortItem.ColumnName = Token.Text;
      NextToken();
    }
    if (AtWord(TReservedWord::rwASC)) {
      NextToken();
    } else if (AtWord(TReservedWord::rwDESC)) {
      sortItem.Descending = true;
      NextToken();
    }
    OrderBySpecs.push_back(std::move(sortItem));
    // The first token after an item that is not a comma ends the list and stays current.
    if (!AtKind(TTokenType::tktComma)) break;
    NextNameToken(kNextSortNameKinds, 30189, kFieldNameExpected);
  }
}

}  // namespace vz
