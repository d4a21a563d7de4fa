// The forms in which the SQL shell writes result rows.
#include "result_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

#include "fake_executor.h"

namespace vz {
namespace {

using test::TFakeResult;

std::vector<TVzdbColumn> Columns() {
  return {{"id", "INTEGER"},
          {"name", "STRING"},
          {"score", "FLOAT"},
          {"ok", "LOGICAL"},
          {"raw", "BYTES"}};
}

// Values that each form has to treat with care: NULL, separators, quotes, line breaks,
// backslashes, an empty text.
std::vector<std::vector<TVzdbValue>> Rows() {
  return {
      {int64_t{1}, std::string("plain"), 0.1, true, TVzdbBytes{{0x00, 0xab}}},
      {int64_t{-2}, std::string("tab\there, \"q\"\nnext\\"), 1e300, false, TVzdbBytes{}},
      {std::monostate{}, std::string(""), std::monostate{}, std::monostate{}, std::monostate{}},
  };
}

// A new TFakeResult is built on each call because NextRow only moves its cursor forward, so one
// result can be written only once.
std::string Written(const TVzdbOutputFormat& format) {
  TFakeResult result(Columns(), Rows());
  std::ostringstream out;
  WriteResult(result, format, out);
  return out.str();
}

using enum TVzdbOutputMode;

// The fields go in the order mode, separator, null text, header. Passing nullopt keeps the mode's
// own default, which the cases below show: a tab for omTabs, "|" for omList, "," for omCsv, and
// "NULL" as the null text except in CSV, where a NULL is written as nothing.
TVzdbOutputFormat Form(TVzdbOutputMode mode, std::optional<std::string> separator = std::nullopt,
                       std::optional<std::string> nullText = std::nullopt, bool header = false) {
  return {mode, std::move(separator), std::move(nullText), header};
}

// Name becomes the test's name through the lambda at the end of INSTANTIATE_TEST_SUITE_P.
struct TFormatCase {
  const char* Name;
  TVzdbOutputFormat Format;
  std::string Expected;
};

class ResultForms : public ::testing::TestWithParam<TFormatCase> {};

TEST_P(ResultForms, WriteEveryValueSoThatRowsStayApart) {
  EXPECT_EQ(Written(GetParam().Format), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResultForms,
    ::testing::Values(TFormatCase{"tabs", Form(omTabs),
                                  "1\tplain\t0.1\ttrue\t00ab\n"
                                  "-2\ttab\\there, \"q\"\\nnext\\\\\t1e+300\tfalse\t\n"
                                  "NULL\t\tNULL\tNULL\tNULL\n"},
                      TFormatCase{"tabs_header_null_text", Form(omTabs, std::nullopt, "-", true),
                                  "id\tname\tscore\tok\traw\n"
                                  "1\tplain\t0.1\ttrue\t00ab\n"
                                  "-2\ttab\\there, \"q\"\\nnext\\\\\t1e+300\tfalse\t\n"
                                  "-\t\t-\t-\t-\n"},
                      TFormatCase{"list", Form(omList),
                                  "1|plain|0.1|true|00ab\n"
                                  "-2|tab\\there, \"q\"\\nnext\\\\|1e+300|false|\n"
                                  "NULL||NULL|NULL|NULL\n"},
                      TFormatCase{"separator", Form(omTabs, " ; "),
                                  "1 ; plain ; 0.1 ; true ; 00ab\n"
                                  "-2 ; tab\\there, \"q\"\\nnext\\\\ ; 1e+300 ; false ; \n"
                                  "NULL ;  ; NULL ; NULL ; NULL\n"},
                      TFormatCase{"csv_header", Form(omCsv, std::nullopt, std::nullopt, true),
                                  "id,name,score,ok,raw\r\n"
                                  "1,plain,0.1,true,00ab\r\n"
                                  "-2,\"tab\there, \"\"q\"\"\nnext\\\",1e+300,false,\"\"\r\n"
                                  ",\"\",,,\r\n"},
                      TFormatCase{"csv_separator_and_null_text", Form(omCsv, ".", "N.A"),
                                  "1.plain.\"0.1\".true.00ab\r\n"
                                  "-2.\"tab\there, \"\"q\"\"\nnext\\\".1e+300.false.\"\"\r\n"
                                  "\"N.A\".\"\".\"N.A\".\"N.A\".\"N.A\"\r\n"},
                      TFormatCase{
                          "box", Form(omBox),
                          "┌──────┬────────────────────────┬────────┬───────┬──────┐\n"
                          "│ id   │ name                   │ score  │ ok    │ raw  │\n"
                          "├──────┼────────────────────────┼────────┼───────┼──────┤\n"
                          "│ 1    │ plain                  │ 0.1    │ true  │ 00ab │\n"
                          "│ -2   │ tab\\there, \"q\"\\nnext\\\\ │ 1e+300 │ false │      │\n"
                          "│ NULL │                        │ NULL   │ NULL  │ NULL │\n"
                          "└──────┴────────────────────────┴────────┴───────┴──────┘\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Text is scanned sixteen bytes at a time: a byte that needs an escape must be found at any
// place in such a group and in the rest after the last one, and bytes that need none (UTF-8 ones
// too) must pass.
TEST(ResultWriter, EveryByteThatNeedsAnEscapeIsFoundWhereverItStands) {
  // This builds the expected output one byte at a time. The four named escapes, every other byte
  // below 0x20, and 0x7f as \xNN; every other byte, including 0x80 and above, is kept as it is.
  const auto escaped = [](unsigned char c) -> std::string {
    switch (c) {
      case '\t':
        return "\\t";
      case '\r':
        return "\\r";
      case '\n':
        return "\\n";
      case '\\':
        return "\\\\";
      default: {
        if (c >= 0x20 && c != 0x7f) return std::string(1, static_cast<char>(c));
        char text[8];
        std::snprintf(text, sizeof text, "\\x%02x", c);
        return text;
      }
    }
  };
  // 35 bytes make two full sixteen-byte groups and a tail of three, so `at` covers each place in
  // both groups and in the tail. That is 256 × 35 = 8960 runs.
  for (int c = 0; c < 256; ++c) {
    for (size_t at = 0; at < 35; ++at) {
      std::string text(35, '\xc3');
      // The filler is 0xc3 0xa9 pairs, and the odd length leaves a lone 0xc3 at the end.
      // Overwriting one byte can split a pair, yet the expected text still passes these bytes
      // through unchanged.
      for (size_t i = 1; i < text.size(); i += 2) text[i] = '\xa9';  // "é" again and again
      text[at] = static_cast<char>(c);
      std::string expected;
      for (const char byte : text) expected += escaped(static_cast<unsigned char>(byte));
      TFakeResult result({{"s", "STRING"}}, {{text}});
      std::ostringstream out;
      WriteResult(result, Form(omTabs), out);
      // ASSERT stops at the first wrong byte rather than reporting thousands of failures.
      ASSERT_EQ(out.str(), expected + "\n") << "byte " << c << " at " << at;
    }
  }
}

// Even with a header asked for, a result with no rows writes no header and no box frame, and
// WriteResult returns 0.
TEST(ResultWriter, ResultWithoutRowsWritesNothingEvenWithHeader) {
  for (const TVzdbOutputMode mode : {omTabs, omCsv, omBox}) {
    TFakeResult result(Columns(), {});
    std::ostringstream out;
    EXPECT_EQ(WriteResult(result, Form(mode, std::nullopt, std::nullopt, true), out), 0);
    EXPECT_EQ(out.str(), "");
  }
}

// "þú" is two characters but four bytes. The column is five characters wide, set by "abcde", so
// "þú" gets three spaces of padding. Counting bytes would give it only one.
TEST(ResultWriter, BoxColumnsAreAsWideAsTheirCharactersNotTheirBytes) {
  TFakeResult result({{"näme", "STRING"}}, {{std::string("þú")}, {std::string("abcde")}});
  std::ostringstream out;
  WriteResult(result, Form(omBox), out);
  EXPECT_EQ(out.str(),
            "┌───────┐\n"
            "│ näme  │\n"
            "├───────┤\n"
            "│ þú    │\n"
            "│ abcde │\n"
            "└───────┘\n");
}

// memcmp compares bits, so -0 read back as +0 would fail here, while == would let it pass.
template <typename T>
bool ReadsBackExactly(const std::string& text, T value) {
  // A float is parsed with strtof so that it is rounded once, straight from the text.
  const T back = std::is_same_v<T, float> ? std::strtof(text.c_str(), nullptr)
                                          : std::strtod(text.c_str(), nullptr);
  return std::memcmp(&back, &value, sizeof value) == 0;
}

TEST(ResultWriter, FloatsTakeTheShortestTextThatReadsBackExactly) {
  // 9007199254740993.0 is already 2^53 once stored as a double, so its shortest text is that of
  // the stored value. The same holds for 16777217.0f below, which is stored as 2^24.
  const std::pair<double, const char*> doubles[] = {
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {1.0, "1"},
      {-0.0, "-0"},
      {123456.789, "123456.789"},
      {1e300, "1e+300"},
      {1e16, "1e+16"},
      {9007199254740993.0, "9007199254740992"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {0.1 + 0.2, "0.30000000000000004"},
  };
  for (const auto& [value, text] : doubles) {
    EXPECT_EQ(ShortestFloatText(value), text);
    EXPECT_TRUE(ReadsBackExactly(ShortestFloatText(value), value)) << text;
  }
  const std::pair<float, const char*> singles[] = {{0.1f, "0.1"},
                                                   {16777217.0f, "16777216"},
                                                   {3.4028235e38f, "3.4028235e+38"},
                                                   {1e-45f, "1e-45"}};
  for (const auto& [value, text] : singles) {
    EXPECT_EQ(ShortestFloatText(value), text);
    EXPECT_TRUE(ReadsBackExactly(ShortestFloatText(value), value)) << text;
  }
  // Infinity and NaN are checked only as text, not by reading them back bit for bit.
  EXPECT_EQ(ShortestFloatText(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(ShortestFloatText(std::nan("")), "nan");
}

// Names match exactly and in lower case only: "CSV" is not taken, and an unknown name gives
// nullopt.
TEST(ResultWriter, ModesAreNamedAsTheDotCommandTakesThem) {
  EXPECT_EQ(OutputModeFromName("tabs"), omTabs);
  EXPECT_EQ(OutputModeFromName("list"), omList);
  EXPECT_EQ(OutputModeFromName("csv"), omCsv);
  EXPECT_EQ(OutputModeFromName("box"), omBox);
  EXPECT_EQ(OutputModeFromName("html"), std::nullopt);
  EXPECT_EQ(OutputModeFromName("CSV"), std::nullopt);
}

}  // namespace
}  // namespace vz
