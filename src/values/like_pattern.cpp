#include "values/like_pattern.h"

#include <algorithm>
#include <cstdint>

#include "platform/code_page.h"

namespace vz {
namespace {

template <typename TView>
TView UpToZero(TView text) {
  const size_t zero = text.find(typename TView::value_type{0});
  return zero == TView::npos ? text : text.substr(0, zero);
}

// The ANSI code page's characters, when every byte but zero converts to one character of
// its own: then 8-bit text converts byte by byte, and its bytes stand for its characters.
struct TAnsiCharacters {
  bool ByBytes = false;
  std::array<char16_t, 256> Units{};
};

const TAnsiCharacters& AnsiCharacters() {
  static const TAnsiCharacters characters = [] {
    TAnsiCharacters result;
    try {
      if (!IsSingleByteCodePage(AnsiCodePage())) return result;
      for (int b = 1; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        const std::u16string unit = AnsiToUnicode(std::string_view(&byte, 1));
        if (unit.size() != 1 || unit[0] == 0) return result;
        result.Units[b] = unit[0];
      }
    } catch (const ECodePageError&) {
      return result;
    }
    result.ByBytes = true;
    return result;
  }();
  return characters;
}

// Tables for more characters than this cost more to read than they save.
constexpr size_t kMaxTables = 256;

}  // namespace

TLikePattern::TLikePattern(std::u16string_view pattern, bool hasEscape, char16_t escapeChar,
                           bool caseInsensitive, const TCollator& collator)
    : LCollator(&collator), FCaseInsensitive(caseInsensitive) {
  pattern = UpToZero(pattern);
  FSegments.emplace_back();
  for (size_t p = 0; p < pattern.size(); ++p) {
    char16_t c = pattern[p];
    if (c == u'%') {
      FSegments.emplace_back().Start = FUnits.size();
      FTrailingPercents++;
      continue;
    }
    FTrailingPercents = 0;
    TSegment& segment = FSegments.back();
    const bool any = c == u'_';
    if (!any && hasEscape && c == escapeChar) {
      if (++p == pattern.size()) {
        FNeverMatches = true;
        return;
      }
      c = pattern[p];
    }
    FUnits.push_back(c);
    FAny.push_back(any);
    segment.Length++;
    segment.HasAny = segment.HasAny || any;
  }
  FSegments.resize(FSegments.size() - FTrailingPercents);
  // The collation's equality of characters is an equivalence, which is all that
  // Knuth-Morris-Pratt needs.
  for (TSegment& segment : FSegments) {
    if (segment.HasAny || segment.Length < 2) continue;
    const char16_t* chars = FUnits.data() + segment.Start;
    segment.Fallback.assign(segment.Length, 0);
    for (size_t i = 1, k = 0; i < segment.Length; ++i) {
      while (k > 0 && !SameCharacter(chars[i], chars[k])) k = segment.Fallback[k - 1];
      if (SameCharacter(chars[i], chars[k])) k++;
      segment.Fallback[i] = k;
    }
  }
}

bool TLikePattern::SameCharacter(char16_t a, char16_t b) const {
  return a == b || LCollator->Compare(std::u16string_view(&a, 1), std::u16string_view(&b, 1),
                                      FCaseInsensitive) == 0;
}

void TLikePattern::ReadCharacterTables() {
  if (FTablesRead || FNeverMatches) return;
  FTablesRead = true;
  std::vector<char16_t> distinct;
  for (size_t p = 0; p < FUnits.size(); ++p) {
    if (!FAny[p]) distinct.push_back(FUnits[p]);
  }
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  if (distinct.size() > kMaxTables) return;
  const TAnsiCharacters& ansi = AnsiCharacters();
  FLookUp = true;
  FAnsiByBytes = ansi.ByBytes;
  FTables.resize(distinct.size());
  for (size_t i = 0; i < distinct.size(); ++i) {
    TCharacterTable& table = FTables[i];
    // Text ends at its first zero, so a zero is never compared.
    for (unsigned u = 1; u < 256; ++u) {
      table.Latin[u] = SameCharacter(distinct[i], static_cast<char16_t>(u));
      table.Ansi[u] = FAnsiByBytes && SameCharacter(distinct[i], ansi.Units[u]);
    }
  }
  FTableOf.assign(FUnits.size(), 0);
  for (size_t p = 0; p < FUnits.size(); ++p) {
    if (FAny[p]) continue;
    FTableOf[p] = static_cast<uint16_t>(
        std::lower_bound(distinct.begin(), distinct.end(), FUnits[p]) - distinct.begin());
  }
  if (!FAnsiByBytes) return;
  for (TSegment& segment : FSegments) {
    if (segment.HasAny) continue;
    std::string bytes;
    for (size_t p = segment.Start; p < segment.Start + segment.Length; ++p) {
      const std::array<bool, 256>& equal = FTables[FTableOf[p]].Ansi;
      if (std::count(equal.begin(), equal.end(), true) != 1) break;
      bytes += static_cast<char>(std::find(equal.begin(), equal.end(), true) - equal.begin());
    }
    if (bytes.size() == segment.Length) segment.Bytes = std::move(bytes);
  }
}

// The pattern is cut at each "%" into segments of fixed length (characters and "_"). With
// "%" matching any run, the first segment must sit at the start of the text, the last at its
// end (unless the pattern ends in "%"), and each one between is best placed at its leftmost
// place after the one before: that leaves the most text for the rest. So one pass over the
// text decides, without backtracking and without recursion. A segment without "_" is found
// by Knuth-Morris-Pratt, so text and pattern are each read a bounded number of times; a
// segment with "_" (or of one character) is tried at each place in turn.
//
// The dialect's quirk: two or more "%" at the end of the pattern need at least one character
// left for them, one alone matches the empty rest too.
template <typename TEqual, typename TFindBytes>
bool TLikePattern::Run(size_t size, TEqual equal, TFindBytes findBytes) const {
  if (FNeverMatches) return false;
  const auto matchesAt = [&](const TSegment& segment, size_t at) {
    for (size_t i = 0; i < segment.Length; ++i) {
      const size_t p = segment.Start + i;
      if (!FAny[p] && !equal(p, at + i)) return false;
    }
    return true;
  };
  // The leftmost place >= from where the segment matches and ends at or before `limit`;
  // npos for none.
  const auto find = [&](const TSegment& segment, size_t from, size_t limit) -> size_t {
    const size_t length = segment.Length;
    if (from > limit || length > limit - from) return std::string_view::npos;
    if (length == 0) return from;
    if (size_t at = 0; findBytes(segment, from, limit, at)) return at;
    if (segment.Fallback.empty()) {
      for (size_t at = from; at + length <= limit; ++at) {
        if (matchesAt(segment, at)) return at;
      }
      return std::string_view::npos;
    }
    const size_t start = segment.Start;
    for (size_t at = from, k = 0; at < limit; ++at) {
      while (k > 0 && !equal(start + k, at)) k = segment.Fallback[k - 1];
      if (equal(start + k, at)) k++;
      if (k == length) return at + 1 - length;
    }
    return std::string_view::npos;
  };

  if (FTrailingPercents >= 2 && size == 0) return false;
  const size_t end = FTrailingPercents >= 2 ? size - 1 : size;
  const TSegment& first = FSegments.front();
  if (FSegments.size() == 1) {
    if (FTrailingPercents == 0 ? first.Length != size : first.Length > end) return false;
    return matchesAt(first, 0);
  }
  if (first.Length > end || !matchesAt(first, 0)) return false;
  size_t from = first.Length;
  // Without a "%" at the end the last segment is pinned to the end of the text.
  const TSegment* pinned = FTrailingPercents == 0 ? &FSegments.back() : nullptr;
  size_t limit = end;
  if (pinned != nullptr) {
    if (pinned->Length > size - from) return false;
    limit = size - pinned->Length;
  }
  const size_t middleEnd = FSegments.size() - (pinned != nullptr ? 1 : 0);
  for (size_t i = 1; i < middleEnd; ++i) {
    const size_t at = find(FSegments[i], from, limit);
    if (at == std::string_view::npos) return false;
    from = at + FSegments[i].Length;
  }
  return pinned == nullptr || matchesAt(*pinned, limit);
}

bool TLikePattern::Matches(std::u16string_view text) const {
  text = UpToZero(text);
  const auto noBytes = [](const TSegment&, size_t, size_t, size_t&) { return false; };
  if (!FLookUp) {
    return Run(
        text.size(), [&](size_t p, size_t t) { return SameCharacter(FUnits[p], text[t]); },
        noBytes);
  }
  return Run(
      text.size(),
      [&](size_t p, size_t t) {
        const char16_t unit = text[t];
        return unit <= 0xFF ? FTables[FTableOf[p]].Latin[unit] : SameCharacter(FUnits[p], unit);
      },
      noBytes);
}

bool TLikePattern::MatchesAnsi(std::string_view text) const {
  text = UpToZero(text);
  if (!FLookUp || !FAnsiByBytes) return Matches(AnsiToUnicode(text));
  return Run(
      text.size(),
      [&](size_t p, size_t t) {
        return FTables[FTableOf[p]].Ansi[static_cast<unsigned char>(text[t])];
      },
      [&](const TSegment& segment, size_t from, size_t limit, size_t& at) {
        if (segment.Bytes.empty()) return false;
        at = text.substr(from, limit - from).find(segment.Bytes);
        if (at != std::string_view::npos) at += from;
        return true;
      });
}

}  // namespace vz
