#include "values/like_matcher.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace vz {
namespace {

template <typename TView>
TView UpToZero(TView text) {
  const size_t zero = text.find(typename TView::value_type{0});
  return zero == TView::npos ? text : text.substr(0, zero);
}

// The pattern is cut at each "%" into segments of fixed length (characters and "_"). With
// "%" matching any run, the first segment must sit at the start of the text, the last at its
// end (unless the pattern ends in "%"), and each one between is best placed at its leftmost
// place after the one before: that leaves the most text for the rest. So one pass over the
// text decides, without backtracking and without recursion. A segment without "_" is found
// by Knuth-Morris-Pratt (the collation's equality of characters is an equivalence), so
// text and pattern are each read a bounded number of times; a segment with "_" (or of one
// character) is tried at each place in turn.
//
// The dialect's quirk: two or more "%" at the end of the pattern need at least one character
// left for them, one alone matches the empty rest too.
template <typename TChar, typename TEqual>
class TLikeMatcher {
 public:
  using TView = std::basic_string_view<TChar>;

  TLikeMatcher(TView text, TEqual equal) : FText(UpToZero(text)), FEqual(equal) {}

  bool Match(TView pattern, bool hasEscape, TChar escape) {
    pattern = UpToZero(pattern);
    std::vector<TSegment> segments(1);
    size_t trailingPercents = 0;
    for (size_t p = 0; p < pattern.size(); ++p) {
      TChar c = pattern[p];
      if (c == '%') {
        segments.push_back({FChars.size(), 0, false});
        trailingPercents++;
        continue;
      }
      trailingPercents = 0;
      TSegment& segment = segments.back();
      const bool any = c == '_';
      if (!any && hasEscape && c == escape) {
        if (++p == pattern.size()) return false;  // nothing left to escape: never matches
        c = pattern[p];
      }
      FChars.push_back(c);
      FAny.push_back(any);
      segment.Length++;
      segment.HasAny = segment.HasAny || any;
    }
    segments.resize(segments.size() - trailingPercents);
    const size_t size = FText.size();
    if (trailingPercents >= 2 && size == 0) return false;
    const size_t end = trailingPercents >= 2 ? size - 1 : size;
    const TSegment& first = segments.front();
    if (segments.size() == 1) {
      const size_t length = first.Length;
      if (trailingPercents == 0 ? length != size : length > end) return false;
      return MatchesAt(first, 0);
    }
    if (first.Length > end || !MatchesAt(first, 0)) return false;
    size_t from = first.Length;
    // Without a "%" at the end the last segment is pinned to the end of the text.
    const TSegment* pinned = trailingPercents == 0 ? &segments.back() : nullptr;
    size_t limit = end;
    if (pinned != nullptr) {
      if (pinned->Length > size - from) return false;
      limit = size - pinned->Length;
    }
    const size_t middleEnd = segments.size() - (pinned != nullptr ? 1 : 0);
    for (size_t i = 1; i < middleEnd; ++i) {
      const std::optional<size_t> at = Find(segments[i], from, limit);
      if (!at) return false;
      from = *at + segments[i].Length;
    }
    return pinned == nullptr || MatchesAt(*pinned, limit);
  }

 private:
  // A stretch of FChars and FAny.
  struct TSegment {
    size_t Start = 0;
    size_t Length = 0;
    bool HasAny = false;
  };

  bool MatchesAt(const TSegment& segment, size_t at) const {
    for (size_t i = 0; i < segment.Length; ++i) {
      const size_t p = segment.Start + i;
      if (!FAny[p] && !FEqual(FChars[p], FText[at + i])) return false;
    }
    return true;
  }

  // The leftmost place p >= from where the segment matches and ends at or before `limit`.
  std::optional<size_t> Find(const TSegment& segment, size_t from, size_t limit) const {
    const size_t length = segment.Length;
    if (from > limit || length > limit - from) return std::nullopt;
    if (length == 0) return from;
    if (segment.HasAny || length == 1) {
      for (size_t at = from; at + length <= limit; ++at) {
        if (MatchesAt(segment, at)) return at;
      }
      return std::nullopt;
    }
    const TChar* chars = FChars.data() + segment.Start;
    // fallback[i]: the longest proper border of chars[0..i].
    std::vector<size_t> fallback(length, 0);
    for (size_t i = 1, k = 0; i < length; ++i) {
      while (k > 0 && !FEqual(chars[i], chars[k])) k = fallback[k - 1];
      if (FEqual(chars[i], chars[k])) k++;
      fallback[i] = k;
    }
    for (size_t at = from, k = 0; at < limit; ++at) {
      while (k > 0 && !FEqual(chars[k], FText[at])) k = fallback[k - 1];
      if (FEqual(chars[k], FText[at])) k++;
      if (k == length) return at + 1 - length;
    }
    return std::nullopt;
  }

  TView FText;
  TEqual FEqual;
  // The pattern's characters without "%" and escapes, and where "_" stands.
  std::vector<TChar> FChars;
  std::vector<bool> FAny;
};

template <typename TChar, typename TEqual>
bool Run(std::basic_string_view<TChar> text, std::basic_string_view<TChar> pattern, bool hasEscape,
         TChar escape, TEqual equal) {
  return TLikeMatcher<TChar, TEqual>(text, equal).Match(pattern, hasEscape, escape);
}

}  // namespace

bool MatchLikePattern(std::string_view text, std::string_view pattern, bool hasEscape,
                      bool caseInsensitive, char escapeChar, const TCollator& collator) {
  return Run(text, pattern, hasEscape, escapeChar, [&](char a, char b) {
    return a == b || collator.CompareAnsi(std::string_view(&a, 1), std::string_view(&b, 1),
                                          caseInsensitive) == 0;
  });
}

bool MatchLikePattern(std::u16string_view text, std::u16string_view pattern, bool hasEscape,
                      bool caseInsensitive, char16_t escapeChar, const TCollator& collator) {
  return Run(text, pattern, hasEscape, escapeChar, [&](char16_t a, char16_t b) {
    return a == b || collator.Compare(std::u16string_view(&a, 1), std::u16string_view(&b, 1),
                                      caseInsensitive) == 0;
  });
}

}  // namespace vz
