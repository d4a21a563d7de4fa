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
    EXPECT_EQ(CivilFromDays(c.days), c.date) << c.days;
  }
}

TEST(Calendar, RoundTripsEveryDayOfFourCenturies) {
  for (int64_t day = DaysFromCivil({1600, 1, 1}); day < DaysFromCivil({2401, 1, 1}); ++day) {
    const TCalendarDate date = CivilFromDays(day);
    ASSERT_TRUE(IsValidDate(date.Year, date.Month, date.Day)) << day;
    ASSERT_EQ(DaysFromCivil(date), day);
  }
}

TEST(Calendar, ValidDates) {
  EXPECT_TRUE(IsValidDate(2012, 2, 29));
  EXPECT_FALSE(IsValidDate(2013, 2, 29));
  EXPECT_FALSE(IsValidDate(1900, 2, 29));
  EXPECT_TRUE(IsValidDate(2000, 2, 29));
  EXPECT_FALSE(IsValidDate(0, 1, 1));
  EXPECT_FALSE(IsValidDate(10000, 1, 1));
  EXPECT_FALSE(IsValidDate(2013, 13, 1));
  EXPECT_FALSE(IsValidDate(2013, 4, 31));
  EXPECT_FALSE(IsValidDate(2013, 4, 0));
}

}  // namespace
}  // namespace vz
