/*
 * Reads a parameter value and writes it back as SQL. ParameterValue tries, in order, quoted text,
 * then null/true/false ignoring case, then a whole 64-bit number, then a double, and keeps the raw
 * text when nothing matches. ParameterLiteral turns each alternative back into text that
 * ParameterValue reads as the same value.
 */
#include "shell_parameters.h"

#include <algorithm>
#include <charconv>

#include "result_writer.h"

namespace vz {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameWord(const std::string& a, const char* b) {
  const std::string_view other(b);
  return a.size() == other.size() &&
         std::equal(a.begin(), a.end(), other.begin(),
                    [](char x, char y) { return Lower(x) == Lower(y); });
}

template <typename T>
bool ParsesWhole(const std::string& text, T& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size();
}

}  // namespace

TVzdbValue ParameterValue(const std::string& text) {
  // Doubled quotes collapse: 'it''s' gives it's. The i + 2 bound keeps a quote right before the
  // closing one from swallowing it, so 'a'' gives a'.
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
    std::string value;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
      value += text[i];
      if (text[i] == '\'' && i + 2 < text.size() && text[i + 1] == '\'') ++i;
    }
    return value;
  }
  if (SameWord(text, "null")) return std::monostate{};
  if (SameWord(text, "true")) return true;
  if (SameWord(text, "false")) return false;
  int64_t whole = 0;
  // "42" becomes a whole number; "9223372036854775808" overflows int64 and is read as a double
  // instead; "4.5" is also a double.
  if (ParsesWhole(text, whole)) return whole;
  double number = 0;
  // Text that is empty or is no number, e.g. "abc" or "1e400" (out of range), stays text.
  if (!text.empty() && ParsesWhole(text, number)) return number;
  return text;
}

std::string ParameterLiteral(const TVzdbValue& value) {
  if (std::holds_alternative<std::monostate>(value)) return "NULL";
  if (const auto* flag = std::get_if<bool>(&value)) return *flag ? "TRUE" : "FALSE";
  if (const auto* whole = std::get_if<int64_t>(&value)) return std::to_string(*whole);
  if (const auto* number = std::get_if<double>(&value)) return ShortestFloatText(*number);
  if (const auto* single = std::get_if<float>(&value)) return ShortestFloatText(*single);
  // Strings are quoted with their quotes doubled, so they read back through ParameterValue as the
  // same text.
  std::string literal = "'";
  if (const auto* text = std::get_if<std::string>(&value)) {
    for (const char c : *text) {
      if (c == '\'') literal += '\'';
      literal += c;
    }
  }
  return literal + "'";
}

}  // namespace vz
