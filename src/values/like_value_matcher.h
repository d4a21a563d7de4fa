// The LIKE test on engine values, as the LIKE operator evaluates it row after row: the
// pattern is read again only when it changes, and once it has been met twice it reads its
// character tables, so that a constant pattern costs its reading once per statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "values/like_pattern.h"
#include "values/variant.h"

namespace vz {

class TLikeValueMatcher {
 public:
  // The text of `value` (the empty text for NULL) against the text of a non-NULL `pattern`.
  bool Matches(const TVZVariant& value, const TVZVariant& pattern, bool hasEscape,
               char16_t escapeChar, bool caseInsensitive);

 private:
  // What FPattern was read from.
  TVZBaseFieldType FSourceType = TVZBaseFieldType::bftUnknown;
  std::vector<uint8_t> FSourceBytes;
  bool FHasEscape = false;
  char16_t FEscapeChar = 0;
  bool FCaseInsensitive = false;
  std::optional<TLikePattern> FPattern;
};

}  // namespace vz
