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

TEST(EVZException, FormattedMessageHasBlankPaddedCode) {
  struct Case {
    int32_t code;
    const char* format;
    std::initializer_list<TFormatArg> args;
    const char* expected;
  };
  const Case cases[] = {
      {30004, "Memory limit exceeded (Limit = %d bytes)", {int64_t{1024}},
       "Memory limit exceeded (Limit = 1024 bytes) - Native error: 30004"},
      {42, "Table %s not found", {"verk"}, "Table verk not found - Native error:    42"},
      {1, "%s at %d:%d, %5.1f%% %x [%-4s] %.3d %1:d", {"a", 3, 7, 2.25, 255, "b", 7},
       "a at 3:7,   2.2% FF [b   ] 007 3 - Native error:     1"},
      // A format that does not match its arguments keeps the format itself.
      {30015, "GetMem error: %s", {12}, "GetMem error: %s Arguments are invalid! - Native error: 30015"},
      {30015, "Need %d and %d", {1}, "Need %d and %d Arguments are invalid! - Native error: 30015"},
      {30015, "Bad %q", {1}, "Bad %q Arguments are invalid! - Native error: 30015"},
      {30015, "Trailing %", {}, "Trailing % Arguments are invalid! - Native error: 30015"},
  };
  for (const auto& c : cases) {
    const EVZException error(c.code, c.format, c.args);
    EXPECT_STREQ(error.what(), c.expected) << c.format;
    EXPECT_EQ(error.NativeError(), c.code);
  }
}

}  // namespace
}  // namespace vz
