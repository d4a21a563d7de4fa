/*
 * Helpers over tokens: keyword and operator tests, a bounded printable echo of token text for
 * error messages, and the enumerator name of a token kind.
 */
#include "sql/lexer/token.h"

#include <cstdio>

#include "platform/code_page.h"

namespace vz {

bool IsReservedWord(const TToken& token, TReservedWord word) {
  return token.TokenType == TTokenType::tktReservedWord &&
         (word == TReservedWord::rwNone || token.ReservedWord == word);
}

bool IsOperatorText(std::u16string_view text) {
  // Any non-empty run of these characters passes, so "<>" and "||" do; an empty text never does.
  return !text.empty() && text.find_first_not_of(u"=<>+-*/|") == std::u16string_view::npos;
}

std::string EchoText(std::u16string_view text) {
  std::u16string shown;
  size_t characters = 0;
  size_t at = 0;
  // `characters` counts what is shown, not code units: a surrogate pair moves `at` by two but
  // counts once, and an escape such as \x1B also counts once.
  for (; at < text.size() && characters < kEchoLength; ++at, ++characters) {
    const char16_t c = text[at];
    const bool pair = c >= 0xD800 && c <= 0xDBFF && at + 1 < text.size() &&
                      text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF;
    if (pair) {
      shown.append(text.substr(at, 2));
      ++at;
      continue;
    }
    // C0 controls, DEL and the C1 range 0x80..0x9F are escaped; everything else, including a lone
    // surrogate, is copied as is.
    if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)) {
      shown.push_back(c);
      continue;
    }
    const char* named = c == 0       ? "\\0"
                        : c == u'\t' ? "\\t"
                        : c == u'\n' ? "\\n"
                        : c == u'\r' ? "\\r"
                                     : nullptr;
    char escaped[8];
    if (named == nullptr)
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(c));
    const std::string_view visible = named != nullptr ? named : escaped;
    shown.append(visible.begin(), visible.end());
  }
  std::string echo = Utf16ToUtf8(shown);
  // The ellipsis is added only when text remains unread, so a text of exactly 100 characters shows
  // none.
  if (at < text.size()) echo += "...";
  return echo;
}

const char* TokenTypeName(TTokenType kind) {
  static constexpr const char* kNames[] = {
      "tktNone",  "tktString",       "tktQuotedString", "tktBracketedString", "tktInt",
      "tktFloat", "tktReservedWord", "tktParameter",    "tktLeftParenthesis", "tktRightParenthesis",
      "tktComma", "tktDot",
  };
  const auto index = static_cast<size_t>(kind);
  // An ordinal outside the table yields "tktNone" rather than reading past it.
  return index < std::size(kNames) ? kNames[index] : "tktNone";
}

}  // namespace vz
