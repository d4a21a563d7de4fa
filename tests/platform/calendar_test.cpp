/*
 * Checks the conversion between calendar dates and day numbers counted from 1970-01-01 as day 0,
 * in both directions. The checks cover fixed dates, every day of 1600 to 2400, and years billions
 * of centuries away, where only the 400-year cycle holds. They also show that out-of-range months
 * and days carry, and that validity is limited to years 1 to 9999.
 */
#include "platform/calendar.h"

#include <gtest/gtest.h>

namespace vz {
namespace {

TEST(Calendar, KnownDayNumbers) {
  struct Case {
    TCalendarDate date;
    int64_t days;
  } cases[] = {
      {{1970, 1, 1}, 0},        {{1969, 12, 31}, -1},   {{2000, 3, 1}, 11017},
      {{1899, 12, 30}, -25569}, {{1, 1, 1}, -719162},   {{9999, 12, 31}, 2932896},
      {{2013, 4, 1}, 15796},    {{2012, 2, 29}, 15399},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DaysFromCivil(c.date), c.days)
        << c.date.Year << "-" << c.date.Month << "-" << c.date.Day;
    // Each case is checked both ways, so neither function can pass alone.
    EXPECT_EQ(CivilFromDays(c.days), c.date) << c.days;
  }
}

TEST(Calendar, RoundTripsEveryDayOfFourCenturies) {
  // 1600-01-01 up to but not including 2401-01-01: two full 400-year cycles. They take in 1700,
  // 1800 and 1900, which are not leap years, and 2000 and 2400, which are.
  for (int64_t day = DaysFromCivil({1600, 1, 1}); day < DaysFromCivil({2401, 1, 1}); ++day) {
    const TCalendarDate date = CivilFromDays(day);
    ASSERT_TRUE(IsValidDate(date.Year, date.Month, date.Day)) << day;
    ASSERT_EQ(DaysFromCivil(date), day);
  }
}

// Years far outside 1..9999 (date arithmetic reaches them before IsValidDate rejects
// them) keep the calendar's 400-year cycle of 146097 days.
TEST(Calendar, YearsFarFromTheCommonEraKeepTheFourHundredYearCycle) {
  // 8e15 years are about 2.92e18 days (2e13 × 146097), which is still below the int64 limit of
  // about 9.22e18.
  constexpr int64_t kCycles = 20'000'000'000'000;  // 8e15 years
  for (const TCalendarDate date : {TCalendarDate{2012, 2, 29}, TCalendarDate{1, 1, 1},
                                   TCalendarDate{-1, 12, 31}, TCalendarDate{9999, 12, 31}}) {
    for (const int64_t cycles : {-kCycles, int64_t{-3}, int64_t{5}, kCycles}) {
      // Shifting the year by whole cycles keeps the month and day valid, since the leap pattern
      // repeats every 400 years.
      const TCalendarDate far{date.Year + cycles * 400, date.Month, date.Day};
      const int64_t days = DaysFromCivil(far);
      EXPECT_EQ(days, DaysFromCivil(date) + cycles * 146097) << far.Year;
      EXPECT_EQ(CivilFromDays(days), far) << days;
    }
  }
  EXPECT_EQ(DaysFromCivil({-1, 1, 1}), -719893);
  EXPECT_EQ(CivilFromDays(-719469), (TCalendarDate{0, 2, 29}));  // year 0 is a leap year
  EXPECT_TRUE(IsLeapYear(-4));
  // -100 is divisible by 100 but not by 400, so the century rule holds for negative years too.
  EXPECT_FALSE(IsLeapYear(-100));
  EXPECT_TRUE(IsLeapYear(kCycles * 400));
  // 2100 is not a leap year, and adding a multiple of 400 years keeps February at 28 days.
  EXPECT_EQ(DaysInMonth(kCycles * 400 + 2100, 2), 28);
}

// Months and days beyond their range carry into the neighbouring months and years.
TEST(Calendar, OutOfRangeMonthsAndDaysCarry) {
  EXPECT_EQ(DaysFromCivil({2013, 4, 31}), DaysFromCivil({2013, 5, 1}));
  EXPECT_EQ(DaysFromCivil({2013, 3, 0}), DaysFromCivil({2013, 2, 28}));
  EXPECT_EQ(DaysFromCivil({2013, 13, 1}), DaysFromCivil({2014, 1, 1}));
  EXPECT_EQ(DaysFromCivil({2013, 0, 1}), DaysFromCivil({2012, 12, 1}));
  // Month 14 of 2013 is February 2014, which has 28 days, so day 29 carries to 2014-03-01.
  EXPECT_EQ(DaysFromCivil({2013, 14, 29}), DaysFromCivil({2014, 3, 1}));
}

TEST(Calendar, ValidDates) {
  EXPECT_TRUE(IsValidDate(2012, 2, 29));
  EXPECT_FALSE(IsValidDate(2013, 2, 29));
  EXPECT_FALSE(IsValidDate(1900, 2, 29));
  EXPECT_TRUE(IsValidDate(2000, 2, 29));
  // Years 0 and 10000 lie just outside the valid range of 1 to 9999.
  EXPECT_FALSE(IsValidDate(0, 1, 1));
  EXPECT_FALSE(IsValidDate(10000, 1, 1));
  EXPECT_FALSE(IsValidDate(2013, 13, 1));
  EXPECT_FALSE(IsValidDate(2013, 4, 31));
  EXPECT_FALSE(IsValidDate(2013, 4, 0));
}

}  // namespace
}  // namespace vz
