// The engine's one exception: a message and the native error code of its raise site.
// The message reads "<text> - Native error: <code>".
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace vz {

// One argument of a formatted engine message: any integer, floating-point number or text.
// An integer remembers whether it had 32 or 64 bits, which %u and %x show unsigned.
class TFormatArg {
 public:
  using TValue = std::variant<int64_t, double, std::string>;
  template <std::integral T>
  TFormatArg(T value) : FValue(static_cast<int64_t>(value)), FWide(sizeof(T) > 4) {}
  template <std::floating_point T>
  TFormatArg(T value) : FValue(static_cast<double>(value)) {}
  TFormatArg(std::string_view text) : FValue(std::string(text)) {}
  TFormatArg(const char* text) : FValue(std::string(text)) {}
  TFormatArg(const std::string& text) : FValue(text) {}

  const TValue& Value() const { return FValue; }
  bool IsWide() const { return FWide; }

 private:
  TValue FValue;
  bool FWide = false;
};

// printf-style formatting with the placeholders %d %u %x %s %f %g %e %% (flags "-",
// width, precision and an "index:" prefix allowed). %d %u %x take integers, %f %g %e
// floating-point numbers, %s text; width and precision of %s count characters. A text of
// more than 4096 bytes shows its first 1000 characters and "...", and a NUL in a text shows
// as \0, so that an echoed input never floods or cuts the message. %e writes
// `precision` digits (default 15) and an exponent of at least three digits, %g at most
// `precision` significant digits (default 15) without trailing zeros. Empty when the
// format does not match its arguments: too few, or of the wrong kind for a placeholder.
std::optional<std::string> FormatWithArgs(std::string_view format,
                                          std::initializer_list<TFormatArg> args);

class EVZException : public std::runtime_error {
 public:
  // Code printed with at least five digits, zero-padded ("%.5d").
  EVZException(int32_t nativeErrorCode, std::string_view message);
  // Code printed in a field of five, blank-padded ("%5d"); a format that does not match
  // its arguments is kept as the text, followed by " Arguments are invalid!".
  EVZException(int32_t nativeErrorCode, std::string_view format,
               std::initializer_list<TFormatArg> args);

  int32_t NativeError() const { return FNativeError; }

 private:
  int32_t FNativeError;
};

}  // namespace vz
