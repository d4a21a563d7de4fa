/*
 * Checks that TCollator's shortcut comparisons give the same order as its own ICU comparison for
 * each listed locale. The inputs are random short strings in UTF-16 and in 8-bit text decoded with
 * the ANSI code page, which the test environment pins to 1252. Fixed sort rules, primary-strength
 * equality in three text forms and decoding of 8-bit text are checked against known answers. Fixed
 * seeds make every failing pair repeat from run to run.
 */
#include "platform/collation.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/code_page.h"

namespace vz {
namespace {

// Compare is expected to return exactly -1, 0 or 1, while the ICU result may be any sign-carrying
// value, so only its sign is compared.
int Sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

// Short strings over a small alphabet, so that ties, prefixes and case pairs are common.
template <typename TText>
TText RandomText(std::mt19937& random,
                 std::basic_string_view<typename TText::value_type> alphabet) {
  // uniform_int_distribution includes both bounds, so lengths run from 0 to 6, and the empty
  // string is among the inputs.
  std::uniform_int_distribution<size_t> length(0, 6), pick(0, alphabet.size() - 1);
  TText text(length(random), ' ');
  for (auto& c : text) c = alphabet[pick(random)];
  return text;
}

constexpr std::u16string_view kAsciiAlphabet = u"aAbBcChHlLsSzZ -'.,0129_~";
// Accents, letters that some locales sort apart or contract (aa, ch, l·l, cs, ll), an
// expansion (ß), ignorables (soft hyphen, U+0001), a combining accent and letters beyond
// Latin-1.
constexpr std::u16string_view kLatinAlphabet =
    u"aAcChHlLsSzZeE "
    u"-'\u00b7\u00e1\u00c1\u00e4\u00c4\u00e5\u00e9\u00c9\u00f6\u00d6\u00f8\u00df\u00e6\u00e7"
    u"\u00f1\u00ad\x01\u0301\u0142\u0161\u20ac";
// The same kinds of characters as windows-1252 bytes.
constexpr std::string_view kAnsiAlphabet =
    "aAcChHlLsSzZeE -'\xb7\xe1\xc1\xe4\xc4\xe5\xe9\xc9\xf6\xd6\xf8\xdf\xe6"
    "\xe7\xf1\xad\x01\x80\x8a\x9a\x9c\x8c";
const char* const kLocales[] = {"",      "en_US", "de_DE", "da_DK", "cs_CZ", "sv_SE", "fr_CA",
                                "hu_HU", "ca_ES", "es_ES", "lt_LT", "pl_PL", "ja"};

std::string Printable(std::u16string_view text) {
  std::string out;
  for (char16_t c : text)
    out += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : "\\u" + std::to_string(c);
  return out;
}

TEST(Collation, FastPathsOrderAsTheCollator) {
  for (const char* locale : kLocales) {
    const TCollator& collator = TCollator::ForLocale(locale);
    // The seed is reset for each locale, so every locale compares the same sequence of pairs.
    std::mt19937 random(42);
    for (int i = 0; i < 20000; ++i) {
      const auto alphabet = i % 2 == 0 ? kAsciiAlphabet : kLatinAlphabet;
      const auto left = RandomText<std::u16string>(random, alphabet);
      // Every seventh pair makes the right text the left one plus more, so prefix comparisons are
      // tested; even-numbered pairs use the ASCII alphabet and odd ones the wider one.
      const auto right = i % 7 == 0 ? left + RandomText<std::u16string>(random, alphabet)
                                    : RandomText<std::u16string>(random, alphabet);
      for (bool caseInsensitive : {false, true}) {
        ASSERT_EQ(collator.Compare(left, right, caseInsensitive),
                  Sign(collator.CompareWithIcu(left, right, caseInsensitive)))
            << locale << " '" << Printable(left) << "' vs '" << Printable(right)
            << "' caseInsensitive=" << caseInsensitive;
      }
    }
  }
  EXPECT_TRUE(TCollator::ForLocale("").HasAsciiFastPath());
  EXPECT_TRUE(TCollator::ForLocale("en_US").HasAsciiFastPath());
  // Only locales whose order of plain ASCII text differs from the root order are expected to lack
  // the ASCII shortcut.
  EXPECT_FALSE(TCollator::ForLocale("cs_CZ").HasAsciiFastPath()) << "ch is one letter in Czech";
}

TEST(Collation, AnsiFastPathsOrderAsTheCollator) {
  for (const char* locale : kLocales) {
    const TCollator& collator = TCollator::ForLocale(locale);
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
      const auto left = RandomText<std::string>(random, kAnsiAlphabet);
      const auto right = RandomText<std::string>(random, kAnsiAlphabet);
      // The 8-bit text is decoded to UTF-16, so the ICU comparison sees the same characters that
      // CompareAnsi sees.
      const std::u16string wideLeft = AnsiToUnicode(left), wideRight = AnsiToUnicode(right);
      for (bool caseInsensitive : {false, true}) {
        ASSERT_EQ(collator.CompareAnsi(left, right, caseInsensitive),
                  Sign(collator.CompareWithIcu(wideLeft, wideRight, caseInsensitive)))
            << locale << " '" << Printable(wideLeft) << "' vs '" << Printable(wideRight)
            << "' caseInsensitive=" << caseInsensitive;
      }
    }
  }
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
  // Case-insensitive comparison still tells accents apart; only case differences are ignored.
  EXPECT_NE(root.Compare(u"\u00e4", u"a", true), 0) << "accents are not case";
  // Control characters are ignorable: the fast path must hand them to ICU.
  EXPECT_EQ(root.Compare(u"ab\u0001", u"ab", false), 0);
  EXPECT_EQ(root.Compare(u"a\u0001b", u"ab", true), 0);
  // Swedish sorts ä after z; German does not.
  EXPECT_GT(TCollator::ForLocale("sv_SE").Compare(u"\u00e4", u"z", false), 0);
  // The same pair orders differently depending on the locale, so the locale's rules are really
  // applied.
  EXPECT_LT(TCollator::ForLocale("de_DE").Compare(u"\u00e4", u"z", false), 0);
}

// Index keys keep a prefix of long strings: prefixes that differ only in case or accents
// must be told from ones whose letters differ.
TEST(Collation, EqualAtPrimaryIgnoresCaseAndAccentsOnly) {
  const TCollator& root = TCollator::ForLocale("");
  const struct {
    std::u16string_view Left, Right;
    bool Equal;
  } cases[] = {
      {u"Abbb", u"abbb", true},   {u"caf\u00e9", u"CAFE", true}, {u"abc", u"abd", false},
      {u"ab", u"abc", false},     {u"a b", u"ab", false},        {u"", u"", true},
      {u"ab\u0001", u"AB", true}, {u"abc", u"ab c", false},      {u"stra\u00dfe", u"STRASSE", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(root.EqualAtPrimary(c.Left, c.Right), c.Equal)
        << Printable(c.Left) << " vs " << Printable(c.Right);
  }
  // The forms of 8-bit and UTF-16LE text answer as the UTF-16 one.
  std::mt19937 random(11);
  for (int i = 0; i < 5000; ++i) {
    const auto left = RandomText<std::string>(random, kAnsiAlphabet);
    const auto right = RandomText<std::string>(random, kAnsiAlphabet);
    const std::u16string wideLeft = AnsiToUnicode(left), wideRight = AnsiToUnicode(right);
    std::vector<uint8_t> bytesLeft, bytesRight;
    // Low byte first, for the UTF-16LE form.
    for (char16_t c : wideLeft)
      bytesLeft.insert(bytesLeft.end(), {uint8_t(c & 0xFF), uint8_t(c >> 8)});
    for (char16_t c : wideRight)
      bytesRight.insert(bytesRight.end(), {uint8_t(c & 0xFF), uint8_t(c >> 8)});
    const bool equal = root.EqualAtPrimary(wideLeft, wideRight);
    // The 8-bit form and the UTF-16LE form must answer exactly as the UTF-16 form does for the
    // same decoded text.
    ASSERT_EQ(root.EqualAtPrimaryAnsi(left, right), equal)
        << Printable(wideLeft) << " vs " << Printable(wideRight);
    ASSERT_EQ(root.EqualAtPrimaryUtf16LE(bytesLeft.data(), wideLeft.size(), bytesRight.data(),
                                         wideRight.size()),
              equal);
    // Texts the collator finds equal are equal at primary strength too.
    if (root.Compare(wideLeft, wideRight, false) == 0) ASSERT_TRUE(equal);
  }
}

TEST(Collation, AnsiTextDecodesTheCodePage) {
  const TCollator& root = TCollator::ForLocale("");
  EXPECT_EQ(root.CompareAnsi("caf\xe9", "CAF\xc9", true), 0);
  EXPECT_LT(root.CompareAnsi("cafe", "caf\xe9", false), 0);
  EXPECT_LT(root.CompareAnsi("caf\xe9", "cafz", false), 0);
  // Bytes 0x80 and 0xA3 must order as the characters they decode to, not as their byte values.
  EXPECT_EQ(Sign(root.CompareAnsi("\x80", "\xa3", false)),
            Sign(root.Compare(u"\u20ac", u"\u00a3", false)));
  const std::string longText(1000, '\xe9');
  // Even a 1000-character text must sort before itself with one more letter appended.
  EXPECT_LT(root.CompareAnsi(longText, longText + "a", false), 0);
}

}  // namespace
}  // namespace vz
