// The LIKE test: "%" matches any run of characters, "_" any one character, an escape
// character takes the next pattern character literally; other characters compare by the
// locale collation of one character (ignoring case on request).
//
// Two quirks are kept as the dialect defines them: "%" only matches a run of at least one
// character unless it is the whole rest of the pattern, so "abc" does not match "abc%%";
// and text and pattern end at their first zero character.
#pragma once

#include <string_view>

#include "platform/collation.h"

namespace vz {

// 8-bit text in the ANSI code page.
bool MatchLikePattern(std::string_view text, std::string_view pattern, bool hasEscape,
                      bool caseInsensitive, char escapeChar,
                      const TCollator& collator = TCollator::UserDefault());
bool MatchLikePattern(std::u16string_view text, std::u16string_view pattern, bool hasEscape,
                      bool caseInsensitive, char16_t escapeChar,
                      const TCollator& collator = TCollator::UserDefault());

}  // namespace vz
