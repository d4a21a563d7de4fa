#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <string>

namespace vz {
namespace {

TEST(CodePage, RoundTripsThroughEachFamily) {
  struct Case {
    int codePage;
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {1252, u"Caf\u00e9 \u20ac", "Caf\xE9 \x80"},
      {1250, u"\u0141\u00f3d\u017a",
       "\xA3\xF3"
       "d\x9F"},
      {1251, u"\u041c\u0438\u0440", "\xCC\xE8\xF0"},
      {28591, u"\u00e9", "\xE9"},
      {28595, u"\u0416", "\xB6"},
      {65001, u"\u00f0\u20ac", "\xC3\xB0\xE2\x82\xAC"},
      {1200, u"A\u20ac", std::string("A\0\xAC\x20", 4)},
      {932, u"\u65e5\u672c", "\x93\xFA\x96\x7B"},
      {51932, u"\u65e5", "\xC6\xFC"},
      {50220, u"\u65e5", "\x1B$BF|\x1B(B"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeCodePage(c.text, c.codePage), c.bytes) << c.codePage;
    EXPECT_EQ(DecodeCodePage(c.bytes, c.codePage), c.text) << c.codePage;
  }
}

TEST(CodePage, UnrepresentableCharactersBecomeQuestionMarks) {
  EXPECT_EQ(EncodeCodePage(u"a\u65e5b\U0001F600c", 1252), "a?b?c");
  EXPECT_EQ(EncodeCodePage(u"\u0416", 28591), "?");
}

TEST(CodePage, UnknownCodePagesAreRefused) {
  EXPECT_FALSE(IsKnownCodePage(437));
  EXPECT_THROW(EncodeCodePage(u"x", 437), ECodePageError);
  EXPECT_THROW(DecodeCodePage("x", 12345), ECodePageError);
}

TEST(CodePage, SingleByteCodePages) {
  EXPECT_TRUE(IsSingleByteCodePage(1252));
  EXPECT_TRUE(IsSingleByteCodePage(28599));
  EXPECT_FALSE(IsSingleByteCodePage(65001));
  EXPECT_FALSE(IsSingleByteCodePage(1200));
  EXPECT_FALSE(IsSingleByteCodePage(932));
}

TEST(CodePage, Utf8AndUtf16) {
  EXPECT_EQ(Utf8ToUtf16("plain"), u"plain");
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(Utf16ToUtf8(u"\u00e9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf16ToUtf8(u""), "");
}

TEST(CodePage, Utf8EncodingAgreesWithTheDecoderAndSubstitutesLoneSurrogates) {
  struct Case {
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {u"\u007f\u0080\u07ff\u0800\uffff", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {u"\U0001F600\U0010FFFF", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
      {std::u16string{u'a', char16_t(0xD800), u'b', char16_t(0xDC00)}, "a?b?"},
      {std::u16string{u'x', char16_t(0xD83D)}, "x?"},
      {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "??"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeCodePage(c.text, kCodePageUtf8), c.bytes);

  std::u16string everyCharacter;
  for (char32_t c = 1; c <= 0xFFFF; ++c) {
    if (c < 0xD800 || c > 0xDFFF) everyCharacter.push_back(static_cast<char16_t>(c));
  }
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(everyCharacter)), everyCharacter);
}

}  // namespace
}  // namespace vz
