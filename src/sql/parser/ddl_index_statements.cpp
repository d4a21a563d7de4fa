// CREATE [UNIQUE] INDEX and DROP INDEX.
#include "sql/parser/ddl_command.h"

namespace vz {

namespace {

using enum TTokenType;
using enum TReservedWord;

// Reserved words count as names here, so an index or a column may be named by a keyword; AtName
// still rejects a plain word that is an operator.
constexpr TTokenTypes kNameKinds =
    TokenTypes({tktString, tktQuotedString, tktBracketedString, tktReservedWord});
constexpr TTokenTypes kPasswordKinds = TokenTypes({tktQuotedString, tktParameter});

constexpr const char* kIndexKeywordExpected =
    "'INDEX' keyword expected, but '%s' found at line %d, column %d";
constexpr const char* kOnKeywordExpected =
    "'ON' keyword expected, but '%s' found at line %d, column %d";
constexpr const char* kListSymbolExpected =
    "')' or ',' symbol expected, but '%s' found at line %d, column %d";
constexpr const char* kPasswordExpected =
    "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, "
    "column %d";

}  // namespace

TVZDDLCreateIndex::TVZDDLCreateIndex(TVZLexer& lexer, const TVZExprDataset* query)
    : TVZDDLCommand(lexer, query, nullptr) {
  Parse();
}

// CREATE [UNIQUE] INDEX name ON table-reference "(" column {"," column} ")". A list item may
// instead be PASSWORD password, as in "(a, PASSWORD 'p', b DESC)".
void TVZDDLCreateIndex::Parse() {
  // Steps from CREATE to the next word; when that word is not UNIQUE, it is taken as INDEX without
  // a check.
  NextToken();  // UNIQUE or INDEX, as the dispatch found it
  if (AtWord(rwUNIQUE)) {
    Unique = true;
    if (!NextToken()) throw EVZException(30266, "Blank SQL command");
    // A token that is not a keyword raises 30267; any other keyword raises 30268.
    if (!AtKind(tktReservedWord)) RaiseAtToken(30267, kIndexKeywordExpected);
    if (!AtWord(rwINDEX)) RaiseAtToken(30268, kIndexKeywordExpected);
  }
  if (!NextToken()) throw EVZException(30266, "Blank SQL command");
  if (!AtName(kNameKinds)) {
    RaiseAtToken(30269, "index name expected, but '%s' found at line %d, column %d");
  }
  IndexName = Token.Text;
  if (!NextToken()) RaiseEnd(30161);
  if (!AtKind(tktReservedWord)) RaiseAtToken(30270, kOnKeywordExpected);
  if (!AtWord(rwON)) RaiseAtToken(30271, kOnKeywordExpected);
  NextToken();
  // Steps past ON, so the table reference starts at its first token.
  ParseTableReference(DatabaseFileName, TableName, TableAlias, Password);
  // Set by ParseTableReference when the reference began with MEMORY.
  InMemory = IntoMemory;
  if (!AtKind(tktLeftParenthesis)) {
    RaiseAtToken(30273, "'(' symbol expected, but '%s' found at line %d, column %d");
  }
  do {
    // Each pass steps past "(" or ","; the end of the statement raises 30277.
    if (!NextToken()) RaiseEnd(30277);
    if (AtWord(rwPASSWORD)) {
      NextTokenOfKinds(kPasswordKinds, 30275, kPasswordExpected);
      // The password read here replaces any password given in the table reference.
      Password = ReadTableName();
      if (!NextToken()) RaiseEnd(30277);
      // continue jumps to the loop test, so a password item must be followed by "," or ")", as a
      // column is.
      continue;
    }
    if (!AtName(kNameKinds)) {
      RaiseAtToken(30274, "Field name expected, but '%s' found at line %d, column %d");
    }
    VZIndexFields.push_back(ParseIndexColumn(30277));
  } while (AtKind(tktComma));
  if (!AtKind(tktRightParenthesis)) RaiseAtToken(30276, kListSymbolExpected);
  NextToken();
  CheckStatementEnd();
}

TVZDDLDropIndex::TVZDDLDropIndex(TVZLexer& lexer, const TVZExprDataset* query)
    : TVZDDLCommand(lexer, query, nullptr) {
  Parse();
}

// [file "."] table "." index [PASSWORD password]
void TVZDDLDropIndex::Parse() {
  // Unlike CREATE INDEX, the memory flag comes from the query dataset rather than from a MEMORY
  // prefix; a null query means not in memory.
  InMemory = LQuery != nullptr && LQuery->GetInMemory();
  NextToken();  // INDEX
  if (!NextToken()) RaiseEnd(30278);
  std::vector<TToken> names;
  // Collects up to three dotted names. It stops at the first token after a name that is not a dot,
  // or after the third name: "db.t.i PASSWORD 'p'" stops at PASSWORD with three names.
  while (true) {
    if (!AtName(kNameKinds)) {
      RaiseAtToken(30498, "Table name expected, but '%s' found at line %d, column %d");
    }
    names.push_back(Token);
    NextToken();
    if (!AtKind(tktDot) || names.size() == 3) break;
    // A dot that ends the statement raises 30281.
    if (!NextToken()) RaiseEnd(30281);
  }
  if (names.size() == 1) {
    // A lone name has no table part. Token is set back to that name, so the error names it rather
    // than the token after it.
    Token = names[0];
    RaiseAtToken(30498, "Table name expected, but '%s' found at line %d, column %d");
  }
  // The last name is the index and the one before it is the table; "t.i" gives table t, index i
  // and no database file.
  IndexName = names.back().Text;
  TableName = names[names.size() - 2].Text;
  if (names.size() == 3) DatabaseFileName = names[0].Text;
  if (AtWord(rwPASSWORD)) {
    NextTokenOfKinds(kPasswordKinds, 30282, kPasswordExpected);
    Password = ReadTableName();
    NextToken();
  }
  CheckStatementEnd();
}

std::unique_ptr<TVZSQLCommand> CreateDDLCreateIndex(TVZLexer& lexer, const TVZExprDataset* query) {
  return std::make_unique<TVZDDLCreateIndex>(lexer, query);
}

std::unique_ptr<TVZSQLCommand> CreateDDLDropIndex(TVZLexer& lexer, const TVZExprDataset* query) {
  return std::make_unique<TVZDDLDropIndex>(lexer, query);
}

}  // namespace vz
