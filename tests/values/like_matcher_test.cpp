/*
 * Tests MatchLikePattern on 8-bit and UTF-16 text: the wildcards, the escape character,
 * locale-aware case folding, truncation at the first zero, and time bounds on long inputs. Two
 * small helpers pass the escape flag as "escape != 0", so every test can pass a single character.
 * A slow backtracking matcher spells out the dialect, and the real matcher must agree with it on
 * 20000 random pairs. In this dialect "%%" needs at least one character, so it fails on "" but
 * matches "a".
 */
#include "values/like_matcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>

namespace vz {
namespace {

struct Case {
  const char* text;
  const char* pattern;
  bool matches;
};

// Passing 0 as the escape turns escaping off entirely instead of making the zero character
// special.
bool Like(std::string_view text, std::string_view pattern, bool caseInsensitive = false,
          char escape = 0) {
  return MatchLikePattern(text, pattern, escape != 0, caseInsensitive, escape);
}

bool WideLike(std::u16string_view text, std::u16string_view pattern, bool caseInsensitive = false,
              char16_t escape = 0) {
  return MatchLikePattern(text, pattern, escape != 0, caseInsensitive, escape);
}

// Each row runs twice, once as 8-bit text and once widened to UTF-16, and both must agree with the
// same expected result.
TEST(MatchLikePattern, Wildcards) {
  const Case cases[] = {
      {"abc", "abc", true}, {"abc", "abc%", true},   {"abc", "%c", true},   {"abc", "a_c", true},
      {"", "%", true},      {"abc", "abc%%", false}, {"", "%%", false},     {"a", "%%", true},
      {"abc", "ab", false}, {"ab", "abc", false},    {"abc", "%b%", true},  {"abc", "%d%", false},
      {"abc", "___", true}, {"abc", "____", false},  {"", "", true},        {"a", "", false},
      {"", "_", false},     {"abc", "a%c", true},    {"ac", "a%c", true},   {"abcbc", "%bc", true},
      {"x-y", "x_y", true}, {"abc", "%", true},      {"abc", "ABC", false}, {"a%c", "a%c", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Like(c.text, c.pattern), c.matches)
        << "'" << c.text << "' LIKE '" << c.pattern << "'";
    // Each byte is widened to one char16_t unit, which keeps the text unchanged because every case
    // here is plain ASCII.
    std::u16string text(c.text, c.text + std::strlen(c.text)),
        pattern(c.pattern, c.pattern + std::strlen(c.pattern));
    EXPECT_EQ(WideLike(text, pattern), c.matches)
        << "wide '" << c.text << "' LIKE '" << c.pattern << "'";
  }
}

// An escaped "%" or "_" matches only itself, and a doubled escape matches one escape character.
TEST(MatchLikePattern, EscapeTakesTheNextCharacterLiterally) {
  EXPECT_TRUE(Like("50%", "50!%", false, '!'));
  EXPECT_FALSE(Like("500", "50!%", false, '!'));
  EXPECT_TRUE(Like("a_b", "a!_b", false, '!'));
  EXPECT_FALSE(Like("axb", "a!_b", false, '!'));
  EXPECT_TRUE(Like("a!b", "a!!b", false, '!'));
  EXPECT_FALSE(Like("a", "a!", false, '!')) << "a trailing escape matches nothing";
  EXPECT_TRUE(Like("50%", "%!%", false, '!'));
  EXPECT_TRUE(Like("a!b", "a!b", false, 0)) << "without the flag the character is ordinary";
  EXPECT_TRUE(WideLike(u"100%", u"100\\%", false, u'\\'));
}

// Ignoring case folds letters, including accented ones in both widths, but never removes accents.
TEST(MatchLikePattern, CharactersCompareInTheLocale) {
  EXPECT_TRUE(Like("ABC", "abc", true));
  EXPECT_TRUE(Like("Quillet.db", "q%.DB", true));
  EXPECT_FALSE(Like("\xe9t\xe9", "ete", true)) << "accents matter even without case";
  EXPECT_TRUE(Like("\xc9T\xc9", "\xe9t\xe9", true));
  EXPECT_TRUE(WideLike(u"\u00c9T\u00c9", u"\u00e9_\u00e9", true));
  EXPECT_FALSE(WideLike(u"\u00c9T\u00c9", u"\u00e9_\u00e9", false));
}

// A zero ends both the text and the pattern: "abc\0def" is read as "abc", and "a%\0zzz" is read as
// "a%".
TEST(MatchLikePattern, StopsAtTheFirstZero) {
  EXPECT_TRUE(Like(std::string_view("abc\0def", 7), "abc"));
  EXPECT_TRUE(Like("abc", std::string_view("a%\0zzz", 6)));
}

// A chain of seven "%" over 3000 characters must neither fail nor succeed by trying every split,
// which would take far beyond the 20-second bound.
TEST(MatchLikePattern, ManyPercentSignsStayFast) {
  const std::string text(3000, 'a');
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Like(text, "%a%a%a%a%a%a%a%b"));
  EXPECT_TRUE(Like(text + "b", "%a%a%a%a%a%a%a%b"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// The dialect's rules spelled out by backtracking (exponential, for short strings only).
bool ReferenceLike(std::string_view text, std::string_view pattern, char escape) {
  // Only a pattern that is exactly "%" may match empty text. This is why "abc%" matches "abc"
  // while "%%" does not match "".
  if (pattern == "%") return true;
  if (text.empty()) return pattern.empty();
  if (pattern.empty()) return false;
  // Skips stop before text.size(), so a "%" followed by more pattern always leaves at least one
  // character for the rest.
  if (pattern[0] == '%') {
    for (size_t skip = 0; skip < text.size(); ++skip) {
      if (ReferenceLike(text.substr(skip), pattern.substr(1), escape)) return true;
    }
    return false;
  }
  size_t used = 1;
  char wanted = pattern[0];
  // "_" is never read as the escape, even when it is the escape character, so it stays a wildcard.
  if (wanted != '_' && escape != 0 && wanted == escape) {
    // An escape as the last pattern character matches nothing.
    if (pattern.size() < 2) return false;
    wanted = pattern[1];
    used = 2;
  }
  // The wildcard test looks at pattern[0], not at wanted, so an escaped "_" must match literally.
  return (pattern[0] == '_' || wanted == text[0]) &&
         ReferenceLike(text.substr(1), pattern.substr(used), escape);
}

TEST(MatchLikePattern, AgreesWithBacktrackingOnRandomPatterns) {
  // A fixed seed makes every failing pair repeatable.
  std::mt19937 random(24);
  const auto make = [&random](const char* alphabet, size_t maxLength) {
    std::string text(random() % (maxLength + 1), ' ');
    for (char& c : text) c = alphabet[random() % std::strlen(alphabet)];
    return text;
  };
  for (int i = 0; i < 20000; ++i) {
    const std::string text = make("ab", 7);
    const std::string pattern = make("ab%_!", 6);
    // Odd iterations make "!" the escape character. Even ones leave it an ordinary letter of the
    // alphabet.
    const char escape = i % 2 ? '!' : 0;
    EXPECT_EQ(Like(text, pattern, false, escape), ReferenceLike(text, pattern, escape))
        << "'" << text << "' LIKE '" << pattern << "' escape " << (escape ? "!" : "none");
  }
}

TEST(MatchLikePattern, MegabyteTextAndPatternTakeLinearTime) {
  // Both failed before: the first overflowed the stack by recursing per "%", the second
  // compared every place of the text with every place of the pattern.
  const std::string text(500000, 'a');
  std::string percents;
  for (int i = 0; i < 250000; ++i) percents += "%a";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(Like(text, percents));
  EXPECT_FALSE(Like(text, "%" + std::string(250000, 'a') + "b%"));
  EXPECT_TRUE(Like(text + "b", "%" + std::string(250000, 'a') + "b"));
  // Each block of 250000 "_" consumes exactly that many characters. This leaves the middle "%"
  // with nothing in between to match, yet the pattern must still match, and it must do so in
  // linear time.
  EXPECT_TRUE(Like(text, std::string(250000, '_') + "%" + std::string(250000, '_')));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace vz
