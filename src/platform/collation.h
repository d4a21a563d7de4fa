// Locale-aware string comparison for value, key and LIKE comparisons, served by ICU
// collators: tertiary strength when case matters, secondary when it is ignored, and
// punctuation and blanks always significant (alternate handling non-ignorable).
//
// A collator is built once per locale and kept for the process; comparing is const and
// safe from several threads. Two fast paths use weights read from the collator itself,
// so they order exactly as it does: strings that first differ in two Latin-1 (or ANSI)
// characters of different primary weight are decided by those two; strings of printable
// ASCII only are compared whole. Characters that take part in a contraction of the
// locale never decide alone, and the ASCII path is off where ASCII is contracted or
// expanded.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct UCollator;

namespace vz {

class TCollator {
 public:
  // The collation locale of the environment (LC_ALL, then LC_COLLATE, then LANG); the
  // root collation for C and POSIX.
  static const TCollator& UserDefault();
  // The collator of an ICU locale id ("" is the root collation).
  static const TCollator& ForLocale(const std::string& localeId);

  explicit TCollator(const std::string& localeId);
  ~TCollator();
  TCollator(const TCollator&) = delete;
  TCollator& operator=(const TCollator&) = delete;

  const std::string& GetLocaleId() const { return FLocaleId; }
  bool HasAsciiFastPath() const { return FAsciiFastPath; }

  // Negative, zero or positive as `left` sorts before, with or after `right`. Text ends
  // at its first zero character or at the end of its view, whichever comes first.
  int Compare(std::u16string_view left, std::u16string_view right, bool caseInsensitive) const;
  // The same for 8-bit text in the system ANSI code page.
  int CompareAnsi(std::string_view left, std::string_view right, bool caseInsensitive) const;
  // The same for UTF-16LE text in byte buffers of any alignment, of at most `leftUnits`
  // and `rightUnits` code units.
  int CompareUtf16LE(const uint8_t* left, size_t leftUnits, const uint8_t* right, size_t rightUnits,
                     bool caseInsensitive) const;
  // Whether the texts are equal at primary strength, where only the letters themselves
  // count, not their case or accents ("Abc" and "abç" are).
  bool EqualAtPrimary(std::u16string_view left, std::u16string_view right) const;
  bool EqualAtPrimaryAnsi(std::string_view left, std::string_view right) const;
  bool EqualAtPrimaryUtf16LE(const uint8_t* left, size_t leftUnits, const uint8_t* right,
                             size_t rightUnits) const;
  // ICU alone, without the fast path (for tests and benchmarks that check the fast path).
  int CompareWithIcu(std::u16string_view left, std::u16string_view right,
                     bool caseInsensitive) const;

 private:
  static constexpr int kNotFast = 2;
  static constexpr int kNeedsIcu = 3;  // not even the ASCII path can decide

  // kNotFast when either string holds a character outside the fast path. `TUnits` is
  // anything indexable that yields code units; a zero unit or the bound ends the text.
  template <typename TUnits>
  int CompareAscii(TUnits left, size_t leftBound, TUnits right, size_t rightBound,
                   bool caseInsensitive) const;
  // The order when the first differing characters decide by their primary weights
  // (ranks from `ranks`), 0 for identical texts; else kNeedsIcu when the texts are not
  // printable ASCII up to there, kNotFast otherwise. `index(unit)` maps a unit into the
  // 256-entry tables, or to 256 for units beyond them.
  template <typename TUnits, typename TIndex>
  int CompareFirstDifference(TUnits left, size_t leftBound, TUnits right, size_t rightBound,
                             TIndex index, const std::array<uint16_t, 256>& ranks) const;
  // Both fast paths in turn: the order, or kNotFast when ICU must decide.
  template <typename TUnits, typename TIndex>
  int CompareFast(TUnits left, size_t leftBound, TUnits right, size_t rightBound, TIndex index,
                  const std::array<uint16_t, 256>& ranks, bool caseInsensitive) const;
  // The contractions of the locale; nothing when ICU cannot tell.
  using TContractions = std::optional<std::vector<std::u16string>>;
  void BuildAsciiWeights(const TContractions& contractions);
  void BuildPrimaryRanks(const TContractions& contractions);

  std::string FLocaleId;
  UCollator* FCaseSensitive = nullptr;
  UCollator* FCaseInsensitive = nullptr;
  UCollator* FPrimaryOnly = nullptr;
  bool FAsciiFastPath = false;
  // Primary and tertiary weights of the printable ASCII characters (0x20..0x7E).
  std::array<uint32_t, 128> FPrimary{};
  std::array<uint8_t, 128> FTertiary{};
  // Ranks of the one primary weight of characters U+0000..U+00FF and of the ANSI code
  // page's bytes; 0 where a character cannot decide alone (ignorable, several primary
  // weights, part of a contraction of the locale).
  std::array<uint16_t, 256> FLatinRank{};
  std::array<uint16_t, 256> FAnsiRank{};
};

}  // namespace vz
