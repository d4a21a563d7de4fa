/*
 * Maps the opening keywords of a statement to the factory that builds its command.
 * CreateSQLCommand reads the first token, treating a "(" as SELECT, and peeks at the next one. It
 * then looks up kStatementKinds through FindKind, while kFollowWordErrors supplies the specific
 * errors for a first word that needs a second one. Each factory constructs the command from the
 * same lexer and query, and the constructor does the parsing. SQLStatementKinds exposes the same
 * table for listing.
 */
#include "sql/parser/statement_dispatch.h"

#include "platform/code_page.h"
#include "sql/parser/ddl_command.h"
#include "sql/parser/sql_data_change.h"
#include "sql/parser/sql_union.h"
#include "storage/exception.h"

namespace vz {

namespace {

// Only the SELECT factory checks for leftover tokens. The union stops at the first token that
// cannot continue a query expression, so anything still current after it, such as a second
// statement, is reported with 20260.
std::unique_ptr<TVZSQLCommand> CreateUnion(TVZLexer& lexer, const TVZExprDataset* query) {
  auto command = std::make_unique<TVZSQLUnion>(lexer, query);
  TToken rest;
  if (lexer.GetCurrentToken(rest)) {
    throw EVZException(20260, "End of SQL command expected, but '%s' found at line %d, column %d",
                       {EchoText(rest.Text), rest.LineNum, rest.ColumnNum});
  }
  return command;
}

// Serves every command whose (lexer, query) constructor parses the statement, so no wrapper is
// needed.
template <typename TCommand>
std::unique_ptr<TVZSQLCommand> Create(TVZLexer& lexer, const TVZExprDataset* query) {
  return std::make_unique<TCommand>(lexer, query);
}

using enum TReservedWord;

// Shared by the UNIQUE and INDEX entries, since CREATE UNIQUE INDEX and CREATE INDEX build the
// same command.
constexpr const char* kCreateIndexForm =
    "CREATE [UNIQUE] INDEX name ON table [PASSWORD quoted] \"(\" column {\",\" column} \")\"";

// FindKind takes the first entry whose first word matches and whose second word is rwNone or
// equals the next token. A first word with several entries, like CREATE, is therefore decided by
// its second word, and CREATE VIEW matches none.
const TVZStatementKind kStatementKinds[] = {
    {rwSELECT, rwNone, "TVZSQLUnion",
     "query-expression [ORDER BY sort-item {\",\" sort-item}], also when it starts with \"(\"",
     CreateUnion},
    {rwINSERT, rwNone, "TVZSQLInsert",
     "INSERT INTO [MEMORY] [file \".\"] table [PASSWORD quoted] [ \"(\" column {\",\" column} "
     "\")\" ] then VALUES \"(\" expr {\",\" expr} \")\" {\",\" \"(\" ... \")\"} or a SELECT (bare "
     "or in parentheses)",
     Create<TVZSQLInsert>},
    {rwUPDATE, rwNone, "TVZSQLUpdate",
     "UPDATE [MEMORY] [file \".\"] table [alias] [PASSWORD quoted] SET column \"=\" expr {\",\" "
     "column \"=\" expr} [WHERE condition], or SET \"(\" columns \")\" \"=\" row subquery",
     Create<TVZSQLUpdate>},
    {rwDELETE, rwNone, "TVZSQLDelete", "DELETE FROM table [WHERE condition]", Create<TVZSQLDelete>},
    {rwCREATE, rwTABLE, "TVZDDLCreateTable",
     "CREATE TABLE [IF NOT EXISTS] name \"(\" column definitions and constraints \")\" with BLOB "
     "options BLOBBLOCKSIZE, BLOBCOMPRESSIONMODE, BLOBCOMPRESSIONALGORITHM, DEFAULT, NOT NULL, "
     "MINVALUE/NOMINVALUE, MAXVALUE/NOMAXVALUE, UNIQUE, INDEX",
     CreateDDLCreateTable},
    {rwCREATE, rwUNIQUE, "TVZDDLCreateIndex", kCreateIndexForm, CreateDDLCreateIndex},
    {rwCREATE, rwINDEX, "TVZDDLCreateIndex", kCreateIndexForm, CreateDDLCreateIndex},
    {rwDROP, rwTABLE, "TVZDDLDropTable", "DROP TABLE [IF EXISTS] name", CreateDDLDropTable},
    {rwDROP, rwINDEX, "TVZDDLDropIndex", "DROP INDEX table \".\" index [PASSWORD quoted]",
     CreateDDLDropIndex},
    {rwALTER, rwTABLE, "TVZDDLAlterTable",
     "ALTER TABLE name ADD, DROP or MODIFY column definitions, or RENAME [COLUMN] a TO b",
     CreateDDLAlterTable},
    {rwRENAME, rwNone, "TVZDDLRenameTable", "RENAME [TABLE] name TO name", CreateDDLRenameTable},
    {rwTRUNCATE, rwNone, "TVZDDLTruncateTable", "TRUNCATE [TABLE] name", CreateDDLTruncateTable},
    {rwSTART, rwNone, "TVZSQLStartTransaction", "START TRANSACTION",
     Create<TVZSQLStartTransaction>},
    {rwCOMMIT, rwNone, "TVZSQLCommit", "COMMIT [FLUSH]", Create<TVZSQLCommit>},
    {rwROLLBACK, rwNone, "TVZSQLRollback", "ROLLBACK", Create<TVZSQLRollback>},
};

// Statements whose first word needs a second one: the codes for another word (0: any word
// will do) and for the end of the statement.
struct TFollowWordErrors {
  TReservedWord FirstWord;
  int32_t OtherWordCode;
  int32_t EndCode;
};

// RENAME has no other-word code because its entry needs no second word, so any word after it finds
// the entry. It still needs something after it, hence its end code.
constexpr TFollowWordErrors kFollowWordErrors[] = {
    {rwCREATE, 30147, 30148},
    {rwDROP, 30149, 30150},
    {rwALTER, 30151, 30152},
    {rwRENAME, 0, 30353},
};

// [[noreturn]] lets callers end a branch on this call without returning a value. The token's text,
// line and column fill the format's three placeholders.
[[noreturn]] void RaiseAtToken(int32_t code, const char* format, const TToken& token) {
  throw EVZException(code, format, {EchoText(token.Text), token.LineNum, token.ColumnNum});
}

// Returns null when no entry fits. A second word is matched with IsReservedWord against the peeked
// token.
const TVZStatementKind* FindKind(TReservedWord first, const TToken& next) {
  for (const TVZStatementKind& kind : kStatementKinds) {
    if (kind.FirstWord != first) continue;
    if (kind.SecondWord == rwNone || IsReservedWord(next, kind.SecondWord)) return &kind;
  }
  return nullptr;
}

}  // namespace

std::span<const TVZStatementKind> SQLStatementKinds() { return kStatementKinds; }

// Checks run in this order: blank command, the kind of the first token, a follow-word statement
// cut short, then the table lookup.
std::unique_ptr<TVZSQLCommand> CreateSQLCommand(TVZLexer& lexer, const TVZExprDataset* query) {
  TToken first;
  if (!lexer.GetCurrentToken(first)) throw EVZException(30146, "Blank SQL command");
  constexpr const char* kSQLTokenExpected =
      "SQL token expected, but '%s' found at line %d, column %d";
  TReservedWord firstWord = first.ReservedWord;
  // A leading parenthesis opens a parenthesised query expression, so it is dispatched as SELECT.
  // Any other token that is not a keyword is refused with 30154.
  if (first.TokenType == TTokenType::tktLeftParenthesis) {
    firstWord = rwSELECT;
  } else if (first.TokenType != TTokenType::tktReservedWord) {
    RaiseAtToken(30154, kSQLTokenExpected, first);
  }
  TToken next;
  // When nothing follows, the loop below has already thrown for every first word whose entries
  // need a second word, so FindKind never compares against an unread next.
  const bool hasNext = lexer.LookNextToken(next);
  // For example, DROP alone raises 30150 at DROP's position, while SELECT alone passes on because
  // its entry needs no second word.
  for (const TFollowWordErrors& errors : kFollowWordErrors) {
    if (errors.FirstWord != firstWord || hasNext) continue;
    throw EVZException(errors.EndCode, "Unexpected end of SQL command found at line %d, column %d",
                       {first.LineNum, first.ColumnNum});
  }
  const TVZStatementKind* kind = FindKind(firstWord, next);
  if (kind == nullptr) {
    // A follow-word statement with an unknown second word is blamed on that word: CREATE VIEW
    // raises 30147 at VIEW. A keyword that starts no listed statement is blamed on itself with
    // 30153.
    for (const TFollowWordErrors& errors : kFollowWordErrors) {
      if (errors.FirstWord == firstWord && errors.OtherWordCode != 0) {
        RaiseAtToken(errors.OtherWordCode,
                     "Object type keyword expected, but '%s' found at line %d, column %d", next);
      }
    }
    RaiseAtToken(30153, kSQLTokenExpected, first);
  }
  // A statement of a known kind is valid SQL: it must not read as a syntax error.
  return kind->Create(lexer, query);
}

}  // namespace vz
