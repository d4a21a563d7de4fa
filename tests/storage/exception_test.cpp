/*
 * Checks how EVZException builds its what() text: the message, then " - Native error: " and the
 * code, zero-padded to five digits by the plain constructor and blank-padded by the formatting
 * one. The formatting constructor takes TFormatArg values with printf-like specifiers, including
 * indexed ones such as %1:d, unsigned and hex views of signed values, and widths counted in
 * characters. When specifiers and arguments disagree, it keeps the raw format and appends "
 * Arguments are invalid!".
 */
#include "storage/exception.h"

#include <gtest/gtest.h>

namespace vz {
namespace {

TEST(EVZException, PlainMessageHasZeroPaddedCode) {
  const EVZException error(20230, "Database is locked");
  EXPECT_STREQ(error.what(), "Database is locked - Native error: 20230");
  EXPECT_EQ(error.NativeError(), 20230);
  EXPECT_STREQ(EVZException(42, "Short").what(), "Short - Native error: 00042");
}

TEST(EVZException, HugeOrBinaryTextArgumentsNeitherFloodNorCutTheMessage) {
  // A 10-million-byte argument is cut to its first 1000 characters plus "...".
  const std::string huge(10'000'000, 'n');
  const std::string expected =
      "Table '" + std::string(1000, 'n') + "...' not exists - Native error: 30396";
  EXPECT_EQ(EVZException(30396, "Table '%s' not exists", {huge}).what(), expected);
  // An embedded NUL byte is shown as the two characters \0 rather than ending the text.
  EXPECT_STREQ(EVZException(30396, "Table '%s' not exists", {std::string("a\0b", 3)}).what(),
               "Table 'a\\0b' not exists - Native error: 30396");
  // Quoting a message that holds a cut argument keeps both codes.
  const EVZException inner(30396, "Table '%s' not exists", {huge});
  // The inner text was already cut, yet it still ends with its own code, so the outer message
  // carries both.
  const std::string outer = EVZException(10303, "Error: %s", {inner.what()}).what();
  EXPECT_TRUE(outer.ends_with("not exists - Native error: 30396 - Native error: 10303")) << outer;
  // A 4096-character argument is below the cut and appears whole.
  EXPECT_EQ(EVZException(1, "%s", {std::string(4096, 'x')}).what(),
            std::string(4096, 'x') + " - Native error:     1");
}

TEST(EVZException, FormattedMessageHasBlankPaddedCode) {
  struct Case {
    int32_t code;
    const char* format;
    std::initializer_list<TFormatArg> args;
    const char* expected;
  };
  // %1:d takes argument 1 counting from zero, giving 3; %5.1f of 2.25 gives "  2.2"; %.3d pads 7
  // to 007. The refused cases are %s given an int, too few arguments, an unknown %q, %f given an
  // int, %d given a double, index 2 with two arguments, and a lone trailing %.
  const Case cases[] = {
      {30004,
       "Memory limit exceeded (Limit = %d bytes)",
       {int64_t{1024}},
       "Memory limit exceeded (Limit = 1024 bytes) - Native error: 30004"},
      {42, "Table %s not found", {"verk"}, "Table verk not found - Native error:    42"},
      {1,
       "%s at %d:%d, %5.1f%% %x [%-4s] %.3d %1:d",
       {"a", 3, 7, 2.25, 255, "b", 7},
       "a at 3:7,   2.2% FF [b   ] 007 3 - Native error:     1"},
      // %u and %x show an argument's own bits; int is 32 bits wide.
      {2,
       "%u %x %X %u",
       {-1, -2, int64_t{-1}, 7u},
       "4294967295 FFFFFFFE FFFFFFFFFFFFFFFF 7 - Native error:     2"},
      {3,
       "%e|%.3E|%g|%g|%G|%.2g",
       {1.5, -12345.678, 0.1, 1e20, 2.5e-7, 1234.0},
       "1.50000000000000E+000|-1.23E+004|0.1|1E20|2.5E-7|1.2E3 - Native error:     3"},
      // Width and precision of %s count characters, never splitting one.
      {4,
       "[%-4s|%.2s|%3s|%.1s]",
       {"\u00e9", "\u65e5\u672c\u8a9e", "\u00f1", "\U0001F600"},
       "[\u00e9   |\u65e5\u672c|  \u00f1|] - Native error:     4"},
      // A format that does not match its arguments keeps the format itself.
      {30015,
       "GetMem error: %s",
       {12},
       "GetMem error: %s Arguments are invalid! - Native error: 30015"},
      {30015, "Need %d and %d", {1}, "Need %d and %d Arguments are invalid! - Native error: 30015"},
      {30015, "Bad %q", {1}, "Bad %q Arguments are invalid! - Native error: 30015"},
      {30015, "Ratio %f", {1}, "Ratio %f Arguments are invalid! - Native error: 30015"},
      {30015, "Count %d", {1.5}, "Count %d Arguments are invalid! - Native error: 30015"},
      {30015, "Page %2:d", {1, 2}, "Page %2:d Arguments are invalid! - Native error: 30015"},
      {30015, "Trailing %", {}, "Trailing % Arguments are invalid! - Native error: 30015"},
  };
  // Each case checks both the full text and that the code is kept unchanged.
  for (const auto& c : cases) {
    const EVZException error(c.code, c.format, c.args);
    EXPECT_STREQ(error.what(), c.expected) << c.format;
    EXPECT_EQ(error.NativeError(), c.code);
  }
}

}  // namespace
}  // namespace vz
