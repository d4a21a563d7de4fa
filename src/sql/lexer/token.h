// The lexer's output: tokens with kind, text, keyword code and position, grouped by
// statement. A token is a plain value; its parameter value belongs to the lexer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "sql/lexer/reserved_word.h"

namespace vz {

class TVZVariant;

enum class TTokenType : uint8_t {
  tktNone,
  tktString,
  tktQuotedString,
  tktBracketedString,
  tktInt,
  tktFloat,
  tktReservedWord,
  tktParameter,
  tktLeftParenthesis,
  tktRightParenthesis,
  tktComma,
  tktDot,
};

// A set of token kinds: bit n stands for the kind of ordinal n.
using TTokenTypes = uint16_t;

constexpr TTokenTypes TokenTypes(std::initializer_list<TTokenType> kinds) {
  TTokenTypes mask = 0;
  for (const TTokenType kind : kinds)
    mask |= static_cast<TTokenTypes>(1u << static_cast<unsigned>(kind));
  return mask;
}

constexpr bool InTokenTypes(TTokenType kind, TTokenTypes mask) {
  return (mask >> static_cast<unsigned>(kind)) & 1u;
}

struct TToken {
  TTokenType TokenType = TTokenType::tktNone;
  TReservedWord ReservedWord = TReservedWord::rwNone;
  // Without quotes, brackets or the parameter prefix.
  std::u16string Text;
  // Set only for tktParameter tokens; owned by the lexer that bound it.
  const TVZVariant* ParamValue = nullptr;
  int32_t LineNum = 0;
  int32_t ColumnNum = 0;
};

struct TSQLCommand {
  std::vector<TToken> Tokens;
  int32_t CurrentTokenNo = 0;

  int32_t NumTokens() const { return static_cast<int32_t>(Tokens.size()); }
};

// True when the token is a keyword and either is `word` or `word` is rwNone (any keyword).
bool IsReservedWord(const TToken& token, TReservedWord word);

// True for the text of an operator word ("=", "<=", "||", "*", ...): such a word is never a
// name.
bool IsOperatorText(std::u16string_view text);

// Token text as an error message echoes it, in UTF-8: at most kEchoLength characters, then
// "...", and control characters written visibly (\0, \t, \n, \r, \xHH), so that a huge or
// binary token neither floods the message nor cuts it short (a NUL would end it, losing the
// position and the code after it).
inline constexpr size_t kEchoLength = 100;
std::string EchoText(std::u16string_view text);

// The enumerator name of a kind ("tktString").
const char* TokenTypeName(TTokenType kind);

}  // namespace vz
