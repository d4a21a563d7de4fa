#include "values/like_pattern.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/code_page.h"
#include "values/like_value_matcher.h"

namespace vz {
namespace {

// The pattern asking the collator for every character, and the same pattern with its
// character tables, on wide text and (where the text has an ANSI form) on 8-bit text.
struct TOutcomes {
  bool General;
  bool Wide;
  std::optional<bool> Ansi;
};

TOutcomes MatchAllWays(std::u16string_view text, std::u16string_view pattern, char16_t escape,
                       bool caseInsensitive) {
  TLikePattern general(pattern, escape != 0, escape, caseInsensitive);
  TLikePattern tables = general;
  tables.ReadCharacterTables();
  TOutcomes outcomes{general.Matches(text), tables.Matches(text), std::nullopt};
  const std::string ansi = UnicodeToAnsi(text);
  if (AnsiToUnicode(ansi) == text) outcomes.Ansi = tables.MatchesAnsi(ansi);
  return outcomes;
}

struct TCase {
  std::u16string Text;
  std::u16string Pattern;
  bool CaseInsensitive;
  bool Matches;
  char16_t Escape = 0;
};

TEST(LikePattern, CharacterTablesAgreeWithTheCollator) {
  const std::u16string memo = std::u16string(70000, u'x') + u"été rent";
  const TCase cases[] = {
      // ASCII words, as found by the byte search.
      {u"Pay the rent", u"%rent%", false, true},
      {u"Pay the rent", u"%Rent%", false, false},
      {u"Pay the rent", u"%Rent%", true, true},
      {u"Pay the rent", u"%rent", false, true},
      {u"Pay the rent", u"%ren", false, false},
      {u"Pay the rent", u"pay%", true, true},
      {u"parent rent", u"%ent%ent", false, true},
      {u"parent rent", u"%ent%ent%", false, true},
      {u"parent rent", u"%ent%ent%%", false, false},
      {u"parent rent", u"%rent_%", false, true},
      {u"rent", u"rent", false, true},
      {u"", u"", false, true},
      {u"", u"%", false, true},
      {u"", u"%%", false, false},
      {u"a", u"", false, false},
      {u"", u"_", false, false},
      // Letters outside ASCII: accents always count, case only when it is not ignored.
      {u"call mom été", u"%été", false, true},
      {u"call mom été", u"%ETE", true, false},
      {u"call mom été", u"%ÉTÉ", true, true},
      {u"call mom été", u"%ÉTÉ", false, false},
      {u"call mom été", u"%e_e", false, false},
      {u"call mom été", u"%é_é", false, true},
      {u"Straße", u"%SSE", true, false},
      // Characters the collator takes as equal though they differ: a letter and its
      // ordinal-indicator or superscript form ignoring case, control characters, which it
      // ignores, and the Kelvin sign, which is the letter K.
      {u"n\u00aa 5", u"na%", true, true},
      {u"n\u00aa 5", u"na%", false, false},
      {u"x\u00b2", u"%x2", true, true},
      {u"a\x01z", u"a\x02z", false, true},
      {u"a\x01z", u"%\x02%", false, true},
      {u"\u212a", u"K", false, true},
      // The escape character.
      {u"50% off", u"%0!%%", false, true, u'!'},
      {u"500 off", u"%0!%%", false, false, u'!'},
      {u"a_b", u"a!_b", false, true, u'!'},
      {u"axb", u"a!_b", false, false, u'!'},
      {u"ab!", u"ab!", false, false, u'!'},
      {u"a!b", u"a!!b", false, true, u'!'},
      // "_" is one UTF-16 unit, also of a character beyond the first plane.
      {u"x\U0001F600", u"x_", false, false},
      {u"x\U0001F600", u"x__", false, true},
      {u"x\U0001F600", u"%\U0001F600", false, true},
      {u"中文", u"_文", false, true},
      {u"中文", u"%文", true, true},
      // Memos longer than a page.
      {memo, u"%rent", false, true},
      {memo, u"%rent%", false, true},
      {memo, u"%rent_", false, false},
      {memo, u"%rend%", false, false},
      {memo, u"_%ÉTÉ%", true, true},
      {memo, u"x%x_t%", false, true},
  };
  for (const TCase& c : cases) {
    const TOutcomes outcomes = MatchAllWays(c.Text, c.Pattern, c.Escape, c.CaseInsensitive);
    const std::string name = Utf16ToUtf8(c.Text.substr(0, 20)) + "' LIKE '" +
                             Utf16ToUtf8(c.Pattern) + (c.CaseInsensitive ? "' ignoring case" : "'");
    EXPECT_EQ(outcomes.General, c.Matches) << "general: '" << name;
    EXPECT_EQ(outcomes.Wide, c.Matches) << "tables, wide text: '" << name;
    if (outcomes.Ansi) EXPECT_EQ(*outcomes.Ansi, c.Matches) << "tables, 8-bit text: '" << name;
  }
}

// Every byte of the code page and every Latin-1 character against single pattern characters,
// among them ones that equal several others.
TEST(LikePattern, TablesAnswerAsTheCollatorForEveryLatinAndAnsiCharacter) {
  const std::u16string characters = u"aAeé2 \t\x01?ßªK€ÿ中";
  for (const bool caseInsensitive : {false, true}) {
    for (const char16_t c : characters) {
      const std::u16string pattern(1, c);
      TLikePattern general(pattern, false, 0, caseInsensitive);
      TLikePattern tables = general;
      tables.ReadCharacterTables();
      for (unsigned unit = 1; unit <= 0xFF; ++unit) {
        const std::u16string text(1, static_cast<char16_t>(unit));
        EXPECT_EQ(tables.Matches(text), general.Matches(text))
            << "U+" << std::hex << unit << " against U+" << static_cast<unsigned>(c);
        const std::string byte(1, static_cast<char>(unit));
        EXPECT_EQ(tables.MatchesAnsi(byte), general.Matches(AnsiToUnicode(byte)))
            << "byte " << std::hex << unit << " against U+" << static_cast<unsigned>(c);
      }
    }
  }
}

TEST(LikePattern, TablesAgreeWithTheGeneralPathOnRandomPatterns) {
  std::mt19937 random(29);
  const std::u16string alphabet = u"aAeEéÉrª \x01%_!";
  const auto make = [&](size_t maxLength) {
    std::u16string text(random() % (maxLength + 1), u' ');
    for (char16_t& c : text) c = alphabet[random() % alphabet.size()];
    return text;
  };
  for (int i = 0; i < 1500; ++i) {
    const std::u16string text = make(9);
    const std::u16string pattern = make(6);
    const char16_t escape = i % 3 == 0 ? u'!' : 0;
    const bool caseInsensitive = i % 2 == 0;
    const TOutcomes outcomes = MatchAllWays(text, pattern, escape, caseInsensitive);
    const std::string name = Utf16ToUtf8(text) + "' LIKE '" + Utf16ToUtf8(pattern) + "'";
    EXPECT_EQ(outcomes.Wide, outcomes.General) << "'" << name;
    ASSERT_TRUE(outcomes.Ansi.has_value());
    EXPECT_EQ(*outcomes.Ansi, outcomes.General) << "8-bit '" << name;
  }
}

TVZVariant Text(const std::u16string& text, TVZBaseFieldType type) {
  TVZVariant value;
  value.SetAsWideString(text);
  value.Cast(type);
  return value;
}

// The operator keeps the pattern it read while the pattern stays the same; a pattern that
// changes from row to row (another column) must be read anew each time.
TEST(LikeValueMatcher, ReadsThePatternAgainWhenItChanges) {
  using enum TVZBaseFieldType;
  TLikeValueMatcher matcher;
  const TVZVariant rent = Text(u"Pay the rent", bftVarchar);
  const TVZVariant wide = Text(u"中 rent", bftWideVarchar);
  const TVZVariant number = Text(u"150", bftSignedInt32);
  const TVZVariant null(bftVarchar);
  const TVZVariant anyRent = Text(u"%rent", bftVarchar), wideRent = Text(u"%rent", bftWideVarchar);
  const TVZVariant pay = Text(u"PAY%", bftVarchar), fifty = Text(u"%50", bftVarchar);
  const TVZVariant empty = Text(u"%", bftVarchar);
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(matcher.Matches(rent, anyRent, false, 0, false));
    EXPECT_TRUE(matcher.Matches(wide, anyRent, false, 0, false));
    EXPECT_TRUE(matcher.Matches(wide, wideRent, false, 0, false));
    EXPECT_FALSE(matcher.Matches(rent, pay, false, 0, false));
    EXPECT_TRUE(matcher.Matches(rent, pay, false, 0, true));
    EXPECT_FALSE(matcher.Matches(rent, fifty, false, 0, false));
    EXPECT_TRUE(matcher.Matches(number, fifty, false, 0, false));
    EXPECT_TRUE(matcher.Matches(null, empty, false, 0, false));
    EXPECT_FALSE(matcher.Matches(null, anyRent, false, 0, false));
  }
  // The same pattern with and without an escape character.
  const TVZVariant fiftyPercent = Text(u"50%", bftVarchar), escaped = Text(u"%0!%", bftVarchar);
  EXPECT_FALSE(matcher.Matches(fiftyPercent, escaped, false, 0, false));
  EXPECT_TRUE(matcher.Matches(fiftyPercent, escaped, true, u'!', false));
  EXPECT_TRUE(matcher.Matches(fiftyPercent, escaped, true, u'!', false));
  EXPECT_FALSE(matcher.Matches(fiftyPercent, escaped, true, u'#', false));
}

}  // namespace
}  // namespace vz
