/*
 * Parses and formats the text forms of numbers, dates and times. The private *OrNothing helpers
 * return nullopt for text they reject. The public Parse* functions wrap them and raise
 * EConvertError quoting the text. Dates follow the order of the user's short date format, and
 * times accept 2 to 4 digit groups with AM or PM. Formatting uses snprintf for numbers and
 * FormatDateTimePattern with the LC_TIME locale for dates and times. ParseDateTime tries a date,
 * then a date followed by a blank and a time, then a time alone.
 */
#include "values/value_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/clock.h"
#include "platform/date_time_format.h"
#include "platform/locale_formats.h"

namespace vz {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

[[noreturn]] void RaiseNotValid(std::string_view text, std::string_view what) {
  throw EConvertError("'" + std::string(text) + "' is not a valid " + std::string(what));
}

std::optional<int> HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// Worked example: " -12" skips the blank, reads the sign and gives -12, and "-$10" gives -16.
// Blanks are accepted only before the number, so trailing blanks fail.
std::optional<int64_t> ParseIntegerOrNothing(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) i++;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::string_view rest = text.substr(i);
  if (rest.starts_with('$') || rest.starts_with("0x") || rest.starts_with("0X")) {
    const std::string_view digits = rest.substr(rest[0] == '$' ? 1 : 2);
    // Seventeen or more hexadecimal digits would exceed 64 bits.
    if (digits.empty() || digits.size() > 16) return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
      const auto digit = HexDigit(c);
      if (!digit) return std::nullopt;
      value = value << 4 | static_cast<uint64_t>(*digit);
    }
    // Hexadecimal covers all 64 bits: $FFFFFFFFFFFFFFFF is -1.
    const auto signedValue = static_cast<int64_t>(value);
    // The negation is done in unsigned arithmetic and then cast, so "-$1" gives -1 without signed
    // overflow.
    return negative ? static_cast<int64_t>(0 - value) : signedValue;
  }
  if (rest.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  for (char c : rest) {
    if (!IsDigit(c)) return std::nullopt;
    // Checked before multiplying: above 2^63/10, the product would pass 2^63.
    if (magnitude > (uint64_t{1} << 63) / 10) return std::nullopt;
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
    if (magnitude > (uint64_t{1} << 63)) return std::nullopt;
  }
  // 2^63 itself is allowed only with a minus sign, so "-9223372036854775808" gives INT64_MIN,
  // while the same digits without a sign fail.
  if (!negative && magnitude > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

// Replaces only the first '.', which is enough because the formatted numbers have at most one.
std::string WithDecimalSeparator(std::string text) {
  const std::string& separator = DecimalSeparator();
  if (separator == ".") return text;
  const size_t point = text.find('.');
  if (point != std::string::npos) text.replace(point, 1, separator);
  return text;
}

TDateTimeParts PartsOf(int32_t dayNumber, int32_t milliseconds) {
  const TCalendarDate date = CivilFromDayNumber(dayNumber);
  // A negative time (from a host value before 1899-12-30) shows as its time of day.
  const int64_t magnitude = milliseconds < 0 ? -int64_t{milliseconds} : milliseconds;
  // Worked example: 45015000 ms gives 12 h, 30 min, 15 s, 0 ms.
  const auto ms = static_cast<int>(magnitude % kMillisecondsPerDay);
  return {date.Year,       date.Month,     date.Day, ms / 3600000,
          ms / 60000 % 60, ms / 1000 % 60, ms % 1000};
}

// The order of year, month and day in the short date format, as "YMD", "DMY" or "MDY".
std::string DateOrder() {
  // Quoted literals are skipped, and only the first y, M or d of each kind counts, so "dd/MM/yyyy"
  // gives "DMY". An unclosed quote ends the scan, and a format that does not name all three parts
  // falls back to "YMD".
  const std::string format = ShortDateFormat();
  std::string order;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '\'' || c == '"') {
      const size_t close = format.find(c, i + 1);
      if (close == std::string::npos) break;
      i = close;
      continue;
    }
    char part = 0;
    if (c == 'y' || c == 'Y') part = 'Y';
    if (c == 'M' || c == 'm') part = 'M';
    if (c == 'd' || c == 'D') part = 'D';
    if (part != 0 && order.find(part) == std::string::npos) order += part;
  }
  return order.size() == 3 ? order : "YMD";
}

