/*
 * Converts one encoded value into the encoding of another base type. ConvertValue copies data of
 * the same type as it is. It sends text sources through FromText, which reads them through a
 * TSourceText, and decodes every other source before handing it to a From* helper chosen by source
 * type; each helper then picks a builder by target type. The builders allocate the result from the
 * engine's memory manager. String results get a zero terminator, and fixed-width results get
 * BaseTypeDataSize(target, 0) bytes. An empty result means the pair has no conversion, a number
 * outside the target's range raises 30300, and text that does not parse raises EConvertError from
 * the text parsers.
 */
#include "values/value_convert.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/code_page.h"
#include "storage/coding.h"
#include "storage/memory_manager.h"
#include "values/value_errors.h"
#include "values/value_text.h"

namespace vz {
namespace {

using enum TVZBaseFieldType;

bool IsAnsiType(TVZBaseFieldType type) { return type == bftChar || type == bftVarchar; }
bool IsWideType(TVZBaseFieldType type) { return type == bftWideChar || type == bftWideVarchar; }

// Copies the bytes and appends `terminatorSize` zero bytes; "abc" with a terminator of 1 becomes 4
// bytes. The size is checked against INT32_MAX because the allocator and TVZConvertedValue::Size
// are 32-bit.
TVZConvertedValue Bytes(std::span<const uint8_t> bytes, size_t terminatorSize) {
  const size_t size = bytes.size() + terminatorSize;
  if (size > INT32_MAX) RaiseValueOutOfRange(std::to_string(size) + " bytes", "STRING");
  TVZConvertedValue result{AllocateValueData(static_cast<int32_t>(size)),
                           static_cast<int32_t>(size)};
  // The copy is skipped for an empty span, whose data pointer may be null; the terminator is still
  // written.
  if (!bytes.empty()) std::memcpy(result.Data.get(), bytes.data(), bytes.size());
  std::memset(result.Data.get() + bytes.size(), 0, terminatorSize);
  return result;
}

TVZConvertedValue AnsiValue(std::string_view text) {
  return Bytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, 1);
}

// Writes each UTF-16 unit with EncodeFixed16 and then one zero unit, so "ab" becomes 6 bytes.
TVZConvertedValue WideValue(std::u16string_view text) {
  const size_t size = (text.size() + 1) * 2;
  if (size > INT32_MAX) RaiseValueOutOfRange(std::to_string(size) + " bytes", "WIDESTRING");
  TVZConvertedValue result{AllocateValueData(static_cast<int32_t>(size)),
                           static_cast<int32_t>(size)};
  for (size_t i = 0; i <= text.size(); ++i) {
    EncodeFixed16(result.Data.get() + i * 2, i < text.size() ? text[i] : 0);
  }
  return result;
}

// UTF-8 text (numbers, dates, "True") as a value of a string type; no value for others.
TVZConvertedValue TextValue(const std::string& utf8, TVZBaseFieldType target) {
  // 8-bit targets take the UTF-8 text through UTF-16 into the ANSI code page, so characters follow
  // UnicodeToAnsi's mapping.
  if (IsAnsiType(target)) return AnsiValue(UnicodeToAnsi(Utf8ToUtf16(utf8)));
  if (IsWideType(target)) return WideValue(Utf8ToUtf16(utf8));
  return {};
}

// Allocates exactly the fixed width of `target` and lets `write` fill it, so each encoder must
// write that whole width.
template <typename TWrite>
TVZConvertedValue FixedValue(TVZBaseFieldType target, TWrite write) {
  const int32_t size = BaseTypeDataSize(target, 0);
  TVZConvertedValue result{AllocateValueData(size), size};
  write(result.Data.get());
  return result;
}

TVZConvertedValue IntegerValue(TVZBaseFieldType target, int64_t value) {
  return FixedValue(target, [&](uint8_t* out) { EncodeInteger(target, value, out); });
}

TVZConvertedValue FloatValue(TVZBaseFieldType target, double value) {
  return FixedValue(target, [&](uint8_t* out) { EncodeFloat(target, value, out); });
}

TVZConvertedValue DateTimeValue(const TVZDateTime& value) {
  return FixedValue(bftDateTime, [&](uint8_t* out) { EncodeDateTime(value, out); });
}

TVZConvertedValue LogicalValue(bool value) {
  return FixedValue(bftLogical, [&](uint8_t* out) { EncodeLogical(value, out); });
}

// A whole number as any numeric type, a day number or milliseconds.
TVZConvertedValue NumberValue(TVZBaseFieldType target, int64_t value) {
  // Dates and times are stored as integers (a day number and milliseconds), so the integer encoder
  // writes them.
  if (IsIntegerType(target) || target == bftDate || target == bftTime)
    return IntegerValue(target, value);
  if (IsFloatType(target)) return FloatValue(target, static_cast<double>(value));
  return {};
}

// Truncates toward zero (-2.7 gives -2) and raises 30300 with the original value when the whole
// part cannot be held in int64. The negated test also rejects NaN, because every comparison with
// NaN is false.
int64_t Truncated(double value, TVZBaseFieldType target) {
  const double whole = std::trunc(value);
  // 2^63 itself does not fit; every double below it does.
  if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0))
    RaiseValueOutOfRange(value, BaseTypeName(target));
  return static_cast<int64_t>(whole);
}

