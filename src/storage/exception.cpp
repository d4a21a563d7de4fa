#include "storage/exception.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace vz {
namespace {

std::string ComposeMessage(std::string_view text, const char* codeFormat, int32_t code) {
  char codeText[16];
  std::snprintf(codeText, sizeof codeText, codeFormat, static_cast<int>(code));
  std::string message(text);
  message += " - Native error: ";
  message += codeText;
  return message;
}

struct TPlaceholder {
  bool leftAlign = false;
  int width = -1;
  int precision = -1;
  char kind = 0;
};

// Text length in UTF-16 units, as the program counts characters.
size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (const unsigned char c : text) {
    if ((c & 0xC0) != 0x80) count++;  // a lead or single byte starts a character
    if (c >= 0xF0) count++;           // four-byte forms are surrogate pairs
  }
  return count;
}

// The longest start of `text` with at most `limit` UTF-16 units, never splitting a character.
std::string_view FirstCharacters(std::string_view text, size_t limit) {
  size_t units = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if ((c & 0xC0) == 0x80) continue;
    units += c >= 0xF0 ? 2 : 1;
    if (units > limit) return text.substr(0, at);
  }
  return text;
}

// Text arguments often echo input (names, tokens, values). One of more than kLongArgument
// bytes is cut to its first kShownOfLongArgument characters and "...", so that a message
// stays readable and bounded; a message quoting a cut one stays below the threshold and is
// not cut again. A NUL is written as \0: it would end the message for every reader of
// what(), the code with it.
constexpr size_t kLongArgument = 4096;
constexpr size_t kShownOfLongArgument = 1000;

std::string Presentable(std::string_view text) {
  const bool cut = text.size() > kLongArgument;
  if (cut) text = FirstCharacters(text, kShownOfLongArgument);
  std::string shown;
  shown.reserve(text.size() + 3);
  for (const char c : text) {
    if (c == '\0') {
      shown += "\\0";
    } else {
      shown += c;
    }
  }
  if (cut) shown += "...";
  return shown;
}

std::string Align(std::string text, const TPlaceholder& placeholder) {
  const size_t length = CharacterCount(text);
  if (placeholder.width > 0 && length < static_cast<size_t>(placeholder.width)) {
    const std::string fill(placeholder.width - length, ' ');
    text = placeholder.leftAlign ? text + fill : fill + text;
  }
  return text;
}

// C writes at least two exponent digits with a sign; %e wants three, %g none to spare.
std::string ReshapeExponent(std::string number, size_t minDigits, bool keepPlus) {
  const size_t e = number.find('E');
  if (e == std::string::npos || e + 1 >= number.size()) return number;
  const char sign = number[e + 1];
  std::string digits = number.substr(e + 2);
  const size_t firstSignificant = std::min(digits.find_first_not_of('0'), digits.size() - 1);
  digits.erase(0, firstSignificant);
  if (digits.size() < minDigits) digits.insert(0, minDigits - digits.size(), '0');
  number.resize(e + 1);
  if (sign == '-' || keepPlus) number += sign;
  return number + digits;
}