// Groups of digits, each followed by one separator (not a digit); empty on other text.
std::vector<int64_t> DigitGroups(std::string_view text, std::vector<size_t>* widths = nullptr) {
  // Any non-digit separates groups. A group longer than 9 digits, two separators in a row, or a
  // separator at the end gives an empty result, and so does empty text. For example, "31.12.2024"
  // gives [31, 12, 2024] with widths [2, 2, 4].
  std::vector<int64_t> groups;
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    int64_t value = 0;
    while (i < text.size() && IsDigit(text[i]) && i - start < 9)
      value = value * 10 + (text[i++] - '0');
    if (i == start || (i < text.size() && IsDigit(text[i]))) return {};
    groups.push_back(value);
    if (widths != nullptr) widths->push_back(i - start);
    if (i < text.size()) {
      i++;  // the separator
      if (i == text.size()) return {};
    }
  }
  return groups;
}

std::optional<int32_t> DateOrNothing(std::string_view text) {
  // A ':' marks the text as a time, so a date-and-time string is not taken as a date.
  if (text.find(':') != std::string_view::npos) return std::nullopt;  // the time separator
  std::vector<size_t> widths;
  const std::vector<int64_t> groups = DigitGroups(TrimBlanks(text), &widths);
  if (groups.size() != 2 && groups.size() != 3) return std::nullopt;
  std::string order = DateOrder();
  int64_t year = TodayLocal().Year, month = 0, day = 0;
  // A two-part date drops the year from the order and keeps the current year, so with "DMY" the
  // text "31.12" means 31 December of this year.
  if (groups.size() == 2) order.erase(order.find('Y'), 1);
  for (size_t k = 0; k < groups.size(); ++k) {
    if (order[k] == 'Y') {
      year = groups[k];
      // A year of one or two digits goes to 2000 below 50 and to 1900 otherwise: "24" gives 2024
      // and "87" gives 1987.
      if (widths[k] <= 2) year += year < 50 ? 2000 : 1900;
    }
    if (order[k] == 'M') month = groups[k];
    if (order[k] == 'D') day = groups[k];
  }
  // The month is range-checked before the narrowing casts; IsValidDate then checks the day against
  // that month and year.
  if (month < 1 || month > 12 ||
      !IsValidDate(year, static_cast<int>(month), static_cast<int>(day))) {
    return std::nullopt;
  }
  return static_cast<int32_t>(
      DayNumberFromCivil({year, static_cast<int>(month), static_cast<int>(day)}));
}

// Matches case-insensitively by clearing bit 0x20 of each text byte, so `marker` must be upper
// case. On a match, the marker and the blanks before it are removed from `text` in place, so
// "10:30 pm" leaves "10:30".
bool EndsWithMarker(std::string_view& text, std::string_view marker) {
  if (text.size() < marker.size()) return false;
  const std::string_view tail = text.substr(text.size() - marker.size());
  for (size_t i = 0; i < marker.size(); ++i) {
    if ((tail[i] & ~0x20) != marker[i]) return false;
  }
  text = TrimBlanks(text.substr(0, text.size() - marker.size()));
  return true;
}

std::optional<int32_t> TimeOrNothing(std::string_view text) {
  text = TrimBlanks(text);
  std::optional<bool> afternoon;
  if (EndsWithMarker(text, "PM"))
    afternoon = true;
  else if (EndsWithMarker(text, "AM"))
    afternoon = false;
  std::vector<size_t> widths;
  const std::vector<int64_t> groups = DigitGroups(text, &widths);
  if (groups.size() < 2 || groups.size() > 4) return std::nullopt;
  int64_t hour = groups[0];
  const int64_t minute = groups[1];
  const int64_t second = groups.size() > 2 ? groups[2] : 0;
  const int64_t millisecond = groups.size() > 3 ? groups[3] : 0;
  if (afternoon) {
    if (hour < 1 || hour > 12) return std::nullopt;
    // Maps 12 AM to hour 0, 12 PM to hour 12 and 1 PM to hour 13; a marker with an hour outside 1
    // to 12 has already been rejected.
    hour = hour % 12 + (*afternoon ? 12 : 0);
  }
  if (hour > 23 || minute > 59 || second > 59 || millisecond > 999) return std::nullopt;
  // Worked example: "10:30" gives (10*60+30)*60*1000 = 37800000.
  return static_cast<int32_t>(((hour * 60 + minute) * 60 + second) * 1000 + millisecond);
}

}  // namespace

int64_t ParseInteger(std::string_view text) {
  const auto value = ParseIntegerOrNothing(text);
  if (!value) RaiseNotValid(text, "integer value");
  return *value;
}

