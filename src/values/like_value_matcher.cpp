/*
 * Evaluates LIKE for one row. The prepared pattern is kept between calls together with what it was
 * read from (data type, bytes, escape, case flag). A changed source rebuilds it. The first repeat
 * of the same source reads its character tables. 8-bit and wide text columns are matched on their
 * stored bytes, and other values through their wide string.
 */
#include "values/like_value_matcher.h"

#include <algorithm>

#include "values/value_codec.h"

namespace vz {

bool TLikeValueMatcher::Matches(const TVZVariant& value, const TVZVariant& pattern, bool hasEscape,
                                char16_t escapeChar, bool caseInsensitive) {
  const TVZBytes source = pattern.GetBytes();
  // Patterns compare by data type and raw bytes, not by their converted text, so no conversion is
  // paid on a repeat.
  const bool same =
      FPattern && FSourceType == pattern.GetDataType() && FHasEscape == hasEscape &&
      FEscapeChar == escapeChar && FCaseInsensitive == caseInsensitive &&
      std::equal(source.begin(), source.end(), FSourceBytes.begin(), FSourceBytes.end());
  if (!same) {
    FPattern.emplace(pattern.GetAsWideString(), hasEscape, escapeChar, caseInsensitive);
    FSourceType = pattern.GetDataType();
    // Copied, so the comparison on the next row does not depend on the pattern value's buffer.
    FSourceBytes.assign(source.begin(), source.end());
    FHasEscape = hasEscape;
    FEscapeChar = escapeChar;
    FCaseInsensitive = caseInsensitive;
  } else if (!FPattern->HasCharacterTables()) {
    // Reached on the second call with the same pattern, so a pattern used once never pays for its
    // tables.
    FPattern->ReadCharacterTables();
  }
  if (!value.IsNull()) {
    switch (value.GetDataType()) {
      case TVZBaseFieldType::bftChar:
      case TVZBaseFieldType::bftVarchar:
        return FPattern->MatchesAnsi(AnsiTextOf(value.GetBytes()));
      case TVZBaseFieldType::bftWideChar:
      case TVZBaseFieldType::bftWideVarchar: {
        // Copies the UTF-16LE bytes into aligned units up to their zero.
        const TWideTextOf text(value.GetBytes());
        return FPattern->Matches(text.View());
      }
      default:
        break;
    }
  }
  // NULL values and the types above that are not text reach here.
  return FPattern->Matches(value.GetAsWideString());
}

}  // namespace vz
