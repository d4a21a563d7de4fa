/*
 * Turns a date format string into a token list, then uses that list both to print a date-time
 * value and to read one back. The format holds words such as YYYY, MM or AMPM along with quoted or
 * plain literal text. Printing walks the tokens and appends each field, taking month and day names
 * from the LC_TIME locale. Reading takes fixed-width or one-or-two-character pieces of the text in
 * token order and builds the value at the end. The same list also yields a maximum printed width
 * and whether the format holds a date, a time or both.
 */
#include "values/date_formater.h"

#include <array>
#include <cctype>
#include <optional>

#include "platform/ascii_text.h"
#include "platform/date_time_format.h"
#include "platform/locale_formats.h"
#include "storage/exception.h"
#include "values/date_time.h"
#include "values/value_text.h"

namespace vz {
namespace {

using enum TDateFormatType;

// Indexed by TDateFormatType.
constexpr std::array<std::string_view, 26> kWords = {
    "YYYY", "YY", "YEAR", "Q",    "MONTH", "MON", "MM",  "M", "RM", "DDD", "DD", "DAY", "DY",
    "DW",   "D",  "HH12", "HH24", "HH",    "H12", "H24", "H", "NN", "N",   "SS", "S",   "AMPM"};
// This is the length of MONTH, the longest word; the parser tries lengths from this value down to
// 1.
constexpr size_t kLongestWord = 5;

// Compares case-insensitively against the words of exactly this length and returns the first
// match. A format too short from `at` matches nothing.
std::optional<TDateFormatType> WordAt(std::string_view format, size_t at, size_t length) {
  if (format.size() - at < length) return std::nullopt;
  for (size_t w = 0; w < kWords.size(); ++w) {
    if (kWords[w].size() != length) continue;
    bool same = true;
    for (size_t i = 0; i < length && same; ++i) {
      same = AsciiUpper(format[at + i]) == kWords[w][i];
    }
    if (same) return static_cast<TDateFormatType>(w);
  }
  return std::nullopt;
}

// Both tests depend on the order of kWords: the date words come first and end with D, and the time
// words run from HH12 to AMPM.
bool IsDateWord(TDateFormatType type) { return type <= dfD; }
bool IsTimeWord(TDateFormatType type) { return type >= dfHH12 && type <= dfAMPM; }

std::string Padded(int64_t value, size_t width) {
  std::string text = std::to_string(value);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

std::string RomanMonth(int month) {
  static constexpr std::array<std::string_view, 12> kRoman = {
      "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII"};
  return std::string(kRoman[static_cast<size_t>(month - 1)]);
}

// The result lies in 0..divisor-1 even for negative values: -7 with 100 gives 93.
int64_t PositiveModulo(int64_t value, int64_t divisor) {
  return (value % divisor + divisor) % divisor;
}

// Reads the text piece by piece; past its end a piece is empty.
class TTextCursor {
 public:
  explicit TTextCursor(std::string_view text) : FText(text) {}
  // The substring is clamped at the end of the text, and the position always moves on by count.
  std::string_view Take(size_t count) {
    const std::string_view piece =
        FAt < FText.size() ? FText.substr(FAt, count) : std::string_view();
    FAt += count;
    return piece;
  }
  // One digit, or two when the character after the first is a digit as well.
  std::string_view TakeOneOrTwoDigits() {
    // Only the second character is tested: "7/3" gives "7" and "12" gives "12".
    const bool two =
        FAt + 1 < FText.size() && std::isdigit(static_cast<unsigned char>(FText[FAt + 1]));
    return Take(two ? 2 : 1);
  }

 private:
  std::string_view FText;
  size_t FAt = 0;
};

int Number(std::string_view digits) { return static_cast<int>(ParseInteger(digits)); }

}  // namespace

TDateFormater::TDateFormater(std::string_view dateFormat) {
  std::string literal;
  const auto flushLiteral = [&] {
    if (!literal.empty()) FDateFormat.push_back({dfText, std::move(literal)});
    literal.clear();
  };
  for (size_t at = 0; at < dateFormat.size();) {
    const char c = dateFormat[at];
    // A quoted run becomes one text token without its quotes. An unclosed quote runs to the end of
    // the format, and empty quotes add nothing.
    if (c == '\'' || c == '"') {
      flushLiteral();
      const size_t close = dateFormat.find(c, at + 1);
      const size_t end = close == std::string_view::npos ? dateFormat.size() : close;
      if (end > at + 1)
        FDateFormat.push_back({dfText, std::string(dateFormat.substr(at + 1, end - at - 1))});
      at = end + 1;
      continue;
    }
    std::optional<TDateFormatType> word;
    size_t length = kLongestWord;
    // Trying lengths from 5 down to 1 makes the longest word win: "MONTH" is taken before "MON",
    // and "MMDD" splits into MM and DD.
    for (; length >= 1 && !word; --length) word = WordAt(dateFormat, at, length);
    if (word) {
      length++;  // the loop stepped past the length that matched
      flushLiteral();
      FDateFormat.push_back({*word, std::string(dateFormat.substr(at, length))});
      at += length;
    } else {
      // Characters that start no word join the current literal, such as the dots of DD.MM.YYYY.
      literal += c;
      at++;
    }
  }
  flushLiteral();
}

std::string TDateFormater::ToString(double dateTime) const {
  const TVZDateTime value = DateTimeToVZDateTime(dateTime);
  const TCalendarDate date = CivilFromDayNumber(value.Date);
  // The absolute value of the time part is reduced to within one day, then split into hours,
  // minutes and seconds.
  const int64_t ms = (value.Time < 0 ? -int64_t{value.Time} : value.Time) % kMillisecondsPerDay;
  const int hour = static_cast<int>(ms / 3600000), minute = static_cast<int>(ms / 60000 % 60);
  const int second = static_cast<int>(ms / 1000 % 60);
  const TDateTimeParts parts{date.Year, date.Month, date.Day, hour, minute, second, 0};
  const auto name = [&](std::string_view pattern) {
    return FormatDateTimePattern(pattern, parts, EnvironmentLocale("LC_TIME"));
  };
  std::string out;
  for (const TDateFormatToken& token : FDateFormat) {
    switch (token.TokenType) {
      case dfYYYY:
      case dfYEAR:
        out += Padded(date.Year, 4);
        break;
      case dfYY:
        // The positive modulo keeps two digits for negative years too, and 2005 prints 05.
        out += Padded(PositiveModulo(date.Year, 100), 2);
        break;
      case dfQ:
        out += std::to_string((date.Month - 1) / 3 + 1);
        break;
      case dfMONTH:
        out += name("MMMM");
        break;
      case dfMON:
        out += name("MMM");
        break;
      case dfMM:
        out += Padded(date.Month, 2);
        break;
      case dfM:
        out += std::to_string(date.Month);
        break;
      case dfRM:
        out += RomanMonth(date.Month);
        break;
      case dfDDD:
        out += name("ddd");
        break;
      case dfDD:
        out += Padded(date.Day, 2);
        break;
      case dfDAY:
        out += name("dddd");
        break;
      case dfDY:
        // Counts the day of the year from 1, so January 1 gives 1.
        out += std::to_string(DayNumberFromCivil(date) - DayNumberFromCivil({date.Year, 1, 1}) + 1);
        break;
      case dfDW:
        // The weekday number is (day number - 1) modulo 7, plus 1, so it lies in 1..7 even for
        // negative day numbers.
        out += std::to_string(PositiveModulo(int64_t{value.Date} - 1, 7) + 1);
        break;
      case dfD:
        out += std::to_string(date.Day);
        break;
      case dfHH12:
      case dfHH:
        // The 12-hour forms print hour % 12, so hour 15 prints 03.
        out += Padded(hour % 12, 2);
        break;
      case dfHH24:
        out += Padded(hour, 2);
        break;
      case dfH12:
      case dfH:
        out += std::to_string(hour % 12);
        break;
      case dfH24:
        out += std::to_string(hour);
        break;
      case dfNN:
        out += Padded(minute, 2);
        break;
      case dfN:
        out += std::to_string(minute);
        break;
      case dfSS:
        out += Padded(second, 2);
        break;
      case dfS:
        out += std::to_string(second);
        break;
      case dfAMPM:
        out += hour >= 12 ? "PM" : "AM";
        break;
      case dfText:
        out += token.Text;
        break;
    }
  }
  return out;
}

double TDateFormater::ToDate(std::string_view text) const {
  TTextCursor cursor(text);
  std::optional<int> year, month, day;
  int hour = 0, minute = 0, second = 0;
  // Tokens consume the text purely by position: their widths decide where each field starts, and
  // separators are not checked.
  for (const TDateFormatToken& token : FDateFormat) {
    switch (token.TokenType) {
      case dfYYYY:
      case dfYEAR:
        year = Number(cursor.Take(4));
        break;
      case dfYY: {
        const int twoDigits = Number(cursor.Take(2));
        // Two-digit years below 30 fall in the 2000s: 29 gives 2029 and 30 gives 1930.
        year = twoDigits < 30 ? 2000 + twoDigits : 1900 + twoDigits;
        break;
      }
      // The first month of the quarter.
      case dfQ:
        month = 3 * Number(cursor.Take(1)) - 2;
        break;
      case dfMM:
        month = Number(cursor.Take(2));
        break;
      case dfM:
        month = Number(cursor.TakeOneOrTwoDigits());
        break;
      case dfDD:
        day = Number(cursor.Take(2));
        break;
      case dfD:
        day = Number(cursor.TakeOneOrTwoDigits());
        break;
      // HH12, HH and H24 read one or two digits, while HH24 reads exactly two.
      case dfHH12:
      case dfHH:
      case dfH24:
        hour = Number(cursor.TakeOneOrTwoDigits());
        break;
      case dfHH24:
        hour = Number(cursor.Take(2));
        break;
      case dfNN:
        minute = Number(cursor.Take(2));
        break;
      case dfN:
        minute = Number(cursor.TakeOneOrTwoDigits());
        break;
      case dfSS:
        second = Number(cursor.Take(2));
        break;
      case dfS:
        second = Number(cursor.TakeOneOrTwoDigits());
        break;
      case dfAMPM: {
        // AM/PM adjusts the hour already read, so the hour token must come before it; "03"
        // followed by PM gives 15.
        const std::string word(cursor.Take(2));
        const std::string upper = AsciiUpperCase(word);
        // 12 PM is noon and 12 AM midnight.
        if (upper == "PM") {
          if (hour < 12) hour += 12;
        } else if (upper == "AM") {
          if (hour == 12) hour = 0;
        } else {
          throw EVZException(30129, "AM/PM word expected, but '%s' found", {word});
        }
        break;
      }
      // Literals and every token not handled above, names and H12 or H among them, skip as many
      // characters as the token's own text has.
      default:
        cursor.Take(token.Text.size());
        break;
    }
  }
  // Unless year, month and day are all present the date stays at the host epoch day, so a
  // time-only text gives a time on that day.
  int32_t dayNumber = kHostEpochDayNumber;
  if (year && month && day) {
    if (!IsValidDate(*year, *month, *day)) throw EConvertError("Invalid argument to date encode");
    dayNumber = static_cast<int32_t>(DayNumberFromCivil({*year, *month, *day}));
  }
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    throw EConvertError("Invalid argument to time encode");
  }
  const double date = VZDateToDateTime(dayNumber);
  const double time = VZTimeToTime(((hour * 60 + minute) * 60 + second) * 1000);
  // Before 1899-12-30 the host value runs backwards from the day: its fraction is subtracted.
  return date < 0 ? date - time : date + time;
}

// Sums a fixed allowance per token: 4 for years and Roman months, 9 for a full month name, 12 for
// a full day name, 3 for short names and the day of the year, a literal's own length, and 2 for
// everything else.
int32_t TDateFormater::GetStringMaxSize() const {
  int32_t size = 0;
  for (const TDateFormatToken& token : FDateFormat) {
    switch (token.TokenType) {
      case dfYYYY:
      case dfYEAR:
      case dfRM:
        size += 4;
        break;
      case dfQ:
        size += 1;
        break;
      case dfMONTH:
        size += 9;
        break;
      case dfMON:
      case dfDDD:
      case dfDY:  // day of the year, up to 366
        size += 3;
        break;
      case dfDAY:
        size += 12;
        break;
      case dfText:
        size += static_cast<int32_t>(token.Text.size());
        break;
      default:
        size += 2;
        break;
    }
  }
  return size;
}

// Date words only give aftDate and time words only give aftTime. Both, or neither as in a
// literal-only format, give aftDateTime.
TVZAdvancedFieldType TDateFormater::GetDataType() const {
  bool hasDate = false, hasTime = false;
  for (const TDateFormatToken& token : FDateFormat) {
    hasDate = hasDate || IsDateWord(token.TokenType);
    hasTime = hasTime || IsTimeWord(token.TokenType);
  }
  if (hasDate && !hasTime) return TVZAdvancedFieldType::aftDate;
  if (hasTime && !hasDate) return TVZAdvancedFieldType::aftTime;
  return TVZAdvancedFieldType::aftDateTime;
}

// Writes one line per token, numbered from 1: "DD." gives 1 <dfDD> = 'DD' and 2 <dfText> = '.'.
std::string TDateFormater::DebugGetTotenList() const {
  std::string list;
  for (size_t i = 0; i < FDateFormat.size(); ++i) {
    const TDateFormatToken& token = FDateFormat[i];
    const std::string_view word = token.TokenType == dfText
                                      ? std::string_view("Text")
                                      : kWords[static_cast<size_t>(token.TokenType)];
    list += std::to_string(i + 1) + " <df" + std::string(word) + "> = '" + token.Text + "'\n";
  }
  return list;
}

}  // namespace vz