double ParseFloat(std::string_view text, std::string_view decimalSeparator) {
  std::string normalized(TrimBlanks(text));
  // Only the first occurrence of the separator becomes '.', so a second one makes the parse fail.
  if (decimalSeparator != ".") {
    const size_t at = normalized.find(decimalSeparator);
    if (at != std::string::npos)
      normalized = normalized.substr(0, at) + '.' + normalized.substr(at + decimalSeparator.size());
  }
  std::string_view digits = normalized;
  bool negative = false;
  // The sign is removed here because std::from_chars accepts '-' but not '+', and it is applied at
  // the end.
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // Only digits and a point may start a number: no "inf", "nan" or second sign.
  double value = 0;
  if (digits.empty() || !(IsDigit(digits[0]) || digits[0] == '.'))
    RaiseNotValid(text, "floating point value");
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text after the sign must be consumed, so "1.5x" and "1 5" fail, and an overflow to
  // infinity is rejected.
  if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
    RaiseNotValid(text, "floating point value");
  }
  return negative ? -value : value;
}

double ParseCurrency(std::string_view text) {
  const std::string& separator = DecimalSeparator();
  return ParseFloat(text,
                    TrimBlanks(text).find(separator) != std::string_view::npos ? separator : ".");
}

std::string FloatText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  char buffer[40];
  // A zero argument is replaced by 0.0, so -0.0 prints as "0".
  std::snprintf(buffer, sizeof buffer, "%.15g", value == 0 ? 0.0 : value);
  std::string text = buffer;
  const size_t e = text.find('e');
  if (e != std::string::npos) {
    // 1.5e+020 style exponents read as 1.5E20.
    std::string exponent = text.substr(e + 1);
    const bool negativeExponent = exponent[0] == '-';
    exponent.erase(0, 1);
    // Leading zeros are dropped, but at least one digit is kept, so "+00" becomes "0".
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    text = text.substr(0, e) + "E" + (negativeExponent ? "-" : "") + exponent;
  }
  return WithDecimalSeparator(text);
}

std::string CurrencyText(double value) {
  if (!std::isfinite(value)) return FloatText(value);
  char buffer[400];
  // "%.4f" prints every integer digit, and a 400-byte buffer holds the largest finite double in
  // that format.
  std::snprintf(buffer, sizeof buffer, "%.4f", value);
  std::string text = buffer;
  // Worked example: 12.3400 becomes "12.34", 5.0000 becomes "5", and -0.00001 prints "-0.0000" and
  // ends as "0".
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  if (text == "-0") text = "0";
  return WithDecimalSeparator(text);
}

std::string DateText(int32_t dayNumber) {
  return FormatDateTimePattern(ShortDateFormat(), PartsOf(dayNumber, 0),
                               EnvironmentLocale("LC_TIME"));
}

std::string TimeText(int32_t milliseconds) {
  return FormatDateTimePattern(LongTimeFormat(), PartsOf(1, milliseconds),
                               EnvironmentLocale("LC_TIME"));
}

std::string DateTimeText(const TVZDateTime& value) {
  std::string text = DateText(value.Date);
  // Midnight counts as no time, so the text is the date alone.
  if (value.Time != 0) {
    text += ' ';
    text += TimeText(value.Time);
  }
  return text;
}

int32_t ParseDate(std::string_view text) {
  const auto date = DateOrNothing(text);
  if (!date) RaiseNotValid(text, "date");
  return *date;
}

int32_t ParseTime(std::string_view text) {
  const auto time = TimeOrNothing(text);
  if (!time) RaiseNotValid(text, "time");
  return *time;
}

TVZDateTime ParseDateTime(std::string_view text) {
  const std::string_view trimmed = TrimBlanks(text);
  // Text that is a whole date gives midnight before any split is tried.
  if (const auto date = DateOrNothing(trimmed)) return {*date, 0};
  // Splits at the first blank, so a time with " PM" after it still parses, e.g. "1/2/2024 10:00
  // PM".
  const size_t blank = trimmed.find(' ');
  if (blank != std::string_view::npos) {
    const auto date = DateOrNothing(trimmed.substr(0, blank));
    const auto time = TimeOrNothing(trimmed.substr(blank + 1));
    if (date && time) return {*date, *time};
  }
  // A time alone falls on kHostEpochDayNumber.
  if (const auto time = TimeOrNothing(trimmed)) return {kHostEpochDayNumber, *time};
  RaiseNotValid(text, "date and time");
}

}  // namespace vz
