#include "sql/lexer/token.h"

namespace vz {

bool IsReservedWord(const TToken& token, TReservedWord word) {
  return token.TokenType == TTokenType::tktReservedWord &&
         (word == TReservedWord::rwNone || token.ReservedWord == word);
}

bool IsOperatorText(std::u16string_view text) {
  return !text.empty() && text.find_first_not_of(u"=<>+-*/|") == std::u16string_view::npos;
}

const char* TokenTypeName(TTokenType kind) {
  static constexpr const char* kNames[] = {
      "tktNone",  "tktString",       "tktQuotedString", "tktBracketedString", "tktInt",
      "tktFloat", "tktReservedWord", "tktParameter",    "tktLeftParenthesis", "tktRightParenthesis",
      "tktComma", "tktDot",
  };
  const auto index = static_cast<size_t>(kind);
  return index < std::size(kNames) ? kNames[index] : "tktNone";
}

}  // namespace vz
