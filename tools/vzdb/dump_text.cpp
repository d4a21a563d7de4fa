/*
 * Turns stored field values into their dump text. DumpFieldValue cuts a field's bytes out of a
 * memory record by offset and size, then picks a formatter by the field's base type. Text goes
 * through EscapeDumpText, with 8-bit text first decoded from the ANSI code page. Integers and
 * floats become decimal, dates and times go through the calendar conversion, and bytes and any
 * unlisted type become hex via DumpHex.
 */
#include "dump_text.h"

#include <charconv>
#include <cstdio>

#include "platform/code_page.h"
#include "values/date_time.h"
#include "values/value_codec.h"

namespace vz {

namespace {

// std::to_chars with no format or precision gives the shortest text that reads back to the same
// value, so 0.1 prints as "0.1".
template <typename T>
std::string Shortest(T value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// CivilFromDayNumber gives the calendar date. The year is widened to long long and padded to at
// least four digits, so year 5 prints as "0005".
std::string DateText(int32_t dayNumber) {
  const TCalendarDate date = CivilFromDayNumber(dayNumber);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d", static_cast<long long>(date.Year),
                date.Month, date.Day);
  return buffer;
}

// The value is widened to 64 bits before negating, because negating the lowest int32 would
// overflow. Hours do not wrap at 24, and 3723004 ms prints as "01:02:03.004".
std::string TimeText(int32_t milliseconds) {
  const int64_t ms = milliseconds < 0 ? -int64_t{milliseconds} : milliseconds;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%s%02lld:%02lld:%02lld.%03lld", milliseconds < 0 ? "-" : "",
                static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  return buffer;
}

}  // namespace

std::string EscapeDumpText(std::u16string_view text) {
  std::u16string escaped;
  escaped.reserve(text.size());
  for (const char16_t c : text) {
    switch (c) {
      case u'\\':
        escaped += u"\\\\";
        break;
      case u'\t':
        escaped += u"\\t";
        break;
      case u'\r':
        escaped += u"\\r";
        break;
      case u'\n':
        escaped += u"\\n";
        break;
      default:
        // Only control characters below 0x20 reach here, so c >> 4 is 0 or 1; 0x1b prints as
        // "\x1b".
        if (c < 0x20) {
          const char* digits = "0123456789abcdef";
          escaped += u"\\x";
          escaped += static_cast<char16_t>(digits[c >> 4]);
          escaped += static_cast<char16_t>(digits[c & 15]);
        } else {
          escaped += c;
        }
    }
  }
  // Escaping works on UTF-16 code units, so surrogate pairs pass through untouched and the whole
  // result is converted to UTF-8 once.
  return Utf16ToUtf8(escaped);
}

std::string DumpHex(std::span<const uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const uint8_t byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

std::string DumpAnsiText(std::string_view text) { return EscapeDumpText(AnsiToUnicode(text)); }

std::string DumpFieldValue(const TVZFieldDef& field, std::span<const uint8_t> record) {
  using enum TVZBaseFieldType;
  // The field's offset plus its data size must lie inside the record span.
  const TVZBytes data = record.subspan(field.FMemoryOffset, field.FMemoryDataSize);
  switch (field.FBaseFieldType) {
    case bftChar:
    case bftVarchar:
      return DumpAnsiText(AnsiTextOf(data));
    case bftWideChar:
    case bftWideVarchar: {
      const TWideTextOf wide(data);
      return EscapeDumpText(wide.View());
    }
    case bftSignedInt8:
    case bftSignedInt16:
    case bftSignedInt32:
    case bftSignedInt64:
    case bftUnsignedInt8:
    case bftUnsignedInt16:
    case bftUnsignedInt32:
      return std::to_string(DecodeInteger(field.FBaseFieldType, data));
    case bftSingle:
      // The 32 stored bits are reinterpreted as a float and printed as one, so 0.1f shows as "0.1"
      // rather than the longer double expansion.
      return Shortest(std::bit_cast<float>(DecodeFixed32(data.data())));
    case bftDouble:
    case bftExtended:
    case bftCurrency:
      return Shortest(DecodeFloat(field.FBaseFieldType, data));
    case bftDate:
      return DateText(static_cast<int32_t>(DecodeFixed32(data.data())));
    case bftTime:
      return TimeText(static_cast<int32_t>(DecodeFixed32(data.data())));
    case bftDateTime: {
      const TVZDateTime value = DecodeDateTime(data);
      return DateText(value.Date) + " " + TimeText(value.Time);
    }
    case bftLogical:
      return DecodeLogical(data) ? "true" : "false";
    case bftBytes:
    case bftVarBytes:
      // At most FFieldSize bytes are shown, even when the memory slot holds more.
      return DumpHex(
          data.first(std::min<size_t>(data.size(), static_cast<size_t>(field.FFieldSize))));
    // Every base type not listed above is printed as raw hex.
    default:
      return DumpHex(data);
  }
}

}  // namespace vz
