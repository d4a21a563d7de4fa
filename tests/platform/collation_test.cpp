#include "platform/collation.h"

#include <gtest/gtest.h>

#include <random>

namespace vz {
namespace {

int Sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

// Short strings over a small alphabet, so that ties, prefixes and case pairs are common.
std::u16string RandomText(std::mt19937& random) {
  static constexpr std::u16string_view kAlphabet = u"aAbBcChHlLsSzZ -'.,0129_~";
  std::uniform_int_distribution<size_t> length(0, 6), pick(0, kAlphabet.size() - 1);
  std::u16string text(length(random), u' ');
  for (char16_t& c : text) c = kAlphabet[pick(random)];
  return text;
}

TEST(Collation, AsciiFastPathOrdersAsTheCollator) {
  for (const char* locale : {"", "en_US", "de_DE", "da_DK", "cs_CZ", "sv_SE", "fr_CA", "hu_HU", "ja"}) {
    const TCollator& collator = TCollator::ForLocale(locale);
    std::mt19937 random(42);
    for (int i = 0; i < 20000; ++i) {
      const std::u16string left = RandomText(random), right = RandomText(random);
      for (bool caseInsensitive : {false, true}) {
        ASSERT_EQ(collator.Compare(left, right, caseInsensitive),
                  Sign(collator.CompareWithIcu(left, right, caseInsensitive)))
            << locale << " '" << std::string(left.begin(), left.end()) << "' vs '"
            << std::string(right.begin(), right.end()) << "' caseInsensitive=" << caseInsensitive;
      }
    }
  }
  EXPECT_TRUE(TCollator::ForLocale("").HasAsciiFastPath());
  EXPECT_TRUE(TCollator::ForLocale("en_US").HasAsciiFastPath());
  EXPECT_FALSE(TCollator::ForLocale("cs_CZ").HasAsciiFastPath()) << "ch is one letter in Czech";
}

TEST(Collation, StringSortRules) {
  const TCollator& root = TCollator::ForLocale("");
  EXPECT_LT(root.Compare(u"co-op", u"coop", false), 0) << "hyphens are not ignored";
  EXPECT_LT(root.Compare(u"a b", u"ab", false), 0) << "blanks are not ignored";
  EXPECT_LT(root.Compare(u"it's", u"its", false), 0) << "apostrophes are not ignored";
  EXPECT_LT(root.Compare(u"abc", u"ABC", false), 0);
  EXPECT_EQ(root.Compare(u"abc", u"ABC", true), 0);
  EXPECT_LT(root.Compare(u"ABC", u"abd", false), 0);
  EXPECT_LT(root.Compare(u"a", u"\u00e4", false), 0);
  EXPECT_LT(root.Compare(u"\u00e4", u"b", false), 0);
  EXPECT_NE(root.Compare(u"\u00e4", u"a", true), 0) << "accents are not case";
  // Control characters are ignorable: the fast path must hand them to ICU.
  EXPECT_EQ(root.Compare(u"ab\u0001", u"ab", false), 0);
  EXPECT_EQ(root.Compare(u"a\u0001b", u"ab", true), 0);
  // Swedish sorts ä after z; German does not.
  EXPECT_GT(TCollator::ForLocale("sv_SE").Compare(u"\u00e4", u"z", false), 0);
  EXPECT_LT(TCollator::ForLocale("de_DE").Compare(u"\u00e4", u"z", false), 0);
}

TEST(Collation, AnsiTextDecodesTheCodePage) {
  const TCollator& root = TCollator::ForLocale("");
  EXPECT_EQ(root.CompareAnsi("caf\xe9", "CAF\xc9", true), 0);
  EXPECT_LT(root.CompareAnsi("cafe", "caf\xe9", false), 0);
  EXPECT_LT(root.CompareAnsi("caf\xe9", "cafz", false), 0);
  EXPECT_EQ(Sign(root.CompareAnsi("\x80", "\xa3", false)), Sign(root.Compare(u"\u20ac", u"\u00a3", false)));
  const std::string longText(1000, '\xe9');
  EXPECT_LT(root.CompareAnsi(longText, longText + "a", false), 0);
}

}  // namespace
}  // namespace vz
