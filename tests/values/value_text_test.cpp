/*
 * Checks the text helpers behind value conversion: integer and float parsing, the number formats
 * of FloatText and CurrencyText, and reading and writing dates and times, with each rejected input
 * expected to throw EConvertError quoting it.
 */
#include "values/value_text.h"

#include <gtest/gtest.h>

#include "value_builders.h"

namespace vz {
namespace {

using test::Day;

// Runs action and passes only if it throws EConvertError with exactly this message; returning
// normally records a failure.
template <typename TAction>
void ExpectConvertError(TAction action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "expected: " << message;
  } catch (const EConvertError& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

TEST(ValueText, Integers) {
  EXPECT_EQ(ParseInteger("42"), 42);
  EXPECT_EQ(ParseInteger("  -17"), -17);
  EXPECT_EQ(ParseInteger("+5"), 5);
  EXPECT_EQ(ParseInteger("$1F"), 31);
  EXPECT_EQ(ParseInteger("0x10"), 16);
  EXPECT_EQ(ParseInteger("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(ParseInteger("9223372036854775807"), INT64_MAX);
  // The rejected inputs cover a trailing space, a fraction, a bare or bad hex prefix, a doubled
  // sign, and INT64_MAX + 1, which must fail rather than wrap.
  for (const char* bad : {"", "12 ", "1.5", "abc", "9223372036854775808", "$", "$1G", "--1"}) {
    ExpectConvertError([&] { ParseInteger(bad); },
                       "'" + std::string(bad) + "' is not a valid integer value");
  }
}

TEST(ValueText, FloatsReadAPointWhateverTheLocale) {
  EXPECT_EQ(ParseFloat("3.25"), 3.25);
  EXPECT_EQ(ParseFloat(" -1e3 "), -1000.0);
  EXPECT_EQ(ParseFloat(".5"), 0.5);
  // The second argument supplies the decimal separator; without it, a comma is rejected, as the
  // bad list below checks.
  EXPECT_EQ(ParseFloat("3,25", ","), 3.25);
  EXPECT_EQ(ParseCurrency("12.3456"), 12.3456);
  for (const char* bad : {"", "inf", "nan", "1e999", "1.2.3", "3,25", "x"}) {
    ExpectConvertError([&] { ParseFloat(bad); },
                       "'" + std::string(bad) + "' is not a valid floating point value");
  }
}

TEST(ValueText, NumberTexts) {
  EXPECT_EQ(FloatText(3.25), "3.25");
  EXPECT_EQ(FloatText(-0.0), "0");
  EXPECT_EQ(FloatText(1e20), "1E20");
  EXPECT_EQ(FloatText(1.5e-7), "1.5E-7");
  EXPECT_EQ(FloatText(0.1), "0.1");
  // Fifteen significant digits are kept, so 123456789012345678 becomes 1.23456789012346 with an
  // E17 exponent.
  EXPECT_EQ(FloatText(123456789012345678.0), "1.23456789012346E17");
  EXPECT_EQ(CurrencyText(1.23456), "1.2346");
  EXPECT_EQ(CurrencyText(-2.5), "-2.5");
  EXPECT_EQ(CurrencyText(7.0), "7");
}

TEST(ValueText, DatesAndTimesInTheCLocale) {
  EXPECT_EQ(DateText(Day(2024, 3, 5)), "2024-03-05");
  EXPECT_EQ(TimeText(52215000), "14:30:15");
  // INT32_MIN leaves a remainder of -73883648 ms after whole days are removed, and its magnitude
  // reads as 20:31:23.
  EXPECT_EQ(TimeText(INT32_MIN), "20:31:23") << "a negative time shows its time of day";
  EXPECT_EQ(DateTimeText({Day(2024, 3, 5), 0}), "2024-03-05");
  EXPECT_EQ(DateTimeText({Day(2024, 3, 5), 52215000}), "2024-03-05 14:30:15");

  EXPECT_EQ(ParseDate("2024-3-5"), Day(2024, 3, 5));
  // A two-digit year 99 is read as 1999.
  EXPECT_EQ(ParseDate("99/12/31"), Day(1999, 12, 31));
  EXPECT_EQ(ParseTime("14:30"), 52200000);
  EXPECT_EQ(ParseTime("2:30:15 pm"), 52215000);
  EXPECT_EQ(ParseTime("12:00 AM"), 0);
  EXPECT_EQ(ParseTime("1:02:03.004"), 3723004);
  EXPECT_EQ(ParseDateTime("2024-3-5 7:05"), (TVZDateTime{Day(2024, 3, 5), 25500000}));
  // Text with only a time takes kHostEpochDayNumber as its day; 25500000 ms is 7:05.
  EXPECT_EQ(ParseDateTime("7:05"), (TVZDateTime{kHostEpochDayNumber, 25500000}));

  ExpectConvertError([] { ParseDate("2024-02-30"); }, "'2024-02-30' is not a valid date");
  ExpectConvertError([] { ParseDate("2024-03-05-"); }, "'2024-03-05-' is not a valid date");
  ExpectConvertError([] { ParseTime("24:00"); }, "'24:00' is not a valid time");
  ExpectConvertError([] { ParseTime("13:00 PM"); }, "'13:00 PM' is not a valid time");
  ExpectConvertError([] { ParseDateTime("soon"); }, "'soon' is not a valid date and time");
}

}  // namespace
}  // namespace vz
