#include "platform/ascii_text.h"

#include <gtest/gtest.h>

namespace vz {
namespace {

TEST(AsciiTextTest, OnlyLatinLowerCaseLettersChangeInBothWidths) {
  // Letters beyond ASCII (the dotless i, German sharp s, Cyrillic) and the bytes of UTF-8
  // sequences stay as they are, whatever the user's locale would do with them.
  EXPECT_EQ(AsciiUpperCase("az{`@AZ\xC3\xA9i"), "AZ{`@AZ\xC3\xA9I");
  EXPECT_EQ(AsciiUpperCase(u"verk_\u0131\u00DF\u0430z"), u"VERK_\u0131\u00DF\u0430Z");
  EXPECT_EQ(AsciiUpper(u'\u0101'), u'\u0101');
  EXPECT_EQ(AsciiUpper(char16_t{'a' + 0x100}), char16_t{'a' + 0x100});
}

TEST(AsciiTextTest, NamesMatchIgnoringAsciiCaseOnly) {
  EXPECT_TRUE(EqualsIgnoreAsciiCase(u"DagsTimi", u"DAGSTIMI"));
  EXPECT_TRUE(EqualsIgnoreAsciiCase("verk", "VERK"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase(u"\u00E9", u"\u00C9"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase(u"verk", u"verk_"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("[", "{"));  // 0x5B and 0x7B differ by the case bit
}

}  // namespace
}  // namespace vz
