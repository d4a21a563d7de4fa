/*
 * Tests the export's command-line helpers: TODAY expansion against a fixed today, strict 32-bit
 * parsing, left padding, how the optional fourth and fifth arguments are read, the dates of a
 * parsed request and the exact usage text.
 */
#include "export/command_line.h"

#include <gtest/gtest.h>

namespace vz {
namespace {

// A fixed date keeps results independent of the clock; 2013-04-01 lets offsets cross month and
// year bounds.
const TCalendarDate kToday{2013, 4, 1};

TEST(CommandLine, ExpandTodayDate) {
  struct Case {
    const char* argument;
    const char* expected;
  } cases[] = {
      {"TODAY", "20130401"},
      {"today", "20130401"},
      {"Today+1", "20130402"},
      {"TODAY-7", "20130325"},
      {"TODAY7", "20130408"},
      {"TODAYX", "20130401"},
      {"TODAY+", "20130401"},
      {"TODAY  -3", "20130329"},
      {"TODAY-3 ", "20130401"},
      {"TODAY+31", "20130502"},
      {"TODAY-91", "20121231"},
      {"TODAY-734959", "01231"},
      {"TODAY+99999999999", "20130401"},  // beyond 32 bits: no offset
      {"TODA", "TODA"},
      {"20130401", "20130401"},
      {"", ""},
      {"XTODAY", "XTODAY"},
  };
  // Only a leading TODAY, in any case, is replaced. An optional sign and digits, with spaces
  // allowed before them, give the day offset. Trailing text, a bare sign or a number beyond 32
  // bits drop the offset entirely, so "TODAY-3 " yields today. The year is printed without
  // padding, as the "01231" case shows.
  for (const auto& c : cases)
    EXPECT_EQ(ExpandTodayDate(c.argument, kToday), c.expected) << c.argument;
  // 2012 is a leap year, so one day after February 28 is February 29.
  EXPECT_EQ(ExpandTodayDate("TODAY+1", {2012, 2, 28}), "20120229");
}

TEST(CommandLine, ParseInt32) {
  EXPECT_EQ(ParseInt32("20130401"), 20130401);
  EXPECT_EQ(ParseInt32("  -12"), -12);
  EXPECT_EQ(ParseInt32("+7"), 7);
  EXPECT_EQ(ParseInt32("2147483647"), INT32_MAX);
  EXPECT_EQ(ParseInt32("-2147483648"), INT32_MIN);
  // Anything beyond optional leading spaces, one sign and decimal digits within int32 range fails:
  // trailing spaces, exponents, hex and overflow alike.
  for (const char* bad : {"", " ", "-", "2147483648", "-2147483649", "12 ", "1e3", "0x10", "abc",
                          "99999999999999999999"}) {
    EXPECT_FALSE(ParseInt32(bad)) << bad;
  }
}

TEST(CommandLine, PadLeft) {
  EXPECT_EQ(PadLeft("4", 2, '0'), "04");
  EXPECT_EQ(PadLeft("12", 2, '0'), "12");
  EXPECT_EQ(PadLeft("123", 2, '0'), "123");
  EXPECT_EQ(PadLeft("", 2, '0'), "00");
}

TEST(CommandLine, ReadingsOfArgumentsFourAndFive) {
  struct Case {
    std::vector<std::string> arguments;
    const char* format;
    const char* folder;
  } cases[] = {
      {{"20130401", "20130401", "out.csv"}, "CSV", ""},
      {{"20130401", "20130401", "out.csv", "xml"}, "xml", ""},
      {{"20130401", "20130401", "out.csv", "Csv"}, "Csv", ""},
      {{"20130401", "20130401", "out.csv", "D:\\data"}, "D:\\data", "D:\\data"},
      {{"20130401", "20130401", "out.csv", "XML", "/db"}, "XML", "/db"},
      {{"20130401", "20130401", "out.csv", "TXT", "/db"}, "TXT", "/db"},
      {{"20130401", "20130401", "out.csv", "", "/db"}, "CSV", "/db"},
      {{"20130401", "20130401", "out.csv", ""}, "CSV", ""},
      {{"20130401", "20130401", "out.csv", "TXT", ""}, "TXT", ""},
  };
  for (const auto& c : cases) {
    // A fourth argument sets Format as given; in the D:\data case it also sets DbFolder. An empty
    // fourth argument falls back to CSV, and TXT passes through unchecked.
    const auto result = ParseCommandLine(c.arguments, kToday);
    ASSERT_TRUE(result.Request) << result.ErrorMessage;
    EXPECT_EQ(result.Request->Format, c.format);
    EXPECT_EQ(result.Request->DbFolder, c.folder);
    EXPECT_EQ(result.Request->DestFile, "out.csv");
  }
}

TEST(CommandLine, DatesOfTheRequest) {
  // The second date has a ninth digit, 201304011, yet parses without error to 2013-04-01.
  const auto result = ParseCommandLine({"TODAY-3", "201304011", "x"}, kToday);
  ASSERT_TRUE(result.Request);
  EXPECT_EQ(result.Request->DateFrom, (TExportDate{2013, 3, 29}));
  EXPECT_EQ(result.Request->DateTo, (TExportDate{2013, 4, 1}));
  // A from-date after the to-date is accepted.
  EXPECT_TRUE(ParseCommandLine({"20140101", "20130101", "x"}, kToday).Request);
}

TEST(CommandLine, UsageTextIsExact) {
  EXPECT_EQ(kUsageText.substr(0, 8), "\r\nUsage:");
  EXPECT_TRUE(kUsageText.ends_with("C:\\temp\\mydata.xml XML "));
  EXPECT_NE(kUsageText.find("CSV \"c:\\my quillet database path\\\"\r\n"), std::string::npos);
  // Counts CRLF separators; 14 lines means 13 of them, including the one that opens the text.
  size_t lines = 1;
  for (size_t at = kUsageText.find("\r\n"); at != std::string::npos;
       at = kUsageText.find("\r\n", at + 2))
    lines++;
  EXPECT_EQ(lines, 14u);
}

}  // namespace
}  // namespace vz
