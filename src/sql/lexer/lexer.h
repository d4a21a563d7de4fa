// TVZLexer splits one SQL script into statements of tokens, binds parameter values into
// the parameter tokens, and offers the parsers a cursor (current statement, current
// token) that they move forward and back. All lexical errors are raised by the
// constructor; the lexer owns the parameter values its tokens point to.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sql/lexer/token.h"

namespace vz {

class TVZSQLParams;

class TVZLexer {
 public:
  // `sqlParams` is borrowed and may be null (then every parameter token fails); with
  // `noParams` ":" and "?" are ordinary characters of words.
  TVZLexer(std::u16string sqlScript, const TVZSQLParams* sqlParams, bool noParams);
  ~TVZLexer();
  TVZLexer(const TVZLexer&) = delete;
  TVZLexer& operator=(const TVZLexer&) = delete;

  int32_t NumCommands() const { return static_cast<int32_t>(Commands.size()); }
  int32_t CurrentCommandNo() const { return FCurrentCommandNo; }
  const std::u16string& SQL() const { return FSQL; }
  // The current statement; the DELETE statement rewrites its tokens in place.
  TSQLCommand& CurrentCommand();

  // Moves to the next statement; false once past the last.
  bool GetNextCommand();
  // False (kind tktNone) when the cursor is past the end of the statement.
  bool GetCurrentToken(TToken& token) const;
  // The current token without a copy (a parser looks at each token several times), an
  // empty token of kind tktNone past the end; valid until the tokens change.
  const TToken& CurrentToken() const;
  // Moves to the next token without reading it.
  void SkipToken();
  // The token after the cursor, which stays; false (kind tktNone, no text) at the end.
  bool LookNextToken(TToken& token) const;
  // LookNextToken, then one step forward in every case (the cursor may pass the end).
  bool GetNextToken(TToken& token);
  // Steps forward until a token of one of the kinds in `tokenTypes`; false at the end.
  bool GetNextSpecifiedToken(TToken& token, TTokenTypes tokenTypes);
  int32_t GetCurrentTokenNo() const;
  // Moves the cursor, then GetCurrentToken.
  bool SetCurrentTokenNo(int32_t tokenNo, TToken& token);
  // Moves the cursor; true when it is inside the statement.
  bool SetCurrentTokenNo(int32_t tokenNo);

  // Build token lists by program: a new empty statement made current, and a copy of a
  // token appended to it with the cursor on it. A parameter value must outlive this lexer.
  void AddCommand();
  void AddToken(const TToken& token);

  // Where a parameter token's value came from: its index in the parameter list, and whether
  // the token named it (":name") or stood for the next one ("?").
  struct TParamSource {
    int32_t Index = -1;
    bool Named = false;
  };
  // The source of a parameter token this lexer bound; Index -1 for any other token.
  TParamSource ParamSourceOf(const TToken& token) const;
  // The parameter tokens of the whole script.
  int32_t ParamTokenCount() const { return static_cast<int32_t>(FParamValues.size()); }

  // Diagnostic listing of statements and tokens (UTF-8, CR LF line ends).
  std::string Test(bool generate, bool showDetails) const;

  std::vector<TSQLCommand> Commands;

 private:
  friend class TVZTokenizer;

  std::u16string FSQL;
  const TVZSQLParams* FSQLParams;
  bool FNoParams;
  int32_t FCurrentCommandNo = -1;
  std::vector<std::unique_ptr<TVZVariant>> FParamValues;
  std::vector<TParamSource> FParamSources;  // one per FParamValues item
};

}  // namespace vz
