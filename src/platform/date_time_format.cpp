/*
 * Expands date and time patterns letter run by letter run, in a single pass over the pattern. A
 * first scan decides whether lowercase h is 12-hour, and month and weekday names come from ICU
 * only when a run asks for them. TTimeOfDayPattern::Compile turns a pattern of time-only numbers
 * into parts once. AppendTo then writes each value from those parts and gives the same text as
 * FormatDateTimePattern.
 */
#include "platform/date_time_format.h"

#include <unicode/dtfmtsym.h>

#include <algorithm>
#include <cctype>

#include "platform/calendar.h"

namespace vz {
namespace {

// The sign is kept outside the zero padding: Pad(-5, 2) gives "-05" and Pad(123, 2) gives "123".
std::string Pad(int64_t value, size_t width) {
  std::string text = std::to_string(value < 0 ? -value : value);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return value < 0 ? "-" + text : text;
}

// At least 1: bytes of UTF-8 text (ICU puts U+202F before AM/PM) form runs like letters.
size_t RunLength(std::string_view pattern, size_t at) {
  // The match ignores case, so "Mm" is one run of 2; bytes that are not letters form runs only of
  // the same byte.
  const int c = std::tolower(static_cast<unsigned char>(pattern[at]));
  size_t end = at;
  while (end < pattern.size() && std::tolower(static_cast<unsigned char>(pattern[end])) == c) end++;
  return end - at;
}

// `prefix` must be lower-case, because only `text` is lowered; `at` must not pass the end of
// `text`.
bool StartsWithIgnoreCase(std::string_view text, size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) return false;
  }
  return true;
}

bool HasDayPeriodMarker(std::string_view pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    // Quoted text is skipped; an unclosed quote ends the scan, since FormatDateTimePattern takes
    // everything after it as literal text.
    if (pattern[i] == '\'' || pattern[i] == '"') {
      const auto close = pattern.find(pattern[i], i + 1);
      if (close == std::string_view::npos) return false;
      i = close;
    } else if (StartsWithIgnoreCase(pattern, i, "tt") ||
               StartsWithIgnoreCase(pattern, i, "am/pm") ||
               StartsWithIgnoreCase(pattern, i, "a/p") ||
               StartsWithIgnoreCase(pattern, i, "ampm")) {
      return true;
    }
  }
  return false;
}

// Month and weekday names of a locale (ICU), English when none is named.
class TNames {
 public:
  // When ICU fails, FSymbols stays empty and names fall back to numbers.
  explicit TNames(const std::string& localeId) {
    UErrorCode status = U_ZERO_ERROR;
    FSymbols = std::make_unique<icu::DateFormatSymbols>(
        icu::Locale(localeId.empty() ? "en" : localeId.c_str()), status);
    if (U_FAILURE(status)) FSymbols.reset();
  }
  std::string Month(int month, bool longName) const {
    if (!FSymbols) return std::to_string(month);
    int32_t count = 0;
    const icu::UnicodeString* names =
        longName ? FSymbols->getMonths(count) : FSymbols->getShortMonths(count);
    return Pick(names, count, month - 1);
  }
  std::string Weekday(int weekdayFromSunday, bool longName) const {
    if (!FSymbols) return std::to_string(weekdayFromSunday + 1);
    int32_t count = 0;
    const icu::UnicodeString* names =
        longName ? FSymbols->getWeekdays(count) : FSymbols->getShortWeekdays(count);
    return Pick(names, count, weekdayFromSunday + 1);  // ICU's weekday arrays start at index 1
  }

 private:
  static std::string Pick(const icu::UnicodeString* names, int32_t count, int index) {
    // Out-of-range values, such as month 13, give empty text.
    if (index < 0 || index >= count) return {};
    std::string utf8;
    names[index].toUTF8String(utf8);
    return utf8;
  }
  std::unique_ptr<icu::DateFormatSymbols> FSymbols;
};

}  // namespace

