// The lexer's single pass over a script: characters to statements of tokens, with line and
// column counting, quoting, comments and parameter binding. Used by TVZLexer's constructor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sql/lexer/lexer.h"

namespace vz {

class TVZSQLParam;

class TVZTokenizer {
 public:
  explicit TVZTokenizer(TVZLexer& lexer);
  // Fills the lexer's statements; raises the lexical and parameter errors.
  void Run();

 private:
  struct TPosition {
    int32_t Line = 0;
    int32_t Column = 0;
  };

  char16_t At(size_t pos) const { return pos < FText.size() ? FText[pos] : u'\0'; }
  void Advance();
  void SkipLineComment();
  void SkipBlockComment();
  bool StartsNewToken(char16_t ch) const;
  void StartToken(char16_t ch);
  void ReadQuoted(char16_t closing, bool backquoted);
  void ContinueToken(char16_t ch);
  void FinishToken();
  void BindParameter(TToken& token);
  void EndCommand();
  TToken& Current();
  static bool IsNumber(TTokenType kind);

  TVZLexer& FLexer;
  const std::u16string& FText;
  size_t FPos = 0;
  TPosition FAt{1, 1};
  char16_t FPrevChar = u' ';
  bool FInToken = false;
  bool FBackquoted = false;
  bool FCommandOpen = false;
  int64_t FDepth = 0;
  int32_t FQuestionMarks = 0;
  TPosition FLastOpenParenthesis;
  TPosition FLastCloseParenthesis;
  TPosition FStringStart;
  bool FStringOpen = false;
};

}  // namespace vz
