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

std::string Align(std::string text, const TPlaceholder& spec) {
  if (spec.width > 0 && text.size() < static_cast<size_t>(spec.width)) {
    const std::string fill(spec.width - text.size(), ' ');
    text = spec.leftAlign ? text + fill : fill + text;
  }
  return text;
}

std::optional<std::string> FormatOne(const TPlaceholder& spec, const TFormatArg::TValue& arg) {
  char buffer[512];
  switch (spec.kind) {
    case 'd': case 'u': case 'x': {
      const int64_t* value = std::get_if<int64_t>(&arg);
      if (value == nullptr) return std::nullopt;
      std::string digits;
      if (spec.kind == 'x') {
        std::snprintf(buffer, sizeof buffer, "%llX", static_cast<unsigned long long>(*value));
      } else {
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(*value));
      }
      digits = buffer;
      // The precision of an integer is its minimum number of digits.
      const bool negative = !digits.empty() && digits[0] == '-';
      const size_t count = digits.size() - (negative ? 1 : 0);
      if (spec.precision > 0 && count < static_cast<size_t>(spec.precision)) {
        digits.insert(negative ? 1 : 0, spec.precision - count, '0');
      }
      return Align(digits, spec);
    }
    case 'f': case 'g': case 'e': {
      double number = 0;
      if (const double* d = std::get_if<double>(&arg)) {
        number = *d;
      } else if (const int64_t* i = std::get_if<int64_t>(&arg)) {
        number = static_cast<double>(*i);
      } else {
        return std::nullopt;
      }
      const char format[] = {'%', '.', '*', spec.kind, '\0'};
      std::snprintf(buffer, sizeof buffer, format, spec.precision < 0 ? (spec.kind == 'g' ? 15 : 2) : std::min(spec.precision, 100), number);
      return Align(buffer, spec);
    }
    case 's': {
      const std::string* text = std::get_if<std::string>(&arg);
      if (text == nullptr) return std::nullopt;
      std::string value = *text;
      if (spec.precision >= 0 && value.size() > static_cast<size_t>(spec.precision)) value.resize(spec.precision);
      return Align(value, spec);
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

std::optional<std::string> FormatWithArgs(std::string_view format, std::initializer_list<TFormatArg> args) {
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
    TPlaceholder spec;
    size_t scan = i;
    const int leading = ReadNumber(format, scan);
    if (scan < format.size() && format[scan] == ':' && scan > i) {
      next = static_cast<size_t>(leading);
      i = scan + 1;
    }
    if (i < format.size() && format[i] == '-') {
      spec.leftAlign = true;
      i++;
    }
    if (i < format.size() && format[i] >= '0' && format[i] <= '9') spec.width = ReadNumber(format, i);
    if (i < format.size() && format[i] == '.') {
      i++;
      spec.precision = ReadNumber(format, i);
    }
    if (i >= format.size()) return std::nullopt;
    spec.kind = static_cast<char>(std::tolower(static_cast<unsigned char>(format[i])));
    if (next >= values.size()) return std::nullopt;
    const auto piece = FormatOne(spec, values[next++].Value());
    if (!piece) return std::nullopt;
    out += *piece;
  }
  return out;
}

EVZException::EVZException(int32_t nativeErrorCode, std::string_view message)
    : std::runtime_error(ComposeMessage(message, "%.5d", nativeErrorCode)), FNativeError(nativeErrorCode) {}

EVZException::EVZException(int32_t nativeErrorCode, std::string_view format,
                           std::initializer_list<TFormatArg> args)
    : std::runtime_error(ComposeMessage(
          FormatWithArgs(format, args).value_or(std::string(format) + " Arguments are invalid!"), "%5d",
          nativeErrorCode)),
      FNativeError(nativeErrorCode) {}

}  // namespace vz
