// CREATE, DROP, TRUNCATE, ALTER and RENAME TABLE.
#include "sql/parser/ddl_command.h"

namespace vz {

namespace {

using enum TTokenType;
using enum TReservedWord;

// The names of columns to drop may not be keywords; the old name in RENAME COLUMN may be one.
constexpr TTokenTypes kColumnNameKinds =
    TokenTypes({tktString, tktQuotedString, tktBracketedString});
constexpr TTokenTypes kRenameColumnKinds =
    TokenTypes({tktString, tktQuotedString, tktBracketedString, tktReservedWord});

constexpr const char* kDropNameExpected =
    "Field name expected, but expression '%s...' found at line %d, column %d";
constexpr const char* kAlterKeywordExpected =
    "ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d";

}  // namespace

TVZDDLCreateTable::TVZDDLCreateTable(TVZLexer& lexer, const TVZExprDataset* query)
    : TVZDDLTableManipulation(lexer, query, nullptr) {
  Parse();
}

// CREATE TABLE [IF NOT EXISTS] table-reference "(" definitions ")".
void TVZDDLCreateTable::Parse() {
  // Steps from CREATE to TABLE; that word is not checked here.
  NextToken();  // TABLE, as the dispatch found it
  if (!NextToken()) throw EVZException(30249, "Blank SQL command");
  // Each missing word of IF NOT EXISTS raises with the word that was expected: NOT gives 30486,
  // EXISTS gives 30487.
  if (AtWord(rwIF)) {
    NextToken();
    if (!AtWord(rwNOT)) RaiseExpected(30486, "NOT");
    NextToken();
    if (!AtWord(rwEXISTS)) RaiseExpected(30487, "EXISTS");
    // Leaves the first token of the table reference current, as ParseTableReference needs.
    NextToken();
    FCreateIfNotExists = true;
  }
  ParseTableReference();
  // Starts at the "(" that ParseTableReference left current.
  ParseColumnDefinitions();
  CheckStatementEnd();
}

TVZDDLDropTable::TVZDDLDropTable(TVZLexer& lexer, const TVZExprDataset* query)
    : TVZDDLTableManipulation(lexer, query, nullptr) {
  Parse();
}

// DROP TABLE [IF EXISTS] table-reference.
void TVZDDLDropTable::Parse() {
  NextToken();  // TABLE
  if (!NextToken()) throw EVZException(30251, "Blank SQL command");
  if (AtWord(rwIF)) {
    NextToken();
    if (!AtWord(rwEXISTS)) RaiseExpected(30485, "EXISTS");
    NextToken();
    FDropIfExists = true;
  }
  ParseTableReference();
  CheckStatementEnd();
}

TVZDDLTruncateTable::TVZDDLTruncateTable(TVZLexer& lexer, const TVZExprDataset* query)
    : TVZDDLTableManipulation(lexer, query, nullptr) {
  Parse();
}

// TRUNCATE [TABLE] table-reference; the word TABLE may be left out.
void TVZDDLTruncateTable::Parse() {
  NextToken();
  if (AtWord(rwTABLE)) NextToken();
  // The result of NextToken is ignored above, so the end of the statement is caught here by the
  // kind tktNone.
  if (AtKind(tktNone)) throw EVZException(30490, "Blank SQL command");
  ParseTableReference();
  CheckStatementEnd();
}

TVZDDLAlterTable::TVZDDLAlterTable(TVZLexer& lexer, const TVZExprDataset* query)
    : TVZDDLTableManipulation(lexer, query, nullptr) {
  Parse();
}

// Leaves parsing to the derived class. A Parse call in the other constructor would run
// TVZDDLAlterTable::Parse even for RENAME TABLE, because a virtual call during construction
// reaches only the class being built.
TVZDDLAlterTable::TVZDDLAlterTable(TVZLexer& lexer, const TVZExprDataset* query, TNoParse)
    : TVZDDLTableManipulation(lexer, query, nullptr) {}

// ALTER TABLE table-reference, then one action: ADD or MODIFY definitions, DROP columns, or
// RENAME.
void TVZDDLAlterTable::Parse() {
  NextToken();  // TABLE
  if (!NextToken()) throw EVZException(30261, "Blank SQL command");
  ParseTableReference();
  // ADD and MODIFY share the definition grammar and differ only in AlterType.
  if (AtWord(rwADD) || AtWord(rwMODIFY)) {
    AlterType = AtWord(rwADD) ? TAlterType::atAdd : TAlterType::atModify;
    NextToken();
    ParseColumnDefinitions();
  } else if (AtWord(rwDROP)) {
    AlterType = TAlterType::atDrop;
    ParseDropColumns();
  } else if (AtWord(rwRENAME)) {
    ParseRename();
  } else if (AtKind(tktReservedWord)) {
    RaiseAtToken(30252, kAlterKeywordExpected);
  } else {
    RaiseAtToken(30253, kAlterKeywordExpected);
  }
  // Every branch leaves the token after its part current, so anything more raises 30246.
  CheckStatementEnd();
}

// DROP [COLUMN] name {"," name}, or DROP "(" name {"," name} ")".
void TVZDDLAlterTable::ParseDropColumns() {
  if (!NextToken()) RaiseEnd(30161);
  // Only the parenthesised form needs a closing ")". "DROP COLUMN a, b" and "DROP (a, b)" both
  // give DropColumnNamesList [a, b].
  const bool parenthesised = AtKind(tktLeftParenthesis);
  if (parenthesised || AtWord(rwCOLUMN)) {
    if (!NextToken()) RaiseEnd(30161);
  }
  if (!AtName(kColumnNameKinds)) RaiseAtToken(10407, kDropNameExpected);
  DropColumnNamesList.push_back(Token.Text);
  NextToken();
  while (AtKind(tktComma)) {
    // A comma that ends the statement leaves tktNone current, which AtName rejects with 10408.
    NextToken();
    if (!AtName(kColumnNameKinds)) RaiseAtToken(10408, kDropNameExpected);
    DropColumnNamesList.push_back(Token.Text);
    NextToken();
  }
  if (parenthesised) {
    if (!AtKind(tktRightParenthesis)) {
      RaiseAtToken(10406, "Unexpected token '%s' found at line %d, column %d");
    }
    NextToken();
  }
}

// RENAME [COLUMN] old TO new, or RENAME TO newname.
void TVZDDLAlterTable::ParseRename() {
  NextToken();
  // RENAME TO name renames the table; anything else is read as RENAME [COLUMN] old TO new.
  if (AtWord(rwTO)) {
    AlterType = TAlterType::atRenameTable;
    NewTableName = NextNewName(30352);
    return;
  }
  AlterType = TAlterType::atRenameColumn;
  if (AtWord(rwCOLUMN)) NextToken();
  if (!AtName(kRenameColumnKinds)) {
    RaiseAtToken(30227, "Field name expected, but '%s' found at line %d, column %d");
  }
  RenameColumnOldNamesList.push_back(Token.Text);
  NextToken();
  if (!AtWord(rwTO)) RaiseExpected(30352, "TO");
  // One pair per statement, so the lists of old and new names hold one entry each.
  RenameColumnNewNamesList.push_back(NextNewName(30352));
}

TVZDDLRenameTable::TVZDDLRenameTable(TVZLexer& lexer, const TVZExprDataset* query)
    : TVZDDLAlterTable(lexer, query, TNoParse{}) {
  Parse();
}

// RENAME [TABLE] table-reference TO name, recorded the same way ALTER TABLE ... RENAME TO records
// it.
void TVZDDLRenameTable::Parse() {
  AlterType = TAlterType::atRenameTable;
  NextToken();
  if (AtWord(rwTABLE)) NextToken();
  // As in TRUNCATE, the end of the statement after RENAME [TABLE] shows up as tktNone.
  if (AtKind(tktNone)) throw EVZException(30354, "Blank SQL command");
  ParseTableReference();
  if (!AtWord(rwTO)) RaiseExpected(30355, "TO");
  NewTableName = NextNewName(30355);
  CheckStatementEnd();
}

// Each factory builds a command that parses in its constructor, so a syntax error propagates as an
// exception and no command is returned.
std::unique_ptr<TVZSQLCommand> CreateDDLCreateTable(TVZLexer& lexer, const TVZExprDataset* query) {
  return std::make_unique<TVZDDLCreateTable>(lexer, query);
}

std::unique_ptr<TVZSQLCommand> CreateDDLDropTable(TVZLexer& lexer, const TVZExprDataset* query) {
  return std::make_unique<TVZDDLDropTable>(lexer, query);
}

std::unique_ptr<TVZSQLCommand> CreateDDLTruncateTable(TVZLexer& lexer,
                                                      const TVZExprDataset* query) {
  return std::make_unique<TVZDDLTruncateTable>(lexer, query);
}

std::unique_ptr<TVZSQLCommand> CreateDDLAlterTable(TVZLexer& lexer, const TVZExprDataset* query) {
  return std::make_unique<TVZDDLAlterTable>(lexer, query);
}

std::unique_ptr<TVZSQLCommand> CreateDDLRenameTable(TVZLexer& lexer, const TVZExprDataset* query) {
  return std::make_unique<TVZDDLRenameTable>(lexer, query);
}

}  // namespace vz
