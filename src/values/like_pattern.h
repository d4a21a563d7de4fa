// A LIKE pattern read once and matched against many texts, with the rules of
// like_matcher.h.
//
// Characters compare as the collator compares one character with another. Asking it for
// every character of every text is what made LIKE slow, so a pattern that is used more than
// once reads its character tables: for each of its characters, which Latin-1 characters and
// which bytes of the ANSI code page the collator takes as equal to it, asked once. Text is
// then matched by looking characters up; 8-bit text is matched on its bytes without a
// conversion; a stretch of the pattern whose characters each equal exactly one byte is
// searched for as that byte string. What the tables do not cover (wide characters beyond
// Latin-1, a code page whose bytes are not one character each) still asks the collator.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/collation.h"

namespace vz {

class TLikePattern {
 public:
  TLikePattern(std::u16string_view pattern, bool hasEscape, char16_t escapeChar,
               bool caseInsensitive, const TCollator& collator = TCollator::UserDefault());

  // Reads the character tables (a few hundred comparisons a pattern character).
  void ReadCharacterTables();
  bool HasCharacterTables() const { return FTablesRead; }

  bool Matches(std::u16string_view text) const;
  // 8-bit text in the ANSI code page.
  bool MatchesAnsi(std::string_view text) const;

 private:
  // A stretch of FUnits and FAny between two "%".
  struct TSegment {
    size_t Start = 0;
    size_t Length = 0;
    bool HasAny = false;
    // Knuth-Morris-Pratt fallback of a segment without "_" of two or more characters:
    // Fallback[i] is the longest proper border of the segment's first i + 1 characters.
    std::vector<size_t> Fallback;
    // With the tables read: the bytes this segment matches when each of its characters
    // equals exactly one byte of the code page (else empty).
    std::string Bytes;
  };
  // Which characters equal one pattern character.
  struct TCharacterTable {
    std::array<bool, 256> Latin{};  // UTF-16 units U+0000..U+00FF
    std::array<bool, 256> Ansi{};   // bytes of the ANSI code page
  };

  bool SameCharacter(char16_t a, char16_t b) const;
  // Whether the pattern matches a text of `size` characters; `equal(p, t)` compares
  // pattern position p with text position t, `findBytes(segment, from, limit, at)` finds
  // a segment with Bytes, answering false when it cannot.
  template <typename TEqual, typename TFindBytes>
  bool Run(size_t size, TEqual equal, TFindBytes findBytes) const;

  const TCollator* LCollator;
  bool FCaseInsensitive;
  // A pattern that ends in its escape character matches nothing.
  bool FNeverMatches = false;
  std::vector<TSegment> FSegments;
  // Two or more "%" at the end need at least one character left for them.
  size_t FTrailingPercents = 0;
  // The pattern's characters without "%" and escapes, and where "_" stands.
  std::vector<char16_t> FUnits;
  std::vector<bool> FAny;
  bool FTablesRead = false;
  bool FLookUp = false;       // the tables were read and cover every pattern character
  bool FAnsiByBytes = false;  // and the code page has one character a byte
  std::vector<TCharacterTable> FTables;
  std::vector<uint16_t> FTableOf;  // the table of each position of FUnits ("_" has none)
};

}  // namespace vz
