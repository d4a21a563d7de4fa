/*
 * These tests check a date formatter built from a template of format words and quoted literals.
 * The template is split into tokens, taking the longest word that matches. The formatter then
 * writes host date-time values as text, reads text back into them, and reports its widest output
 * and whether the template holds date words, time words or both. Expected values come from
 * HostDateTime, which builds host values from calendar parts.
 */
#include "values/date_formater.h"

#include <gtest/gtest.h>

#include "value_builders.h"
#include "values/date_time.h"
#include "values/value_text.h"

namespace vz {
namespace {

using enum TDateFormatType;

// The host value of a date and time: before 1899-12-30 the time of day counts backwards.
double HostDateTime(int64_t year, int month, int day, int hour = 0, int minute = 0,
                    int second = 0) {
  const double date = VZDateToDateTime(test::Day(year, month, day));
  const double time = VZTimeToTime(((hour * 60 + minute) * 60 + second) * 1000);
  // At 1899-12-30 the date is 0 and the time is added. At 1850-06-01 06:00 the date is negative,
  // so 0.25 is subtracted, which moves the value further below zero.
  return date < 0 ? date - time : date + time;
}

TEST(DateFormater, DayMonthYearHoursMinutes) {
  const TDateFormater formater("DD.MM.YYYY HH24:NN");
  const double value = HostDateTime(2024, 3, 5, 14, 7);
  EXPECT_EQ(formater.ToString(value), "05.03.2024 14:07");
  EXPECT_EQ(formater.ToDate("05.03.2024 14:07"), value);
  // 16 is the length of "05.03.2024 14:07".
  EXPECT_EQ(formater.GetStringMaxSize(), 16);
  EXPECT_EQ(formater.GetDataType(), TVZAdvancedFieldType::aftDateTime);
  EXPECT_EQ(
      formater.DebugGetTotenList(),
      "1 <dfDD> = 'DD'\n2 <dfText> = '.'\n3 <dfMM> = 'MM'\n4 <dfText> = '.'\n5 <dfYYYY> = 'YYYY'\n"
      "6 <dfText> = ' '\n7 <dfHH24> = 'HH24'\n8 <dfText> = ':'\n9 <dfNN> = 'NN'\n");
}

TEST(DateFormater, ParsingTakesTheLongestWordAndKeepsQuotes) {
  // Lower-case words still match. Single- and double-quoted text stays literal. "Month" is taken
  // as MONTH rather than MON, and "hh12" as HH12 rather than HH.
  const TDateFormater formater("dd 'at' \"MM\"Month-hh12x");
  std::vector<std::pair<TDateFormatType, std::string>> tokens;
  for (const auto& token : formater.GetTokens()) tokens.emplace_back(token.TokenType, token.Text);
  const std::vector<std::pair<TDateFormatType, std::string>> expected = {
      {dfDD, "dd"},       {dfText, " "}, {dfText, "at"},   {dfText, " "}, {dfText, "MM"},
      {dfMONTH, "Month"}, {dfText, "-"}, {dfHH12, "hh12"}, {dfText, "x"},
  };
  EXPECT_EQ(tokens, expected);
  // HH12 of 15:00 gives 03, and the quoted MM is printed as it stands.
  EXPECT_EQ(formater.ToString(HostDateTime(2024, 3, 5, 15)), "05 at MMMarch-03x");
}

TEST(DateFormater, EveryWordFormats) {
  // Tuesday 2024-03-05 15:04:09, day 65 of a leap year.
  const double value = HostDateTime(2024, 3, 5, 15, 4, 9);
  struct Case {
    const char* format;
    const char* text;
  } cases[] = {
      {"YYYY", "2024"}, {"YEAR", "2024"},   {"YY", "24"}, {"Q", "1"},    {"MONTH", "March"},
      {"MON", "Mar"},   {"MM", "03"},       {"M", "3"},   {"RM", "III"}, {"DDD", "Tue"},
      {"DD", "05"},     {"DAY", "Tuesday"}, {"DY", "65"}, {"DW", "2"},   {"D", "5"},
      {"HH12", "03"},   {"HH24", "15"},     {"HH", "03"}, {"H12", "3"},  {"H24", "15"},
      {"H", "3"},       {"NN", "04"},       {"N", "4"},   {"SS", "09"},  {"S", "9"},
      {"AMPM", "PM"},   {"'Q'", "Q"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TDateFormater(c.format).ToString(value), c.text) << c.format;
  EXPECT_EQ(TDateFormater("DW").ToString(HostDateTime(2024, 3, 4)), "1") << "Monday";
  EXPECT_EQ(TDateFormater("DW").ToString(HostDateTime(1, 1, 7)), "7") << "Sunday";
  EXPECT_EQ(TDateFormater("AMPM HH24").ToString(HostDateTime(1850, 6, 1, 6)), "AM 06")
      << "before 1899-12-30";
}

TEST(DateFormater, ReadsTextBack) {
  EXPECT_EQ(TDateFormater("YYYY-M-D").ToDate("2024-3-5"), HostDateTime(2024, 3, 5));
  EXPECT_EQ(TDateFormater("YYYY-M-D").ToDate("2024-12-25"), HostDateTime(2024, 12, 25));
  // Two-digit years up to 29 fall in 2000s and 30 on in 1900s.
  EXPECT_EQ(TDateFormater("DD/MM/YY").ToDate("01/02/29"), HostDateTime(2029, 2, 1));
  EXPECT_EQ(TDateFormater("DD/MM/YY").ToDate("01/02/30"), HostDateTime(1930, 2, 1));
  EXPECT_EQ(TDateFormater("HH:NN AMPM").ToDate("02:30 PM"), HostDateTime(1899, 12, 30, 14, 30));
  // 12 PM reads as hour 12 and 12 AM as hour 0.
  EXPECT_EQ(TDateFormater("HH:NN AMPM").ToDate("12:15 PM"), HostDateTime(1899, 12, 30, 12, 15));
  EXPECT_EQ(TDateFormater("HH:NN AMPM").ToDate("12:15 AM"), HostDateTime(1899, 12, 30, 0, 15));
  EXPECT_EQ(TDateFormater("DAY DD.MM.YYYY").ToDate("Tue 05.03.2024"), HostDateTime(2024, 3, 5))
      << "names skip the length of the template word";
  EXPECT_EQ(TDateFormater("DD MON YYYY").ToDate("05 Mar 2024"), 0.0)
      << "a month name sets no month";
  // Quarter 2 starts in April, and day 10 then applies to that month.
  EXPECT_EQ(TDateFormater("YYYY Q DD").ToDate("2024 2 10"), HostDateTime(2024, 4, 10))
      << "first month of the quarter";
  EXPECT_EQ(TDateFormater("MM-DD").ToDate("03-05"), 0.0) << "no year: 1899-12-30";
  EXPECT_EQ(TDateFormater("YYYY-MM-DD HH24:NN:SS").ToDate("1850-06-01 06:00:00"),
            HostDateTime(1850, 6, 1, 6));
  // Seven seconds as a fraction of a day: 7 / 86400.
  EXPECT_EQ(TDateFormater("S").ToDate("7"), 7.0 / 86400);
}

TEST(DateFormater, BadText) {
  test::ExpectEngineError([] { TDateFormater("HH AMPM").ToDate("10 XM"); }, 30129,
                          "AM/PM word expected, but 'XM' found");
  EXPECT_THROW(TDateFormater("YYYY").ToDate("20x4"), EConvertError);
  EXPECT_THROW(TDateFormater("YYYY-MM-DD").ToDate("2024-02-30"), EConvertError);
  EXPECT_THROW(TDateFormater("HH24").ToDate("25"), EConvertError);
  EXPECT_THROW(TDateFormater("YYYY-MM").ToDate("2024"), EConvertError) << "text ends early";
}

TEST(DateFormater, SizesAndTypes) {
  // Each word counts by the widest text it can give, so the sum is 47.
  EXPECT_EQ(TDateFormater("YYYY YEAR RM Q MONTH MON DDD DAY").GetStringMaxSize(),
            4 + 4 + 4 + 1 + 9 + 3 + 3 + 12 + 7);
  // The quotes themselves are not counted, only the 7 letters between them.
  EXPECT_EQ(TDateFormater("'literal'").GetStringMaxSize(), 7);
  const TDateFormater dayOfYear("DY");
  // The last day of a leap year is day 366, which is also the widest text DY can give.
  EXPECT_EQ(dayOfYear.ToString(HostDateTime(2024, 12, 31)), "366");
  EXPECT_EQ(dayOfYear.GetStringMaxSize(), 3) << "the longest text fits";
  EXPECT_EQ(TDateFormater("DD.MM.YYYY").GetDataType(), TVZAdvancedFieldType::aftDate);
  EXPECT_EQ(TDateFormater("HH24:NN AMPM").GetDataType(), TVZAdvancedFieldType::aftTime);
  EXPECT_EQ(TDateFormater("'no words'").GetDataType(), TVZAdvancedFieldType::aftDateTime);
}

}  // namespace
}  // namespace vz
