// Formats a date and time with the platform pattern letters of the user's formats:
//   d dd ddd dddd   day, two-digit day, short and long weekday name
//   M MM MMM MMMM   month, two-digit month, short and long month name
//   yy yyyy         two-digit and full year
//   h hh H HH       hour (h is 12-hour when the pattern has an AM/PM marker)
//   m mm n nn       minute (m/mm right after an hour; elsewhere m/M is the month)
//   s ss z zzz      second, millisecond
//   tt AM/PM am/pm a/p ampm    morning/afternoon marker
//   'text' "text"   literal text; every other character stands for itself
// Letters are read without regard to case, except that the marker forms keep theirs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz {

struct TDateTimeParts {
  int64_t Year = 0;
  int Month = 1, Day = 1;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// `localeId` names the language of month and weekday names (empty: English).
std::string FormatDateTimePattern(std::string_view pattern, const TDateTimeParts& value,
                                  const std::string& localeId = {});

// A pattern of hours, minutes, seconds and milliseconds with separators (no names, no day
// period marker, no quoted text), read once: appending a time in it gives exactly what
// FormatDateTimePattern gives, without walking the pattern again for every value.
class TTimeOfDayPattern {
 public:
  // None when the pattern holds anything else.
  static std::optional<TTimeOfDayPattern> Compile(std::string_view pattern);
  void AppendTo(std::string& out, const TDateTimeParts& value) const;

 private:
  struct TPart {
    char Field = 0;  // 'h', 'n', 's', 'z', or 0 for literal text
    uint8_t Width = 0;
    std::string Literal;
  };
  // Part by part, for numbers of any size.
  void AppendEachPart(std::string& out, const TDateTimeParts& value) const;
  std::vector<TPart> FParts;
  size_t FMaxLength = 0;  // the longest text of numbers below 1000
};

}  // namespace vz