// The fixed text forms of date-times: groups of exactly the given digit counts, each
// followed by one character that is not a digit (optional after the last group).
std::optional<std::vector<int>> FixedGroups(std::string_view text,
                                            std::initializer_list<int> widths) {
  // Worked example: "2024-01-31" with widths {4, 2, 2} reads 2024, skips '-', reads 01, skips '-',
  // reads 31 and gives [2024, 1, 31]. "2024-1-31" fails because the second group has only one
  // digit.
  std::vector<int> values;
  size_t at = 0;
  size_t group = 0;
  for (int width : widths) {
    int value = 0;
    for (int k = 0; k < width; ++k, ++at) {
      if (at >= text.size() || text[at] < '0' || text[at] > '9') return std::nullopt;
      value = value * 10 + (text[at] - '0');
    }
    values.push_back(value);
    // The group is counted before the end of text is checked, so text that ends after a group that
    // is not the last one fails at the next branch.
    const bool last = ++group == widths.size();
    if (at < text.size()) {
      // A digit right after a full group means the group was too long, e.g. "20240-01-01".
      if (text[at] >= '0' && text[at] <= '9') return std::nullopt;
      at++;
    } else if (!last) {
      return std::nullopt;
    }
  }
  // Rejects any text left after the last group. For example, "2024-01-31 12:00" does not match {4,
  // 2, 2}, which is why FixedDateTime tries the six-group form first.
  if (at != text.size()) return std::nullopt;
  return values;
}

std::optional<int32_t> FixedDate(const std::vector<int>& groups) {
  // IsValidDate rejects impossible days such as 2023-02-29; the groups cannot be negative because
  // they hold only digits.
  if (!IsValidDate(groups[0], groups[1], groups[2])) return std::nullopt;
  return static_cast<int32_t>(DayNumberFromCivil({groups[0], groups[1], groups[2]}));
}

std::optional<int32_t> FixedTime(int hour, int minute, int second) {
  // Only upper limits are checked because the groups cannot be negative. Worked example: 12:30:15
  // gives ((12*60+30)*60+15)*1000 = 45015000.
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return ((hour * 60 + minute) * 60 + second) * 1000;
}

// Tries date and time first, then date alone. Text whose six groups fail validation also fails the
// three-group form because of the text left over, so the caller falls back to the locale parsers.
std::optional<TVZDateTime> FixedDateTime(std::string_view text) {
  if (const auto groups = FixedGroups(text, {4, 2, 2, 2, 2, 2})) {
    const auto date = FixedDate(*groups);
    const auto time = FixedTime((*groups)[3], (*groups)[4], (*groups)[5]);
    if (date && time) return TVZDateTime{*date, *time};
  }
  if (const auto groups = FixedGroups(text, {4, 2, 2})) {
    if (const auto date = FixedDate(*groups)) return TVZDateTime{*date, 0};
  }
  return std::nullopt;
}

// A string value, kept as it came and converted to the other forms on demand.
class TSourceText {
 public:
  // `data` is referenced and not copied, so the caller's bytes must outlive the object and every
  // view it returns.
  TSourceText(TVZBytes data, TVZBaseFieldType type) : FData(data), FType(type) {}

  // Wide CLOB counts as wide, so its bytes are read as UTF-16.
  bool IsWide() const {
    return FType == bftWideChar || FType == bftWideVarchar || FType == bftWideClob;
  }
  // CLOB data has no terminator and is taken whole.
  std::string_view Ansi() const {
    if (FType == bftClob) return {reinterpret_cast<const char*>(FData.data()), FData.size()};
    // For 8-bit sources Ansi never calls Wide, and Wide calls Ansi only for 8-bit sources, so the
    // two accessors never recurse into each other.
    if (!IsWide()) return AnsiTextOf(FData);
    // A wide source is converted to ANSI once, and the result is cached in FAnsi.
    if (!FAnsi) FAnsi = UnicodeToAnsi(Wide());
    return *FAnsi;
  }
  std::u16string_view Wide() const {
    if (!FWide) {
      if (IsWide()) {
        const TWideTextOf text(FData);
        FWide = std::u16string(text.View());
      } else {
        FWide = AnsiToUnicode(Ansi());
      }
    }
    return *FWide;
  }
  std::string Utf8() const { return Utf16ToUtf8(Wide()); }

