#include "platform/date_time_format.h"

#include <gtest/gtest.h>

#include "platform/locale_formats.h"

namespace vz {
namespace {

TEST(DateTimeFormat, PatternLetters) {
  const TDateTimeParts morning{2013, 4, 1, 9, 5, 7, 42};
  const TDateTimeParts evening{1999, 12, 31, 23, 59, 8, 7};
  struct Case {
    const char* pattern;
    TDateTimeParts value;
    const char* expected;
  } cases[] = {
      {"dd.MM.yyyy", morning, "01.04.2013"},
      {"d/M/yy", morning, "1/4/13"},
      {"yyyy-MM-dd", evening, "1999-12-31"},
      {"HH:mm:ss", morning, "09:05:07"},
      {"H:nn:ss.zzz", morning, "9:05:07.042"},
      {"h:mm:ss tt", evening, "11:59:08 PM"},
      {"hh:mm AM/PM", morning, "09:05 AM"},
      {"h:mm am/pm", evening, "11:59 pm"},
      {"h a/p", TDateTimeParts{2013, 4, 1, 0, 0, 0, 0}, "12 a"},
      {"HH:mm", evening, "23:59"},  // no marker: 24-hour even with h
      {"ddd d MMM", morning, "Mon 1 Apr"},
      {"dddd, MMMM d", evening, "Friday, December 31"},
      {"'Day' d \"of\" M", morning, "Day 1 of 4"},
      {"s z", evening, "8 7"},
      {"h:mm:ss\u202Ftt", evening,
       "11:59:08\u202FPM"},                    // text beside the letters, as ICU writes it
      {"HH:mm 'open", evening, "23:59 open"},  // an unclosed quote runs to the end
      {"yyyyyyyy ddddd MMMMMM hhhh nnnnn ssss zzzz", morning, "2013 Monday April 09 05 07 042"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDateTimePattern(c.pattern, c.value), c.expected) << c.pattern;
  }
}

TEST(DateTimeFormat, IcuPatternsBecomePlatformPatterns) {
  struct Case {
    const char* icu;
    const char* platform;
  } cases[] = {
      {"M/d/yy", "M/d/yy"},
      {"h:mm:ss a", "h:nn:ss tt"},
      {"dd.MM.y", "dd.MM.yyyy"},
      {"HH:mm:ss", "HH:nn:ss"},
      {"y-MM-dd", "yyyy-MM-dd"},
      {"d 'de' MMMM", "d 'de' MMMM"},
      {"EEEE h 'o''clock'", "dddd h \"o'clock\""},
      {"H 'h' mm", "H 'h' nn"},
  };
  for (const auto& c : cases) EXPECT_EQ(IcuPatternToPlatform(c.icu), c.platform) << c.icu;
}

TEST(DateTimeFormat, LocaleFormatsFollowTheEnvironment) {
  const TDateTimeParts evening{1999, 12, 31, 23, 59, 8, 7};
  struct Case {
    std::string lcAll;
    const char* locale;
    const char* date;  // the short date format, then the value in it
    const char* shown;
    const char* time;  // the value in the long time format
  } cases[] = {
      {"de_DE.UTF-8", "de_DE", "dd.MM.yy", "31.12.99", "23:59:08"},
      {"en_US.UTF-8", "en_US", "M/d/yy", "12/31/99", "11:59:08 PM"},
      {"C", "", "yyyy-MM-dd", "1999-12-31", "23:59:08"},
      // Names that are no locale fall back to C.
      {"../../etc/passwd", "", "yyyy-MM-dd", "1999-12-31", "23:59:08"},
      {std::string(300, 'a') + "_BB", "", "yyyy-MM-dd", "1999-12-31", "23:59:08"},
  };
  ::setenv("XDG_CONFIG_HOME", "/nonexistent-quillet-config", 1);
  for (const auto& c : cases) {
    ::setenv("LC_ALL", c.lcAll.c_str(), 1);
    EXPECT_EQ(EnvironmentLocale("LC_TIME"), c.locale) << c.lcAll;
    EXPECT_EQ(ShortDateFormat(), c.date) << c.lcAll;
    EXPECT_EQ(FormatDateTimePattern(ShortDateFormat(), evening), c.shown) << c.lcAll;
    EXPECT_EQ(FormatDateTimePattern(LongTimeFormat(), evening), c.time) << c.lcAll;
  }
  ::unsetenv("LC_ALL");
}

// The prepared time patterns must give what the pattern walk gives, for every time of day
// shape; patterns with anything beyond times and separators are left to the walk.
TEST(DateTimeFormat, PreparedTimePatternsAgreeWithThePatternWalk) {
  const char* prepared[] = {
      "HH:mm:ss", "H:mm:ss",          "hh:nn", "h.n.s", "HH:mm:ss.zzz", "HH:mm:ss z",
      "HHH:MM",   "hh\xE2\x80\xAFmm", "HH-mm", ""};
  const char* walkedOnly[] = {"h:mm tt", "hh:mm AM/PM", "HH 'h' mm", "mm:ss",
                              "HH:mm x", "dd HH",       "h:mm a/p",  "HH\"h\"mm"};
  const TDateTimeParts times[] = {
      {2013, 4, 1, 0, 0, 0, 0},     {2013, 4, 1, 9, 5, 7, 3},
      {2013, 4, 1, 12, 30, 59, 45}, {2013, 4, 1, 23, 59, 59, 999},
      {2013, 4, 1, 7, 10, 1, 120},  {2013, 4, 1, 1234, 5, 7, 1000}};  // beyond a time of day
  for (const char* pattern : prepared) {
    const std::optional<TTimeOfDayPattern> compiled = TTimeOfDayPattern::Compile(pattern);
    ASSERT_TRUE(compiled.has_value()) << pattern;
    for (const TDateTimeParts& time : times) {
      std::string text = "at ";
      compiled->AppendTo(text, time);
      EXPECT_EQ(text, "at " + FormatDateTimePattern(pattern, time)) << pattern;
    }
  }
  for (const char* pattern : walkedOnly)
    EXPECT_FALSE(TTimeOfDayPattern::Compile(pattern).has_value()) << pattern;
}

}  // namespace
}  // namespace vz
