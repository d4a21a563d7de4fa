/*
 * One-shot LIKE tests: each call builds a TLikePattern for the given pattern, without character
 * tables, and matches one text with it. The 8-bit overload converts the pattern and the escape
 * byte through the ANSI code page; the text is passed on as bytes.
 */
#include "values/like_matcher.h"

#include "platform/code_page.h"
#include "values/like_pattern.h"

namespace vz {

bool MatchLikePattern(std::string_view text, std::string_view pattern, bool hasEscape,
                      bool caseInsensitive, char escapeChar, const TCollator& collator) {
  // An escape byte with no conversion becomes the zero character, which never meets a pattern
  // character because the pattern is cut at its first zero.
  const std::u16string escape = AnsiToUnicode(std::string_view(&escapeChar, 1));
  // The pattern is cut at its first zero before conversion, since converting would carry bytes
  // past it into the pattern.
  return TLikePattern(AnsiToUnicode(pattern.substr(0, pattern.find('\0'))), hasEscape,
                      escape.empty() ? u'\0' : escape[0], caseInsensitive, collator)
      .MatchesAnsi(text);
}

bool MatchLikePattern(std::u16string_view text, std::u16string_view pattern, bool hasEscape,
                      bool caseInsensitive, char16_t escapeChar, const TCollator& collator) {
  return TLikePattern(pattern, hasEscape, escapeChar, caseInsensitive, collator).Matches(text);
}

}  // namespace vz
