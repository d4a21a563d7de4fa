/*
 * Matches text against a SQL LIKE pattern, in a one-byte and a UTF-16 form, where "%" matches any
 * run of characters, "_" any one character, and an optional escape character makes the next
 * pattern character literal. Text and pattern are each cut at their first zero character. The
 * matcher walks text and pattern together and branches only at a "%". Characters are equal when
 * identical, or when the collator compares the two one-character strings as equal, optionally
 * ignoring case.
 */
#include "tables/like_matcher.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vz {
namespace {

template <typename TView>
TView UpToZero(TView text) {
  const size_t zero = text.find(typename TView::value_type{0});
  return zero == TView::npos ? text : text.substr(0, zero);
}

// Backtracking over "%" remembers where each "%" failed, so that a pattern with several
// "%" takes time proportional to text length times pattern length, not exponential.
template <typename TChar, typename TEqual>
class TLikeMatcher {
 public:
  using TView = std::basic_string_view<TChar>;

  TLikeMatcher(TView text, TView pattern, bool hasEscape, TChar escape, TEqual equal)
      : FText(UpToZero(text)), FPattern(UpToZero(pattern)), FHasEscape(hasEscape), FEscape(escape), FEqual(equal) {
    // FPercentOrdinal[p] counts the "%" before position p, so at a "%" it is that "%"'s slot in
    // FFailedFrom; for the pattern "a%b%" the ordinals are 0, 0, 1, 1.
    FPercentOrdinal.resize(FPattern.size());
    for (size_t p = 0; p < FPattern.size(); ++p) {
      FPercentOrdinal[p] = FPercentCount;
      if (FPattern[p] == '%') FPercentCount++;
    }
  }

  bool Match(size_t t, size_t p) {
    while (true) {
      // A lone trailing "%" matches whatever text is left, including none, without scanning it.
      if (FPattern.size() - p == 1 && FPattern[p] == '%') return true;
      // Once the text is used up, only a pattern that is also used up matches.
      if (t == FText.size()) return p == FPattern.size();
      if (p == FPattern.size()) return false;
      TChar c = FPattern[p];
      if (c == '%') return MatchAfterPercent(t, p);
      // "_" takes one text character without comparing it.
      if (c != '_') {
        if (FHasEscape && c == FEscape) {
          // An escape as the last pattern character matches nothing; an escaped "%" or "_" is
          // compared as a plain character.
          if (++p == FPattern.size()) return false;
          c = FPattern[p];
        }
        if (!FEqual(c, FText[t])) return false;
      }
      t++;
      p++;
    }
  }

 private:
  // Matching after a "%" from position t tries the starts t..end; when that fails, every
  // later t fails too, so each "%" remembers the smallest failed start.
  bool MatchAfterPercent(size_t t, size_t percent) {
    // The slots are made on the first "%" reached; SIZE_MAX means no start has failed yet for that
    // "%".
    if (FFailedFrom.empty()) FFailedFrom.assign(FPercentCount, SIZE_MAX);
    size_t& failedFrom = FFailedFrom[FPercentOrdinal[percent]];
    // Starts at or beyond the smallest failed start are not tried again.
    const size_t end = std::min(FText.size(), failedFrom);
    for (size_t i = t; i < end; ++i) {
      if (Match(i, percent + 1)) return true;
    }
    failedFrom = std::min(failedFrom, t);
    return false;
  }

  TView FText;
  TView FPattern;
  bool FHasEscape;
  TChar FEscape;
  TEqual FEqual;
  std::vector<size_t> FPercentOrdinal;
  size_t FPercentCount = 0;
  std::vector<size_t> FFailedFrom;
};

template <typename TChar, typename TEqual>
bool Run(std::basic_string_view<TChar> text, std::basic_string_view<TChar> pattern, bool hasEscape, TChar escape,
         TEqual equal) {
  TLikeMatcher<TChar, TEqual> matcher(text, pattern, hasEscape, escape, equal);
  return matcher.Match(0, 0);
}

}  // namespace

bool MatchLikePattern(std::string_view text, std::string_view pattern, bool hasEscape, bool caseInsensitive,
                      char escapeChar, const TCollator& collator) {
  // Identical characters match without calling the collator.
  return Run(text, pattern, hasEscape, escapeChar, [&](char a, char b) {
    return a == b || collator.CompareAnsi(std::string_view(&a, 1), std::string_view(&b, 1), caseInsensitive) == 0;
  });
}

bool MatchLikePattern(std::u16string_view text, std::u16string_view pattern, bool hasEscape, bool caseInsensitive,
                      char16_t escapeChar, const TCollator& collator) {
  return Run(text, pattern, hasEscape, escapeChar, [&](char16_t a, char16_t b) {
    return a == b || collator.Compare(std::u16string_view(&a, 1), std::u16string_view(&b, 1), caseInsensitive) == 0;
  });
}

}  // namespace vz
