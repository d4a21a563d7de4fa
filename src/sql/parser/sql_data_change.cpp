/*
 * Parses the statements that change rows and the transaction statements, each from the current
 * command of a shared lexer and inside its constructor. INSERT reads its target, an optional
 * column list, and then either VALUES rows or a SELECT, which becomes a TVZSQLUnion. It also notes
 * which VALUES entries are a single parameter token, so that a later run can overwrite those
 * constants instead of parsing again. UPDATE reads its target and SET clause, then builds SELECT *
 * FROM the target plus its WHERE on a lexer of its own to find the rows. DELETE rewrites its own
 * tokens into a SELECT and parses them as a query.
 */
#include "sql/parser/sql_data_change.h"

#include "platform/ascii_text.h"
#include "platform/code_page.h"
#include "sql/expr/other_nodes.h"
#include "sql/lexer/sql_params.h"
#include "sql/parser/parse_context.h"

namespace vz {

namespace {

using enum TTokenType;

// A first table name may be a reserved word or a parameter.
constexpr TTokenTypes kTableNameKinds =
    TokenTypes({tktString, tktQuotedString, tktBracketedString, tktReservedWord, tktParameter});
// After "." a keyword is no table name.
constexpr TTokenTypes kDottedTableNameKinds =
    TokenTypes({tktString, tktQuotedString, tktBracketedString, tktParameter});
// Column names may be reserved words but never parameters.
constexpr TTokenTypes kColumnNameKinds =
    TokenTypes({tktString, tktQuotedString, tktBracketedString, tktReservedWord});
constexpr TTokenTypes kPasswordKinds = TokenTypes({tktQuotedString, tktParameter});

constexpr const char* kTableNameExpected =
    "Table name expected, but '%s' found at line %d, column %d";
constexpr const char* kFieldNameExpected =
    "Field name expected, but '%s' found at line %d, column %d";
constexpr const char* kPasswordExpected =
    "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, "
    "column %d";
constexpr const char* kListSymbolExpected =
    "')' or ',' symbol expected, but '%s' found at line %d, column %d";
constexpr const char* kOpenExpected = "'(' symbol expected, but '%s' found at line %d, column %d";

// Builds a synthetic token at the line and column of `at`, so that errors in a rewritten query
// point into the statement as written.
TToken MadeToken(TTokenType kind, TReservedWord word, std::u16string text, const TToken& at) {
  TToken token;
  token.TokenType = kind;
  token.ReservedWord = word;
  token.Text = std::move(text);
  token.LineNum = at.LineNum;
  token.ColumnNum = at.ColumnNum;
  return token;
}

}  // namespace

// ---- INSERT ----

TVZSQLInsert::TVZSQLInsert(TVZLexer& lexer, const TVZExprDataset* query)
    : TVZSQLCommand(lexer, query, nullptr) {
  // The context lives on the stack, and LContext is cleared after Parse, so the command never
  // keeps a pointer to it.
  TVZSQLParseContext context(query);
  LContext = &context;
  Parse();
  LContext = nullptr;
}

TVZSQLInsert::~TVZSQLInsert() = default;

// The order of steps is INTO, the target, an optional column list, then VALUES or a query, and
// then the command must end.
void TVZSQLInsert::Parse() {
  if (Token.TokenType == tktNone) throw EVZException(30204, "Blank SQL command");
  if (!NextToken()) RaiseEnd(30205);
  if (!AtWord(TReservedWord::rwINTO)) RaiseExpected(30206, "INTO");
  if (!NextToken()) RaiseEnd(30205);
  ParseTarget();
  // A "(" after the target starts a column list unless the next token is SELECT, as in INSERT INTO
  // t (SELECT ...). LookNextToken peeks at that token without moving.
  if (AtKind(tktLeftParenthesis)) {
    TToken next;
    LLex->LookNextToken(next);
    if (!IsReservedWord(next, TReservedWord::rwSELECT)) ParseColumnList();
  }
  if (AtWord(TReservedWord::rwVALUES)) {
    ParseValues();
  } else if (Token.TokenType != tktNone) {
    // Any other token must be one that ParseSelect accepts; a bare ")" is consumed there with no
    // query made.
    if (!AtKind(tktLeftParenthesis) && !AtWord(TReservedWord::rwSELECT) &&
        !AtKind(tktRightParenthesis)) {
      RaiseEnd(30213);
    }
    ParseSelect();
  }
  if (Token.TokenType != tktNone) {
    RaiseAtToken(20260, "End of SQL command expected, but '%s' found at line %d, column %d");
  }
  // This is worked out once the whole statement is read, because it needs both FParamEntries and
  // InternalSelecter.
  FRebindable = Rebindable();
}

void TVZSQLInsert::ParseTarget() {
  if (AtWord(TReservedWord::rwMEMORY)) {
    IntoMemory = true;
    NextNameToken(kTableNameKinds, 30208, kTableNameExpected);
  } else if (!AtName(kTableNameKinds)) {
    RaiseAtToken(30207, kTableNameExpected);
  }
  // When a dot follows, the name read here becomes the database file and the name after the dot
  // becomes the table: "db".t gives DatabaseFileName db and TableName t.
  Target.TableName = ReadTableName(&Target.DatabaseFileName);
  if (!NextToken()) RaiseEnd(30209);
  if (AtKind(tktDot)) {
    NextNameToken(kDottedTableNameKinds, 30493, kTableNameExpected);
    Target.DatabaseFileName = std::move(Target.TableName);
    Target.TableName = ReadTableName();
    if (!NextToken()) RaiseEnd(30209);
  }
  if (AtWord(TReservedWord::rwPASSWORD)) {
    NextTokenOfKinds(kPasswordKinds, 30210, kPasswordExpected);
    Target.Password = ReadTableName();
    if (!NextToken()) RaiseEnd(30211);
  }
}

// Entered at "("; each pass moves onto a name and stops at "," or ")". The final NextToken moves
// past ")".
void TVZSQLInsert::ParseColumnList() {
  do {
    NextNameToken(kColumnNameKinds, 2156, kFieldNameExpected);
    FieldNames.push_back(Token.Text);
    if (!NextToken()) RaiseEnd(30161);
    if (!AtKind(tktComma) && !AtKind(tktRightParenthesis)) {
      RaiseAtToken(30212, kListSymbolExpected);
    }
  } while (AtKind(tktComma));
  NextToken();
}

// Each row opens with "(" and holds values separated by commas up to ")"; rows are separated by
// commas.
void TVZSQLInsert::ParseValues() {
  do {
    if (!NextToken()) RaiseEnd(30161);
    if (!AtKind(tktLeftParenthesis)) RaiseAtToken(30214, kOpenExpected);
    const TToken rowStart = Token;
    std::vector<std::unique_ptr<TVZExpression>> row;
    do {
      if (!NextToken()) RaiseEnd(30203);
      const TToken valueStart = Token;
      // The token number before the value lets NoteParamEntry tell whether the value used exactly
      // one token.
      const int32_t valueStartNo = LLex->GetCurrentTokenNo();
      std::unique_ptr<TVZExpression> value = ParseValue();
      if (value->IsEmpty()) {
        // Resets Token so that the error names the value's first token and not the place where
        // parsing stopped.
        Token = valueStart;
        RaiseAtToken(30357, "Error parsing parameter '%s' at line %d, column %d");
      }
      NoteParamEntry(valueStart, valueStartNo, *value);
      row.push_back(std::move(value));
      if (Token.TokenType == tktNone) RaiseEnd(30203);
      if (!AtKind(tktComma) && !AtKind(tktRightParenthesis)) {
        RaiseAtToken(30212, kListSymbolExpected);
      }
    } while (AtKind(tktComma));
    // Only the first row is checked against the column list: (a,b) VALUES (1,2,3) raises 20259
    // with "2 <> 3".
    if (FieldValues.empty() && !FieldNames.empty() && FieldNames.size() != row.size()) {
      throw EVZException(20259,
                         "Number of field names does not equal the number of field values: %d "
                         "<> %d. Found at line %d, column %d",
                         {FieldNames.size(), row.size(), rowStart.LineNum, rowStart.ColumnNum});
    }
    FieldValues.push_back(std::move(row));
    NextToken();
  } while (AtKind(tktComma));
}

// Records an entry only when the value began at a parameter token and the lexer moved on exactly
// one token. A lone ? qualifies; ? + 1 leaves the lexer further on. The root must be a constant
// node made from the parameter, with a source index of 0 or more. The stored pointer lives in an
// expression that FieldValues of this same command owns.
void TVZSQLInsert::NoteParamEntry(const TToken& start, int32_t startTokenNo, TVZExpression& value) {
  if (start.TokenType != tktParameter || LLex->GetCurrentTokenNo() != startTokenNo + 1) return;
  auto* constant = dynamic_cast<TVZExprNodeConst*>(value.GetRoot());
  const TVZLexer::TParamSource source = LLex->ParamSourceOf(start);
  if (constant == nullptr || !constant->FFromParameter || source.Index < 0) return;
  FParamEntries.push_back({constant, source, start.Text});
}

namespace {

// Depth-first search of the whole expression tree.
bool HoldsSubquery(const TVZExprNode& node) {
  if (dynamic_cast<const TVZExprNodeSubquery*>(&node) != nullptr) return true;
  for (const TVZExprNodePtr& child : node.Children) {
    if (HoldsSubquery(*child)) return true;
  }
  return false;
}

}  // namespace

bool TVZSQLInsert::Rebindable() const {
  // A subquery remembers its rows from one run to the next.
  if (InternalSelecter != nullptr ||
      static_cast<int32_t>(FParamEntries.size()) != LLex->ParamTokenCount()) {
    return false;
  }
  for (const auto& row : FieldValues) {
    for (const auto& value : row) {
      if (value->GetRoot() != nullptr && HoldsSubquery(*value->GetRoot())) return false;
    }
  }
  return true;
}

// The first loop checks every entry before the second writes any value, so a false result leaves
// every constant as it was. A named parameter must still map to the same index.
bool TVZSQLInsert::RebindParameters(const TVZSQLParams& params) {
  if (!FRebindable) return false;
  for (const TParamEntry& entry : FParamEntries) {
    const int32_t index = entry.Source.Index;
    if (index >= params.Count() ||
        (entry.Source.Named && params.IndexOfName(entry.Name) != index)) {
      return false;
    }
  }
  // As the parser makes a parameter's constant: a NULL of no type counts as an integer.
  for (const TParamEntry& entry : FParamEntries) {
    TVZVariant& value = entry.Constant->Value;
    value.Assign(params.GetValue(entry.Source.Index), true);
    if (value.IsNull() && value.GetDataType() == TVZBaseFieldType::bftUnknown)
      value.Clear(TVZBaseFieldType::bftSignedInt32);
  }
  return true;
}

// SelectToken keeps where the query starts. For "()" the ")" is consumed and InternalSelecter
// stays null.
void TVZSQLInsert::ParseSelect() {
  bool parenthesised = false;
  SelectToken = Token;
  if (AtKind(tktLeftParenthesis)) {
    parenthesised = true;
    if (!NextToken()) RaiseEnd(30213);
  }
  if (AtKind(tktRightParenthesis)) {
    NextToken();
    return;
  }
  if (!AtWord(TReservedWord::rwSELECT)) RaiseExpected(30213, "SELECT");
  // The union reads from the shared lexer and gets this command's parse context; ReadCurrentToken
  // then syncs Token with the point where the union stopped.
  InternalSelecter = std::make_unique<TVZSQLUnion>(*LLex, LQuery, LContext);
  ReadCurrentToken();
  if (AtKind(tktRightParenthesis)) {
    NextToken();
  } else if (parenthesised) {
    throw EVZException(20256, "Missing symbol ')' at line %d, column %d",
                       {Token.LineNum, Token.ColumnNum});
  }
}

// ---- UPDATE ----

TVZSQLUpdate::TVZSQLUpdate(TVZLexer& lexer, const TVZExprDataset* query)
    : TVZSQLCommand(lexer, query, nullptr) {
  TVZSQLParseContext context(query);
  LContext = &context;
  Parse();
  LContext = nullptr;
}

TVZSQLUpdate::~TVZSQLUpdate() {
  // The query borrows the lexer's tokens.
  InternalSelecter.reset();
}

// A "(" after SET selects the row form; otherwise plain col = value pairs. After them only WHERE
// or the end may follow; anything else is reported as a missing ",".
void TVZSQLUpdate::Parse() {
  if (!NextToken()) RaiseEnd(30161);
  ParseTarget();
  if (!AtWord(TReservedWord::rwSET)) RaiseExpected(30220, "SET");
  if (!NextToken()) RaiseEnd(30161);
  if (AtKind(tktLeftParenthesis)) {
    ParseRowAssignment();
  } else {
    ParseAssignments();
  }
  if (Token.TokenType != tktNone && !AtWord(TReservedWord::rwWHERE)) {
    RaiseExpected(30222, ",");
  }
  BuildSelect();
}

void TVZSQLUpdate::ParseTarget() {
  // Defaults to the owning query's in-memory setting; the MEMORY word forces it on. Unlike INSERT,
  // a reserved word is no table name here.
  IntoMemory = LQuery != nullptr && LQuery->GetInMemory();
  if (AtWord(TReservedWord::rwMEMORY)) {
    IntoMemory = true;
    NextNameToken(kDottedTableNameKinds, 30217, kTableNameExpected);
  } else if (!AtName(kDottedTableNameKinds)) {
    RaiseAtToken(30217, kTableNameExpected);
  }
  Target.TableName = ReadTableName(&Target.DatabaseFileName);
  if (!NextToken()) RaiseEnd(30161);
  if (AtKind(tktDot)) {
    NextNameToken(kDottedTableNameKinds, 30217, kTableNameExpected);
    Target.DatabaseFileName = std::move(Target.TableName);
    Target.TableName = ReadTableName();
    if (!NextToken()) RaiseEnd(30161);
  }
  if (!AtWord(TReservedWord::rwSET)) Target.Alias = ReadOptionalAlias();
  if (AtWord(TReservedWord::rwPASSWORD)) {
    NextTokenOfKinds(kPasswordKinds, 30178, kPasswordExpected);
    Target.Password = ReadTableName();
    if (!NextToken()) RaiseEnd(30161);
  }
}

// A qualified "t.col" is accepted only when t equals the target's TableName, ignoring ASCII case.
// UPDATE Orders SET orders.qty = 1 assigns qty; any other qualifier, the alias included, raises
// 30221.
std::u16string TVZSQLUpdate::ReadAssignedColumn() {
  if (!AtName(kColumnNameKinds)) RaiseAtToken(30221, kFieldNameExpected);
  std::u16string name = Token.Text;
  if (!NextToken()) RaiseEnd(30161);
  if (AtKind(tktDot)) {
    // Only the table's own name qualifies a column here.
    if (!EqualsIgnoreAsciiCase(name, Target.TableName)) RaiseExpected(30221, "=");
    NextNameToken(kColumnNameKinds, 30221, kFieldNameExpected);
    name = Token.Text;
    if (!NextToken()) RaiseEnd(30161);
  }
  return name;
}

void TVZSQLUpdate::ParseAssignments() {
  while (true) {
    FieldNames.push_back(ReadAssignedColumn());
    // The lexer gives "=" as a tktString token with that text.
    if (!(AtKind(tktString) && Token.Text == u"=")) RaiseExpected(30221, "=");
    if (!NextToken()) RaiseEnd(30161);
    const TToken valueStart = Token;
    std::unique_ptr<TVZExpression> value = ParseValue();
    if (value->IsEmpty()) {
      Token = valueStart;
      RaiseAtToken(30357, "Error parsing parameter '%s' at line %d, column %d");
    }
    FieldValues.push_back(std::move(value));
    if (!AtKind(tktComma)) return;
    if (!NextToken()) RaiseEnd(30223);
  }
}

// Entered at "("; FieldValues stays empty, and the values come from the row subquery. The subquery
// builder is set only while that expression is parsed.
void TVZSQLUpdate::ParseRowAssignment() {
  IsFieldValuesSubquery = true;
  do {
    if (!NextToken()) RaiseEnd(30161);
    FieldNames.push_back(ReadAssignedColumn());
  } while (AtKind(tktComma));
  if (!AtKind(tktRightParenthesis)) RaiseExpected(30494, ")");
  if (!NextToken()) RaiseEnd(30161);
  if (!(AtKind(tktString) && Token.Text == u"=")) RaiseExpected(30495, "=");
  if (!NextToken()) RaiseEnd(30161);
  FieldValuesSubqueryExpr = std::make_unique<TVZExpression>();
  FieldValuesSubqueryExpr->SetSubqueryBuilder(LContext);
  FieldValuesSubqueryExpr->ParseForRowSubqueryExpression(LQuery, *LLex);
  FieldValuesSubqueryExpr->SetSubqueryBuilder(nullptr);
  ReadCurrentToken();
}

// Builds SELECT * FROM [MEMORY] ["file" .] [table] [alias] [PASSWORD "pw"] followed by the WHERE
// tokens as they stand. UPDATE db.t x SET a = 1 WHERE b = 2 gives SELECT * FROM "db" . [t] [x]
// WHERE b = 2. Names go in as quoted or bracketed strings, so a name that is a keyword still reads
// as a name.
void TVZSQLUpdate::BuildSelect() {
  const TToken at = Token;
  FSelectLexer = std::make_unique<TVZLexer>(u"", nullptr, true);
  FSelectLexer->AddCommand();
  using enum TReservedWord;
  FSelectLexer->AddToken(MadeToken(tktReservedWord, rwSELECT, u"SELECT", at));
  // The star gets kind tktNone, which IsStar in the select parser accepts.
  FSelectLexer->AddToken(MadeToken(tktNone, rwNone, u"*", at));
  FSelectLexer->AddToken(MadeToken(tktReservedWord, rwFROM, u"FROM", at));
  if (IntoMemory) FSelectLexer->AddToken(MadeToken(tktReservedWord, rwMEMORY, u"MEMORY", at));
  if (!Target.DatabaseFileName.empty()) {
    FSelectLexer->AddToken(MadeToken(tktQuotedString, rwNone, Target.DatabaseFileName, at));
    FSelectLexer->AddToken(MadeToken(tktDot, rwNone, u".", at));
  }
  FSelectLexer->AddToken(MadeToken(tktBracketedString, rwNone, Target.TableName, at));
  if (!Target.Alias.empty()) {
    FSelectLexer->AddToken(MadeToken(tktBracketedString, rwNone, Target.Alias, at));
  }
  if (!Target.Password.empty()) {
    FSelectLexer->AddToken(MadeToken(tktReservedWord, rwPASSWORD, u"PASSWORD", at));
    FSelectLexer->AddToken(MadeToken(tktQuotedString, rwNone, Target.Password, at));
  }
  if (AtWord(rwWHERE)) {
    // The condition's tokens move over with their parameter values, which the statement's
    // lexer keeps.
    do {
      FSelectLexer->AddToken(Token);
    } while (NextToken());
  }
  // The query is parsed from the first token; any token it leaves over raises 20260.
  FSelectLexer->SetCurrentTokenNo(0);
  InternalSelecter = std::make_unique<TVZSQLUnion>(*FSelectLexer, LQuery);
  TToken rest;
  if (FSelectLexer->GetCurrentToken(rest)) {
    throw EVZException(20260, "End of SQL command expected, but '%s' found at line %d, column %d",
                       {EchoText(rest.Text), rest.LineNum, rest.ColumnNum});
  }
}

// ---- DELETE ----

TVZSQLDelete::TVZSQLDelete(TVZLexer& lexer, const TVZExprDataset* query)
    : TVZSQLCommand(lexer, query, nullptr) {
  Parse();
}

TVZSQLDelete::~TVZSQLDelete() = default;

// The lexer's own command is edited: token 0 (DELETE) becomes SELECT and "*" is inserted after it.
// DELETE FROM t WHERE x = 1 becomes SELECT * FROM t WHERE x = 1, so the lexer must then be rewound
// to token 0. Fewer than two tokens raises 30224.
void TVZSQLDelete::Parse() {
  // DELETE FROM ... reads as SELECT * FROM ...: the query finds the rows to delete.
  TSQLCommand& command = LLex->CurrentCommand();
  const TToken first = Token;
  if (command.NumTokens() < 2) RaiseEnd(30224);
  command.Tokens[0] = MadeToken(tktReservedWord, TReservedWord::rwSELECT, u"SELECT", first);
  command.Tokens.insert(command.Tokens.begin() + 1,
                        MadeToken(tktNone, TReservedWord::rwNone, u"*", first));
  LLex->SetCurrentTokenNo(0);
  InternalSelecter = std::make_unique<TVZSQLUnion>(*LLex, LQuery);
  TToken rest;
  if (LLex->GetCurrentToken(rest)) {
    throw EVZException(20260, "End of SQL command expected, but '%s' found at line %d, column %d",
                       {EchoText(rest.Text), rest.LineNum, rest.ColumnNum});
  }
}

// ---- transactions ----

TVZSQLStartTransaction::TVZSQLStartTransaction(TVZLexer& lexer, const TVZExprDataset* query)
    : TVZSQLCommand(lexer, query, nullptr) {
  Parse();
}

// Tokens after TRANSACTION are not examined.
void TVZSQLStartTransaction::Parse() {
  if (Token.TokenType == tktNone) throw EVZException(30457, "Blank SQL command");
  if (!AtWord(TReservedWord::rwSTART)) RaiseExpected(30458, "START");
  if (!NextToken()) RaiseEnd(30459);
  if (!AtWord(TReservedWord::rwTRANSACTION)) RaiseExpected(30460, "TRANSACTION");
  NextToken();
}

TVZSQLCommit::TVZSQLCommit(TVZLexer& lexer, const TVZExprDataset* query)
    : TVZSQLCommand(lexer, query, nullptr) {
  Parse();
}

// Every later token is scanned; FLUSH anywhere after COMMIT sets FFlush, and all other tokens are
// ignored.
void TVZSQLCommit::Parse() {
  if (Token.TokenType == tktNone) throw EVZException(30461, "Blank SQL command");
  if (!AtWord(TReservedWord::rwCOMMIT)) RaiseExpected(30462, "COMMIT");
  while (NextToken()) {
    if (AtWord(TReservedWord::rwFLUSH)) FFlush = true;
  }
}

TVZSQLRollback::TVZSQLRollback(TVZLexer& lexer, const TVZExprDataset* query)
    : TVZSQLCommand(lexer, query, nullptr) {
  Parse();
}

// Only the first word is checked.
void TVZSQLRollback::Parse() {
  if (Token.TokenType == tktNone) throw EVZException(30463, "Blank SQL command");
  if (!AtWord(TReservedWord::rwROLLBACK)) RaiseExpected(30464, "ROLLBACK");
}

}  // namespace vz