 private:
  TVZBytes FData;
  TVZBaseFieldType FType;
  // Conversion caches filled lazily by the const accessors; the views those accessors return point
  // into these members, so they stay valid only while the object lives.
  mutable std::optional<std::string> FAnsi;
  mutable std::optional<std::u16string> FWide;
};

// Tests the target type in a fixed order. Text targets copy the text in the target's width, and
// numeric, logical, date and time targets parse the UTF-8 form of the text. BLOB accepts only
// string sources. Any other pair gives no data.
TVZConvertedValue FromText(TVZBytes data, TVZBaseFieldType source, TVZBaseFieldType target) {
  const TSourceText text(data, source);
  if (IsAnsiType(target)) return AnsiValue(text.Ansi());
  if (IsWideType(target)) return WideValue(text.Wide());
  if (IsIntegerType(target)) {
    const std::string utf8 = text.Utf8();
    const int64_t value = ParseInteger(utf8);
    // A value that parses as int64 but not into the narrower target raises EConvertError, not
    // 30300. For example, "300" fails for an unsigned 8-bit target.
    if (!IntegerFits(target, value))
      throw EConvertError("'" + utf8 + "' is not a valid integer value");
    return IntegerValue(target, value);
  }
  // Currency is tested before the general float case so that its text may use the locale's decimal
  // separator (ParseCurrency) instead of only ".".
  if (target == bftCurrency) return FloatValue(target, ParseCurrency(text.Utf8()));
  if (IsFloatType(target)) return FloatValue(target, ParseFloat(text.Utf8()));
  if (target == bftLogical) {
    const std::string utf8 = text.Utf8();
    // Only "1" and "true" in any ASCII case give true; any other text, "yes" included, gives false
    // and raises no error.
    return LogicalValue(utf8 == "1" || EqualsIgnoreAsciiCase(utf8, "TRUE"));
  }
  // Only 8-bit text is tried in the fixed forms before the locale's parsers.
  const bool fixedForms = !text.IsWide();
  if (target == bftDateTime) {
    if (fixedForms) {
      if (const auto value = FixedDateTime(text.Ansi())) return DateTimeValue(*value);
    }
    return DateTimeValue(ParseDateTime(text.Utf8()));
  }
  if (target == bftDate) {
    if (fixedForms) {
      // A date target keeps only the day of a fixed date-time, so "2024-01-31 10:00:00" becomes
      // that day with its time dropped.
      if (const auto value = FixedDateTime(text.Ansi())) return IntegerValue(target, value->Date);
    }
    return IntegerValue(target, ParseDate(text.Utf8()));
  }
  if (target == bftTime) {
    if (fixedForms) {
      // The fixed time form is exactly HH MM SS with two digits each and one non-digit between
      // groups, e.g. "09:05:00".
      if (const auto groups = FixedGroups(text.Ansi(), {2, 2, 2})) {
        if (const auto time = FixedTime((*groups)[0], (*groups)[1], (*groups)[2]))
          return IntegerValue(target, *time);
      }
    }
    return IntegerValue(target, ParseTime(text.Utf8()));
  }
  // A string copied into a BLOB keeps its width and gets its terminator: UTF-16 for wide sources,
  // 8-bit text otherwise.
  if (target == bftBlob && IsStringType(source)) {
    if (text.IsWide()) return WideValue(text.Wide());
    return AnsiValue(text.Ansi());
  }
  return {};
}

// The integer is a day number for DATETIME and must fit the range that IntegerFits allows for
// bftDate; the time is midnight. The decimal text comes from std::to_string, so it does not depend
// on the locale.
TVZConvertedValue FromInteger(int64_t value, TVZBaseFieldType target) {
  if (target == bftDateTime) {
    if (!IntegerFits(bftDate, value)) RaiseValueOutOfRange(std::to_string(value), "DATETIME");
    return DateTimeValue({static_cast<int32_t>(value), 0});
  }
  if (target == bftLogical) return LogicalValue(value != 0);
  if (IsStringType(target)) return TextValue(std::to_string(value), target);
  return NumberValue(target, value);
}

TVZConvertedValue FromFloat(double value, bool isCurrency, TVZBaseFieldType target) {
  if (IsFloatType(target)) return FloatValue(target, value);
  // Integer and date targets take the whole part truncated toward zero; 3.9 becomes 3.
  if (IsIntegerType(target) || target == bftDate)
    return IntegerValue(target, Truncated(value, target));
  if (target == bftTime)
    return IntegerValue(target, Truncated(value, target) % kMillisecondsPerDay);
  // The whole part is the day and the fraction is the time. For example, 45000.25 becomes day
  // 45000 at a quarter of kMillisecondsPerDay (06:00). A negative value keeps its sign in both
  // parts, so -1.5 gives day -1 and minus half a day.
  if (target == bftDateTime) {
    const int64_t day = Truncated(value, target);
    if (!IntegerFits(bftDate, day)) RaiseValueOutOfRange(value, "DATETIME");
    double whole = 0;
    const double fraction = std::modf(value, &whole);
    return DateTimeValue({static_cast<int32_t>(day),
                          static_cast<int32_t>(std::trunc(fraction * kMillisecondsPerDay))});
  }
  if (target == bftLogical) return LogicalValue(value != 0);
  if (IsStringType(target))
    return TextValue(isCurrency ? CurrencyText(value) : FloatText(value), target);
  return {};
}