std::string FormatDateTimePattern(std::string_view pattern, const TDateTimeParts& value,
                                  const std::string& localeId) {
  const bool twelveHour = HasDayPeriodMarker(pattern);
  const bool afternoon = value.Hour >= 12;
  std::unique_ptr<TNames> names;
  // Names are loaded on first use, so patterns made only of numbers never touch ICU.
  auto nameSource = [&]() -> const TNames& {
    if (!names) names = std::make_unique<TNames>(localeId);
    return *names;
  };
  std::string out;
  // Set by every letter run and kept across separators and quoted text, so in "hh:mm" and
  // "hh'h'mm" the mm is the minute.
  bool afterHour = false;
  for (size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == '\'' || c == '"') {
      const auto close = pattern.find(c, i + 1);
      const size_t end = close == std::string_view::npos ? pattern.size() : close;
      out.append(pattern.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    // The marker forms are tried before letter runs; "am/pm" and "a/p" copy the case of their
    // first letter, while "ampm" and "tt" always give upper case.
    if (StartsWithIgnoreCase(pattern, i, "am/pm")) {
      const bool upper = std::isupper(static_cast<unsigned char>(c));
      out += afternoon ? (upper ? "PM" : "pm") : (upper ? "AM" : "am");
      i += 5;
      continue;
    }
    if (StartsWithIgnoreCase(pattern, i, "a/p")) {
      const bool upper = std::isupper(static_cast<unsigned char>(c));
      out += afternoon ? (upper ? "P" : "p") : (upper ? "A" : "a");
      i += 3;
      continue;
    }
    if (StartsWithIgnoreCase(pattern, i, "ampm") || StartsWithIgnoreCase(pattern, i, "tt")) {
      out += afternoon ? "PM" : "AM";
      i += lower == 'a' ? 4 : 2;
      continue;
    }
    const size_t run = RunLength(pattern, i);
    switch (lower) {
      case 'y':
        // yy gives the last two digits (2024 gives "24"); yyy and longer give the full year padded
        // to four digits.
        out += run <= 2 ? Pad(value.Year % 100, 2) : Pad(value.Year, 4);
        break;
      case 'd':
        if (run <= 2) {
          out += Pad(value.Day, run);
        } else {
          const int64_t days = DaysFromCivil({value.Year, value.Month, value.Day});
          // days % 7 is negative before 1970, so 11 is added before the second modulo: day 0 gives
          // 4 (Thursday, with Sunday as 0), and day -1 gives 10 % 7 = 3 (Wednesday).
          const int weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
          out += nameSource().Weekday(weekday, run >= 4);
        }
        break;
      case 'm':
        if (afterHour) {
          out += Pad(value.Minute, std::min<size_t>(run, 2));
        } else if (run <= 2) {
          out += Pad(value.Month, run);
        } else {
          out += nameSource().Month(value.Month, run >= 4);
        }
        break;
      case 'n':
        out += Pad(value.Minute, std::min<size_t>(run, 2));
        break;
      case 'h': {
        int hour = value.Hour;
        // Only lowercase h becomes 12-hour: hour 0 gives 12 and hour 13 gives 1; H stays 0 to 23.
        if (twelveHour && c == 'h') hour = hour % 12 == 0 ? 12 : hour % 12;
        out += Pad(hour, std::min<size_t>(run, 2));
        break;
      }
      case 's':
        out += Pad(value.Second, std::min<size_t>(run, 2));
        break;
      case 'z':
        // A run of z or zz gives at least one digit, and zzz or longer gives three (7 gives
        // "007").
        out += Pad(value.Millisecond, run >= 3 ? 3 : 1);
        break;
      default:
        out.append(pattern.substr(i, run));
        break;
    }
    // Separators and other non-letters leave afterHour as it is.
    if (std::isalpha(static_cast<unsigned char>(c))) afterHour = lower == 'h';
    i += run;
  }
  return out;
}

std::optional<TTimeOfDayPattern> TTimeOfDayPattern::Compile(std::string_view pattern) {
  TTimeOfDayPattern compiled;
  bool afterHour = false;
  for (size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    const size_t run = RunLength(pattern, i);
    // Quoted text is refused, so every letter here is a field.
    if (c == '\'' || c == '"') return std::nullopt;
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      // Adjacent separator runs are merged into one literal part, so ":." becomes a single part.
      if (compiled.FParts.empty() || compiled.FParts.back().Field != 0)
        compiled.FParts.emplace_back();
      compiled.FParts.back().Literal.append(pattern.substr(i, run));
      i += run;
      continue;
    }
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto twoAtMost = static_cast<uint8_t>(std::min<size_t>(run, 2));
    switch (lower) {
      case 'h':
        compiled.FParts.push_back({'h', twoAtMost, {}});
        break;
      case 'm':
        // Because t and a fall to the default and are refused, a compiled pattern never has a day
        // period marker. Its h therefore stays 24-hour, just as FormatDateTimePattern leaves it.
        if (!afterHour) return std::nullopt;  // the month, a date part
        compiled.FParts.push_back({'n', twoAtMost, {}});
        break;
      case 'n':
      case 's':
        compiled.FParts.push_back({lower, twoAtMost, {}});
        break;
      case 'z':
        compiled.FParts.push_back({'z', static_cast<uint8_t>(run >= 3 ? 3 : 1), {}});
        break;
      default:
        return std::nullopt;  // names, day periods, date parts, letters standing for themselves
    }
    afterHour = lower == 'h';
    i += run;
  }
  for (const TPart& part : compiled.FParts) {
    // Three characters per field is enough for any number below 1000, since widths are at most 3.
    compiled.FMaxLength += part.Field == 0 ? part.Literal.size() : 3;
  }
  return compiled;
}

namespace {

int NumberOf(char field, const TDateTimeParts& value) {
  switch (field) {
    case 'h':
      return value.Hour;
    case 'n':
      return value.Minute;
    case 's':
      return value.Second;
    default:
      return value.Millisecond;
  }
}

}  // namespace

// The text is made on the stack and appended at once, as it is made for every row of an
// export.
void TTimeOfDayPattern::AppendTo(std::string& out, const TDateTimeParts& value) const {
  char buffer[64];
  // Nothing has been appended yet when either fallback is taken, so the output never holds half a
  // time.
  if (FMaxLength > sizeof buffer) return AppendEachPart(out, value);
  char* at = buffer;
  for (const TPart& part : FParts) {
    if (part.Field == 0) {
      at = std::copy(part.Literal.begin(), part.Literal.end(), at);
      continue;
    }
    const int number = NumberOf(part.Field, value);
    if (number < 0 || number >= 1000) return AppendEachPart(out, value);
    // A worked case: number 7 with width 2 gives "07", and 123 with width 1 gives "123".
    const size_t length = number >= 100 ? 3 : number >= 10 ? 2 : 1;
    for (size_t zero = length; zero < part.Width; ++zero) *at++ = '0';
    if (length == 3) *at++ = static_cast<char>('0' + number / 100);
    if (length >= 2) *at++ = static_cast<char>('0' + number / 10 % 10);
    *at++ = static_cast<char>('0' + number % 10);
  }
  out.append(buffer, at);
}

void TTimeOfDayPattern::AppendEachPart(std::string& out, const TDateTimeParts& value) const {
  for (const TPart& part : FParts) {
    if (part.Field == 0) {
      out += part.Literal;
    } else {
      out += Pad(NumberOf(part.Field, value), part.Width);
    }
  }
}

}  // namespace vz
