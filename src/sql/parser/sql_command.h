// The base of every statement object. A command is made for one statement of a lexer and
// parses its tokens as soon as it exists; the processor then runs it. The shared parsing
// steps here read and check tokens with the engine's messages; every error names the
// offending token (or, at the end of the statement, the statement's last token).
//
// Execution (ExecSQL, BuildAOTree and the result it leaves) belongs to the relational
// operators; the virtual slots are declared here so that they can override them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "sql/expr/expr_binding.h"
#include "sql/expr/expression.h"
#include "sql/lexer/lexer.h"
#include "storage/exception.h"

namespace vz {

class TVZAO;
class TVZCursor;
class TVZDataSet;
class TVZSQLParseContext;

class TVZSQLCommand {
 public:
  virtual ~TVZSQLCommand();
  TVZSQLCommand(const TVZSQLCommand&) = delete;
  TVZSQLCommand& operator=(const TVZSQLCommand&) = delete;

  // Parses the statement from the lexer's current token; called by the constructor of the
  // concrete command.
  virtual void Parse() = 0;
  // Not available until relational operators exist: raises std::logic_error.
  virtual void ExecSQL(const TVZExprDataset* query, bool isRoot, bool requestLive, bool& readOnly,
                       TVZAO* parentQueryAO, TVZCursor* parentCursor);
  // Null for statements without a result.
  virtual TVZCursor* GetResultCursor() { return nullptr; }
  virtual TVZDataSet* GetResultDataset() { return nullptr; }

  TVZLexer* LLex;
  TToken Token;
  const TVZExprDataset* LQuery;
  int32_t RowsAffected = 0;
  bool IntoMemory = false;

 protected:
  // `context` is null for a statement of its own, and the enclosing statement's context for
  // the subqueries and blocks it parses.
  TVZSQLCommand(TVZLexer& lexer, const TVZExprDataset* query, TVZSQLParseContext* context);

  // Reads the current token into Token; false at the end of the statement, where Token has
  // kind tktNone, no text and the position of the statement's last token.
  bool ReadCurrentToken();
  // One step forward, then ReadCurrentToken.
  bool NextToken();
  // One step forward; the new token must be of one of `kinds`, else `code` with `format`
  // ("... '%s' ... %d ... %d" with the token's text and position). The end of the statement
  // raises 30161 instead.
  void NextTokenOfKinds(TTokenTypes kinds, int32_t code, const char* format);
  // As NextTokenOfKinds, for names: the word must not be an operator ("*", "=").
  void NextNameToken(TTokenTypes kinds, int32_t code, const char* format);
  bool AtWord(TReservedWord word) const { return IsReservedWord(Token, word); }
  bool AtKind(TTokenType kind) const { return Token.TokenType == kind; }
  // A token of one of `kinds` that is not an operator word.
  bool AtName(TTokenTypes kinds) const;

  [[noreturn]] void RaiseAtToken(int32_t code, const char* format) const;
  // "Token '<expected>' expected, but '<token>' found at line %d, column %d".
  [[noreturn]] void RaiseExpected(int32_t code, const char* expected) const;
  // "Unexpected end of SQL command found at line %d, column %d" at the last token.
  [[noreturn]] void RaiseEnd(int32_t code) const;

  // The current token as a name: its text, or a parameter's value as text. A table-name
  // parameter whose value starts with a double quote carries "database".table; then
  // `databaseName` receives the quoted part.
  std::u16string ReadTableName(std::u16string* databaseName = nullptr) const;
  // A table alias: AS and a word, quoted string, bracketed name or parameter (else 30177),
  // or directly a word, bracketed name or parameter; empty when none follows.
  std::u16string ReadOptionalAlias();
  // A list "(" name {"," name} ")" from the current "("; the lexer is left after ")". A bad
  // name or a missing "," or ")" raises `code`.
  std::vector<std::u16string> ReadNameList(int32_t code);
  // An expression of this statement, parsed with subqueries enabled.
  std::unique_ptr<TVZExpression> ParseCondition();
  std::unique_ptr<TVZExpression> ParseValue();

  // Set only while the command parses.
  TVZSQLParseContext* LContext;
};

struct TVZSortSpecification {
  std::u16string TableName;
  // A column name, an alias, or the 1-based position of a visible column written as digits.
  std::u16string ColumnName;
  bool Descending = false;
};

// The base of statements that produce rows.
class TVZSQLCursorCommand : public TVZSQLCommand {
 public:
  // True when every condition found an operator to run on (known after BuildAOTree).
  virtual bool AllConditionsApplied() const = 0;
  // Not available until relational operators exist: raises std::logic_error.
  virtual TVZAO* BuildAOTree(const TVZExprDataset* query, bool requestLive, TVZAO* parentQueryAO,
                             TVZCursor* parentCursor, bool allowNotAppliedConditions);

  int32_t OrderBySpecsCount() const { return static_cast<int32_t>(OrderBySpecs.size()); }

  TVZDataSet* ResultDataset = nullptr;
  std::u16string IntoDatabase;
  std::u16string IntoTable;
  bool IntoImmediate = false;
  std::vector<TVZSortSpecification> OrderBySpecs;

 protected:
  using TVZSQLCommand::TVZSQLCommand;

  // ORDER BY sort-item {"," sort-item} from the current ORDER into OrderBySpecs.
  void ParseOrderBy();
};

}  // namespace vz