TVZConvertedValue FromDate(int32_t day, TVZBaseFieldType target) {
  if (target == bftDateTime) return DateTimeValue({day, 0});
  if (target == bftTime) return IntegerValue(target, day % kMillisecondsPerDay);
  // A date is true unless it is the null date, and a null date becomes empty text.
  if (target == bftLogical) return LogicalValue(!IsNullVZDate(day));
  if (IsStringType(target))
    return TextValue(IsNullVZDate(day) ? std::string() : DateText(day), target);
  return NumberValue(target, day);
}

TVZConvertedValue FromTime(int32_t time, TVZBaseFieldType target) {
  // A time alone becomes a date-time on the null date. Midnight is false as a logical value and
  // becomes empty text.
  if (target == bftDateTime) return DateTimeValue({kNullVZDate, time});
  if (target == bftLogical) return LogicalValue(time != 0);
  if (IsStringType(target)) return TextValue(time == 0 ? std::string() : TimeText(time), target);
  // A time has no date form, so a date target gives no data.
  if (target == bftDate) return {};
  return NumberValue(target, time);
}

TVZConvertedValue FromDateTime(const TVZDateTime& value, TVZBaseFieldType target) {
  const bool isNull = IsNullVZDateTime(value);
  // Date and time targets take the matching part unchanged; integer targets take the day number.
  if (target == bftDate) return IntegerValue(target, value.Date);
  if (target == bftTime) return IntegerValue(target, value.Time);
  if (target == bftLogical) return LogicalValue(!isNull);
  if (IsStringType(target)) return TextValue(isNull ? std::string() : DateTimeText(value), target);
  if (IsIntegerType(target)) return IntegerValue(target, value.Date);
  if (IsFloatType(target)) {
    // A null date counts as day 0, so 12:00 on the null date gives 0.5. Currency rounds to 4
    // decimals with std::round, e.g. 0.123456 becomes 0.1235.
    const double days = (IsNullVZDate(value.Date) ? 0.0 : value.Date) +
                        static_cast<double>(value.Time) / kMillisecondsPerDay;
    return FloatValue(target, target == bftCurrency ? std::round(days * 10000) / 10000 : days);
  }
  return {};
}

TVZConvertedValue FromLogical(bool value, TVZBaseFieldType target) {
  // Booleans become "True" or "False", and numeric targets, dates and times included if
  // IsNumericType covers them, get 1 or 0.
  if (IsStringType(target)) return TextValue(value ? "True" : "False", target);
  if (IsNumericType(target)) return NumberValue(target, value ? 1 : 0);
  return {};
}

}  // namespace

// Returns a block to the memory manager that AllocateValueData took it from; TVZOwnedData uses
// this deleter.
void TVZFreeMem::operator()(uint8_t* block) const { VZMemoryManager().FreeMem(block); }

TVZOwnedData AllocateValueData(int32_t size) {
  return TVZOwnedData(VZMemoryManager().GetMem(size));
}

TVZConvertedValue ConvertValue(TVZBytes data, TVZBaseFieldType source, TVZBaseFieldType target) {
  // Unknown and BFile targets, and all BLOB sources, give no data, which callers read as NULL.
  if (target == bftUnknown || target == bftBFile || source == bftBlob) return {};
  if (source == target) {
    // A same-type copy adds no terminator because the data already has whatever its type carries;
    // empty data gives NULL.
    if (data.empty()) return {};
    return Bytes(data, 0);
  }
  // CLOB sources are tested here as well as IsStringType, so they are parsed as text.
  if (IsStringType(source) || source == bftClob || source == bftWideClob)
    return FromText(data, source, target);
  if (IsIntegerType(source)) return FromInteger(DecodeInteger(source, data), target);
  if (IsFloatType(source))
    return FromFloat(DecodeFloat(source, data), source == bftCurrency, target);
  switch (source) {
    case bftDate:
      return FromDate(static_cast<int32_t>(DecodeInteger(source, data)), target);
    case bftTime:
      return FromTime(static_cast<int32_t>(DecodeInteger(source, data)), target);
    case bftDateTime:
      return FromDateTime(DecodeDateTime(data), target);
    case bftLogical:
      return FromLogical(DecodeLogical(data), target);
    default:
      return {};
  }
}

}  // namespace vz
