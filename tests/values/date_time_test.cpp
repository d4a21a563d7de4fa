/*
 * These tests check the engine's date and time conversions and its 10-byte extended float. Day
 * numbers count from 0001-01-01 as day 1 and convert both ways against known calendar dates. Host
 * date-time doubles, whole days from 1899-12-30 plus a fraction, convert to and from a day number
 * paired with signed milliseconds. Further tests cover the null date, double to extended and back,
 * and how out-of-range extended values saturate.
 */
#include "values/date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "value_builders.h"
#include "values/extended_float.h"

namespace vz {
namespace {

TEST(DayNumbers, KnownDates) {
  struct Case {
    TCalendarDate date;
    int64_t dayNumber;
  } cases[] = {
      {{1, 1, 1}, 1},           {{1, 12, 31}, 365},     {{4, 2, 29}, 1155},
      {{1899, 12, 30}, 693594}, {{1900, 3, 1}, 693655}, {{2000, 2, 29}, 730179},
      {{2012, 2, 29}, 734562},  {{2013, 4, 1}, 734959}, {{9999, 12, 31}, 3652059},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DayNumberFromCivil(c.date), c.dayNumber)
        << c.date.Year << "-" << c.date.Month << "-" << c.date.Day;
    EXPECT_EQ(CivilFromDayNumber(c.dayNumber), c.date) << c.dayNumber;
  }
}

TEST(DayNumbers, HostDateTimeValues) {
  struct Case {
    double host;
    TVZDateTime value;
  } cases[] = {
      {0.0, {693594, 0}},
      {1.75, {693595, 64800000}},
      {-1.25, {693593, -21600000}},
      {41365.5, {734959, 43200000}},  // 2013-04-01 12:00
      {2958465.5, {3652059, 43200000}},
      {1.9999999999, {693596, 0}},  // rounds to a whole day
      {-1.9999999999, {693592, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateTimeToVZDateTime(c.host), c.value) << c.host;
    EXPECT_NEAR(VZDateTimeToDateTime(c.value), c.host, 1e-9) << c.host;
  }
  EXPECT_EQ(VZDateTimeToDateTime({693593, -21600000}), -1.25);
  // Day 1 lies 693593 days before day 693594, the host zero.
  EXPECT_EQ(VZDateToDateTime(1), -693593.0);
  EXPECT_EQ(VZTimeToTime(64800000), 0.75);
  EXPECT_EQ(TimeToVZTime(0.9999999999), 0);  // the next midnight, not 24:00
  EXPECT_EQ(TimeToVZTime(-0.9999999999), 0);
  // 1e12 days lies far beyond 9999-12-31, which is day 3652059.
  test::ExpectEngineError([] { DateTimeToVZDate(1e12); }, 30300,
                          "Value 1000000000000 is out of range for type 'DATE'");
}

TEST(DayNumbers, NullDay) {
  EXPECT_TRUE(IsNullVZDate(INT32_MIN));
  EXPECT_TRUE(IsNullVZDateTime({INT32_MIN, 0}));
  // Only INT32_MIN together with a zero time counts as a null date-time.
  EXPECT_FALSE(IsNullVZDateTime({INT32_MIN, 1}));
  EXPECT_FALSE(IsNullVZDateTime({0, 0}));
}

std::string Extended(double value) {
  // The bytes are written least significant first, with the sign and exponent in the last two, as
  // the literals below show.
  uint8_t bytes[kExtendedSize];
  DoubleToExtended(value, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

TEST(ExtendedFloat, LiteralBytes) {
  EXPECT_EQ(Extended(1.0), std::string("\0\0\0\0\0\0\0\x80\xff\x3f", 10));
  EXPECT_EQ(Extended(-2.5), std::string("\0\0\0\0\0\0\0\xa0\x00\xc0", 10));
  EXPECT_EQ(Extended(0.0), std::string(10, '\0'));
  EXPECT_EQ(Extended(-0.0), std::string("\0\0\0\0\0\0\0\0\0\x80", 10));
  EXPECT_EQ(Extended(std::numeric_limits<double>::infinity()),
            std::string("\0\0\0\0\0\0\0\x80\xff\x7f", 10));
}

TEST(ExtendedFloat, EveryDoubleRoundTrips) {
  // The list takes in the smallest subnormal, the smallest normal, the largest double and -0.0.
  // Every value must come back equal and with the same sign bit.
  const double values[] = {1.0,
                           -2.5,
                           0.1,
                           1e300,
                           -1e-300,
                           4.9406564584124654e-324,
                           2.2250738585072009e-308,
                           1.7976931348623157e308,
                           693594.75,
                           -0.0,
                           std::numeric_limits<double>::infinity()};
  for (double value : values) {
    const std::string bytes = Extended(value);
    const double back = ExtendedToDouble(reinterpret_cast<const uint8_t*>(bytes.data()));
    EXPECT_EQ(back, value) << value;
    EXPECT_EQ(std::signbit(back), std::signbit(value)) << value;
  }
  // NaN cannot compare equal, so only its NaN-ness is checked.
  EXPECT_TRUE(std::isnan(ExtendedToDouble(reinterpret_cast<const uint8_t*>(
      Extended(std::numeric_limits<double>::quiet_NaN()).data()))));
}

TEST(ExtendedFloat, ValuesBeyondDoubleSaturate) {
  // Exponent 0x7FFE: far above the largest double; 0x0001: far below the smallest.
  const std::string huge("\0\0\0\0\0\0\0\x80\xfe\x7f", 10);
  const std::string tiny("\0\0\0\0\0\0\0\x80\x01\x80", 10);
  EXPECT_EQ(ExtendedToDouble(reinterpret_cast<const uint8_t*>(huge.data())),
            std::numeric_limits<double>::infinity());
  const double underflow = ExtendedToDouble(reinterpret_cast<const uint8_t*>(tiny.data()));
  EXPECT_EQ(underflow, 0.0);
  // The underflow keeps its sign: the result is a zero with its sign bit set.
  EXPECT_TRUE(std::signbit(underflow));
}

}  // namespace
}  // namespace vz
