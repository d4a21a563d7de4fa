/*
 * Checks conversion between UTF-16 text and code pages named by their numbers. It covers round
 * trips through several single- and multi-byte families, '?' for characters a code page cannot
 * hold, and refusal of unknown numbers. Every single-byte code page is checked byte by byte and
 * character by character against the ICU converter of the same name, and the UTF-8 paths are
 * checked at each encoding length and with lone surrogates.
 */
#include "platform/code_page.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <memory>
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
    // Each case is checked in both directions, so the bytes must also decode back to exactly the
    // same text.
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
  // Both directions throw for unknown numbers instead of falling back to some default.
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

// Single-byte code pages convert through tables of their own; every byte and every BMP
// character must still come out as the ICU converter itself gives it.
TEST(CodePage, SingleByteConversionsAgreeWithTheConverterOnEveryCharacter) {
  const std::pair<int, const char*> codePages[] = {
      {1250, "windows-1250"}, {1251, "windows-1251"}, {1252, "windows-1252"},
      {1253, "windows-1253"}, {1254, "windows-1254"}, {1255, "windows-1255"},
      {1256, "windows-1256"}, {1257, "windows-1257"}, {1258, "windows-1258"},
      {28591, "ISO-8859-1"},  {28592, "ISO-8859-2"},  {28595, "ISO-8859-5"},
      {28597, "ISO-8859-7"},  {28599, "ISO-8859-9"}};
  std::string everyByte;
  // All 256 byte values, so decoding covers the whole single-byte table.
  for (int byte = 0; byte < 256; ++byte) everyByte += static_cast<char>(byte);
  std::u16string everyCharacter;
  for (char32_t c = 1; c < 0x10000; ++c) {
    if (c < 0xD800 || c > 0xDFFF) everyCharacter += static_cast<char16_t>(c);
  }
  everyCharacter += u"\U0001F600";
  for (const auto& [codePage, name] : codePages) {
    UErrorCode status = U_ZERO_ERROR;
    // The deleter closes the converter at the end of each iteration, and also when an ASSERT
    // returns early.
    std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open(name, &status),
                                                                 ucnv_close);
    ASSERT_TRUE(U_SUCCESS(status)) << name;
    // The converter writes '?' for characters it cannot encode, matching what EncodeCodePage is
    // expected to write.
    ucnv_setSubstChars(converter.get(), "?", 1, &status);
    // A single-byte code page gives at most one UTF-16 unit per byte, so twice the input length
    // always fits; resize then trims to the length ucnv_toUChars returns.
    std::u16string decoded(everyByte.size() * 2, u'\0');
    decoded.resize(static_cast<size_t>(
        ucnv_toUChars(converter.get(), decoded.data(), static_cast<int32_t>(decoded.size()),
                      everyByte.data(), static_cast<int32_t>(everyByte.size()), &status)));
    const auto encode = [&](const std::u16string& text) {
      std::string bytes(text.size() * 2, '\0');
      bytes.resize(static_cast<size_t>(
          ucnv_fromUChars(converter.get(), bytes.data(), static_cast<int32_t>(bytes.size()),
                          text.data(), static_cast<int32_t>(text.size()), &status)));
      return bytes;
    };
    // ASCII runs between other characters, as in most text.
    std::string mixed = everyByte.substr(128) + everyByte.substr(0, 128) + everyByte.substr(200);
    for (int i = 0; i < 8; ++i) mixed += "plain words and \xE9" + everyByte.substr(40 + i, 9 + i);
    std::u16string mixedDecoded(mixed.size() * 2, u'\0');
    mixedDecoded.resize(static_cast<size_t>(ucnv_toUChars(
        converter.get(), mixedDecoded.data(), static_cast<int32_t>(mixedDecoded.size()),
        mixed.data(), static_cast<int32_t>(mixed.size()), &status)));
    EXPECT_EQ(DecodeCodePage(mixed, codePage), mixedDecoded) << name;
    EXPECT_EQ(EncodeCodePage(mixedDecoded, codePage), encode(mixedDecoded)) << name;
    const std::string encodedBytes = encode(decoded);
    const std::string encodedCharacters = encode(everyCharacter);
    ASSERT_TRUE(U_SUCCESS(status)) << name;
    EXPECT_EQ(DecodeCodePage(everyByte, codePage), decoded) << name;
    // What the code page holds (the tables' work), and everything (the converter's).
    EXPECT_EQ(EncodeCodePage(decoded, codePage), encodedBytes) << name;
    EXPECT_EQ(EncodeCodePage(everyCharacter, codePage), encodedCharacters) << name;
  }
}

TEST(CodePage, Utf8AndUtf16) {
  EXPECT_EQ(Utf8ToUtf16("plain"), u"plain");
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(Utf16ToUtf8(u"\u00e9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf16ToUtf8(u""), "");
}

// The cases sit at the edges of the one-, two-, three- and four-byte forms. Each lone surrogate
// becomes one '?': a high one before a letter, a low one after a letter, one at the end, and a low
// before a high.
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
  // The UTF-8 written for every BMP character except surrogates must decode back unchanged.
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(everyCharacter)), everyCharacter);
}

}  // namespace
}  // namespace vz