std::optional<std::string> FormatOne(const TPlaceholder& placeholder, const TFormatArg& arg) {
  char buffer[512];
  switch (placeholder.kind) {
    case 'd':
    case 'u':
    case 'x': {
      const int64_t* value = std::get_if<int64_t>(&arg.Value());
      if (value == nullptr) return std::nullopt;
      // %u and %x show the bits of the argument's own width.
      const unsigned long long bits =
          arg.IsWide() ? static_cast<uint64_t>(*value) : static_cast<uint32_t>(*value);
      if (placeholder.kind == 'x') {
        std::snprintf(buffer, sizeof buffer, "%llX", bits);
      } else if (placeholder.kind == 'u') {
        std::snprintf(buffer, sizeof buffer, "%llu", bits);
      } else {
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(*value));
      }
      std::string digits = buffer;
      // The precision of an integer is its minimum number of digits.
      const bool negative = digits[0] == '-';
      const size_t count = digits.size() - (negative ? 1 : 0);
      if (placeholder.precision > 0 && count < static_cast<size_t>(placeholder.precision)) {
        digits.insert(negative ? 1 : 0, placeholder.precision - count, '0');
      }
      return Align(digits, placeholder);
    }
    case 'f':
    case 'g':
    case 'e': {
      const double* number = std::get_if<double>(&arg.Value());
      if (number == nullptr) return std::nullopt;
      if (placeholder.kind == 'f') {
        std::snprintf(buffer, sizeof buffer, "%.*f",
                      placeholder.precision < 0 ? 2 : std::min(placeholder.precision, 100),
                      *number);
        return Align(buffer, placeholder);
      }
      const int digits = placeholder.precision < 0 ? 15 : std::clamp(placeholder.precision, 1, 18);
      if (placeholder.kind == 'e') {
        std::snprintf(buffer, sizeof buffer, "%.*E", digits - 1, *number);
        return Align(ReshapeExponent(buffer, 3, true), placeholder);
      }
      std::snprintf(buffer, sizeof buffer, "%.*G", digits, *number);
      return Align(ReshapeExponent(buffer, 1, false), placeholder);
    }
    case 's': {
      const std::string* text = std::get_if<std::string>(&arg.Value());
      if (text == nullptr) return std::nullopt;
      const std::string shown = Presentable(*text);
      std::string_view value = shown;
      if (placeholder.precision >= 0)
        value = FirstCharacters(value, static_cast<size_t>(placeholder.precision));
      return Align(std::string(value), placeholder);
    }
    default:
      return std::nullopt;
  }
}

int ReadNumber(std::string_view format, size_t& at) {
  int value = 0;
  while (at < format.size() && format[at] >= '0' && format[at] <= '9') {
    value = std::min(value * 10 + (format[at] - '0'), 100000);
    at++;
  }
  return value;
}

}  // namespace

std::optional<std::string> FormatWithArgs(std::string_view format,
                                          std::initializer_list<TFormatArg> args) {
  const std::vector<TFormatArg> values(args);
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (++i >= format.size()) return std::nullopt;
    if (format[i] == '%') {
      out += '%';
      continue;
    }
    TPlaceholder placeholder;
    size_t scan = i;
    const int leading = ReadNumber(format, scan);
    if (scan < format.size() && format[scan] == ':' && scan > i) {
      next = static_cast<size_t>(leading);
      i = scan + 1;
    }
    if (i < format.size() && format[i] == '-') {
      placeholder.leftAlign = true;
      i++;
    }
    if (i < format.size() && format[i] >= '0' && format[i] <= '9')
      placeholder.width = ReadNumber(format, i);
    if (i < format.size() && format[i] == '.') {
      i++;
      placeholder.precision = ReadNumber(format, i);
    }
    if (i >= format.size()) return std::nullopt;
    placeholder.kind = static_cast<char>(std::tolower(static_cast<unsigned char>(format[i])));
    if (next >= values.size()) return std::nullopt;
    const auto piece = FormatOne(placeholder, values[next++]);
    if (!piece) return std::nullopt;
    out += *piece;
  }
  return out;
}

EVZException::EVZException(int32_t nativeErrorCode, std::string_view message)
    : std::runtime_error(ComposeMessage(message, "%.5d", nativeErrorCode)),
      FNativeError(nativeErrorCode) {}

EVZException::EVZException(int32_t nativeErrorCode, std::string_view format,
                           std::initializer_list<TFormatArg> args)
    : std::runtime_error(ComposeMessage(
          FormatWithArgs(format, args).value_or(std::string(format) + " Arguments are invalid!"),
          "%5d", nativeErrorCode)),
      FNativeError(nativeErrorCode) {}

}  // namespace vz
