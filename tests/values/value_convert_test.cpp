/*
 * Checks ConvertValue, which turns the raw bytes of a value of one base field type into a new
 * value of another type, across strings, numbers, dates, times, logicals and blob-like types. Each
 * case goes through Converted, which wraps the result back into a TVZVariant. ExpectConversions
 * then compares its bytes with the expected variant, or requires NULL when no conversion exists.
 * Text that cannot be parsed throws EConvertError, while range failures and too-short buffers
 * surface as engine errors with a code and a message.
 */
#include "values/value_convert.h"

#include <gtest/gtest.h>

#include <limits>

#include "value_builders.h"
#include "values/value_text.h"

namespace vz {
namespace {

using enum TVZBaseFieldType;
using namespace vz::test;

// When expected is NULL, its type serves only as a readable label; only IsNull is checked.
struct Case {
  const char* name;
  TVZVariant from;
  TVZBaseFieldType to;
  TVZVariant expected;  // NULL: no conversion
};

// Feeds from's raw bytes and data type to ConvertValue. When that yields no Data, the default
// variant is returned untouched, and the tests read it as NULL.
TVZVariant Converted(const TVZVariant& from, TVZBaseFieldType to) {
  TVZVariant result;
  TVZConvertedValue converted = ConvertValue(from.GetBytes(), from.GetDataType(), to);
  // The copy flag makes the result own its bytes instead of pointing into converted, which goes
  // out of scope on return.
  if (converted.Data) result.SetData(converted.Data.get(), converted.Size, to, true);
  return result;
}

// A byte mismatch only records a failure and moves on, but an unexpected NULL ends the remaining
// cases, because ASSERT_FALSE returns from this function.
void ExpectConversions(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const TVZVariant result = Converted(c.from, c.to);
    if (c.expected.IsNull()) {
      EXPECT_TRUE(result.IsNull()) << c.name << ": " << BytesOf(result);
      continue;
    }
    ASSERT_FALSE(result.IsNull()) << c.name;
    // Only bytes are compared, because Converted always stamps the target type on the result.
    EXPECT_EQ(BytesOf(result), BytesOf(c.expected)) << c.name;
  }
}

// Times in these tables are milliseconds since midnight, so 52200000 is 14:30 (14.5 × 3,600,000).
const int32_t kMarch5 = Day(2024, 3, 5);

// Numeric text parses into each numeric type. "1" and "true" become true, while "yes" becomes
// false. Ansi date text either matches the fixed shape of two-digit groups with any separators or
// falls back to the locale parser. Ansi and wide text convert through the code page, and an
// unmappable character becomes '?'. Char text ends at its first zero or its end, and clob text
// gains a terminator. Text written to a blob keeps its terminator, while clob to blob, ansi to
// clob and ansi to bytes have no conversion.
TEST(ConvertValue, FromStrings) {
  ExpectConversions({
      {"ansi to int32", Ansi("42"), bftSignedInt32, Int32(42)},
      {"ansi with sign to int8", Ansi(" -7"), bftSignedInt8, Int8(-7)},
      {"hex to int16", Ansi("$1F"), bftSignedInt16, Int16(31)},
      {"wide to int64", Wide(u"-9000000000"), bftSignedInt64, Int64(-9000000000)},
      {"ansi to uint32", Ansi("4000000000"), bftUnsignedInt32, UInt32(4000000000u)},
      {"ansi to double", Ansi("3.25"), bftDouble, Double(3.25)},
      {"ansi to single", Ansi("1e3"), bftSingle, Single(1000.0f)},
      {"ansi to extended", Ansi("0.1"), bftExtended, Extended(0.1)},
      {"ansi to currency", Ansi("12.5"), bftCurrency, Currency(12.5)},
      {"TRUE to logical", Ansi("true"), bftLogical, Logical(true)},
      {"1 to logical", Ansi("1"), bftLogical, Logical(true)},
      {"yes to logical", Ansi("yes"), bftLogical, Logical(false)},
      {"fixed date-time form", Ansi("2024-03-05 14:30:00"), bftDateTime,
       DateTime(kMarch5, 52200000)},
      {"fixed form, any separators", Ansi("2024/03/05T14.30.00Z"), bftDateTime,
       DateTime(kMarch5, 52200000)},
      {"fixed date form", Ansi("2024.03.05"), bftDateTime, DateTime(kMarch5, 0)},
      {"short groups go to the locale parser", Ansi("2024-3-5"), bftDateTime, DateTime(kMarch5, 0)},
      {"date from the fixed form drops the time", Ansi("2024-03-05 14:30:00"), bftDate,
       Date(kMarch5)},
      {"date from the locale parser", Ansi("2024-3-5"), bftDate, Date(kMarch5)},
      {"fixed time form", Ansi("14:30:15"), bftTime, Time(52215000)},
      {"time from the locale parser", Ansi("2:30 PM"), bftTime, Time(52200000)},
      {"wide date-time by the locale parser", Wide(u"2024-03-05 14:30:00"), bftDateTime,
       DateTime(kMarch5, 52200000)},
      {"clob to date-time", Raw(bftClob, "2024-03-05"), bftDateTime, DateTime(kMarch5, 0)},
      {"ansi to wide", Ansi("caf\xe9"), bftWideVarchar, Wide(u"caf\u00e9")},
      {"wide to ansi", Wide(u"\u20ac 5"), bftVarchar, Ansi("\x80 5")},
      {"unrepresentable to ansi", Wide(u"\u65e5"), bftChar, Ansi("?")},
      {"char to varchar stops at the terminator", Raw(bftChar, std::string("ab\0\0\0", 5)),
       bftVarchar, Ansi("ab")},
      {"unterminated char", Raw(bftChar, "abc"), bftVarchar, Ansi("abc")},
      {"clob to ansi appends a zero", Raw(bftClob, "memo"), bftVarchar, Ansi("memo")},
      {"wide clob to ansi", Raw(bftWideClob, std::string("h\0i\0", 4)), bftChar, Ansi("hi")},
      {"clob to wide", Raw(bftClob, "m\xe9"), bftWideChar, Wide(u"m\u00e9")},
      {"wide clob to wide", Raw(bftWideClob, std::string("h\0i\0", 4)), bftWideVarchar,
       Wide(u"hi")},
      {"ansi to blob keeps the terminator", Ansi("ab"), bftBlob,
       Raw(bftBlob, std::string("ab\0", 3))},
      {"wide to blob", Wide(u"a"), bftBlob, Raw(bftBlob, std::string("a\0\0\0", 4))},
      {"clob to blob", Raw(bftClob, "ab"), bftBlob, Null(bftBlob)},
      {"ansi to clob", Ansi("ab"), bftClob, Null(bftClob)},
      {"ansi to bytes", Ansi("ab"), bftBytes, Null(bftBytes)},
  });
}

// Integers keep their value when they fit the target. Floats truncate toward zero into integers
// and day numbers. A float date-time splits into a whole day and a fraction of 86,400,000 ms, so
// 2.5 gives day 2 at 43200000. Float to time wraps by whole days: 90000000.7 truncates to 90000000
// and leaves 3600000. Text output follows FloatText and CurrencyText, so 1e20 prints as "1E20" and
// currency keeps four decimals.
TEST(ConvertValue, FromNumbers) {
  ExpectConversions({
      {"int32 to int8", Int32(-100), bftSignedInt8, Int8(-100)},
      {"uint32 to int64", UInt32(4000000000u), bftSignedInt64, Int64(4000000000)},
      {"int16 to double", Int16(-5), bftDouble, Double(-5)},
      {"int64 to currency", Int64(7), bftCurrency, Currency(7)},
      {"int to date", Int32(kMarch5), bftDate, Date(kMarch5)},
      {"int to time", Int32(1000), bftTime, Time(1000)},
      {"int to date-time", Int16(5), bftDateTime, DateTime(5, 0)},
      {"zero to logical", Int32(0), bftLogical, Logical(false)},
      {"nonzero to logical", UInt8(7), bftLogical, Logical(true)},
      {"int to ansi", Int32(-12), bftVarchar, Ansi("-12")},
      {"int to wide", Int64(INT64_MIN), bftWideChar, Wide(u"-9223372036854775808")},
      {"double truncates to int", Double(3.99), bftSignedInt32, Int32(3)},
      {"negative double truncates towards zero", Double(-3.99), bftSignedInt16, Int16(-3)},
      {"currency to int", Currency(2.5), bftUnsignedInt8, UInt8(2)},
      {"extended to double", Extended(0.1), bftDouble, Double(0.1)},
      {"double to date", Double(2.9), bftDate, Date(2)},
      {"double to date-time", Double(2.5), bftDateTime, DateTime(2, 43200000)},
      {"double to time", Double(90000000.7), bftTime, Time(3600000)},
      {"double to logical", Double(0.0), bftLogical, Logical(false)},
      {"double to ansi", Double(3.25), bftVarchar, Ansi("3.25")},
      {"large double to ansi", Double(1e20), bftVarchar, Ansi("1E20")},
      {"currency to ansi rounds", Currency(1.23456), bftVarchar, Ansi("1.2346")},
      {"single to wide", Single(0.5f), bftWideVarchar, Wide(u"0.5")},
      {"number to blob", Int32(1), bftBlob, Null(bftBlob)},
  });
}

// The null day, midnight and a null date-time each become text holding only the terminator, and
// logical false. Read as a number, a date-time counts the null day as 0, so (null day, 43200000)
// gives 0.5. (1, 1000) gives 1.0000115…, which currency rounds to 1.0. Midnight date-times print
// without a time, and logicals print as "True" or "False".
TEST(ConvertValue, FromDatesTimesAndLogicals) {
  const TVZDateTime afternoon{kMarch5, 52215000};
  ExpectConversions({
      {"null day to ansi", Date(kNullVZDate), bftVarchar, Raw(bftVarchar, std::string(1, '\0'))},
      {"date to ansi", Date(kMarch5), bftVarchar, Ansi("2024-03-05")},
      {"date to wide", Date(693594), bftWideVarchar, Wide(u"1899-12-30")},
      {"date to int", Date(kMarch5), bftSignedInt32, Int32(kMarch5)},
      {"date to double", Date(kMarch5), bftDouble, Double(kMarch5)},
      {"date to date-time", Date(kMarch5), bftDateTime, DateTime(kMarch5, 0)},
      {"date to time", Date(kMarch5), bftTime, Time(kMarch5 % 86400000)},
      {"date to logical", Date(kMarch5), bftLogical, Logical(true)},
      {"null day to logical", Date(kNullVZDate), bftLogical, Logical(false)},
      {"midnight to ansi", Time(0), bftVarchar, Raw(bftVarchar, std::string(1, '\0'))},
      {"time to ansi", Time(52215000), bftVarchar, Ansi("14:30:15")},
      {"time to int", Time(52215000), bftSignedInt32, Int32(52215000)},
      {"time to date-time", Time(1000), bftDateTime, DateTime(kNullVZDate, 1000)},
      {"time to logical", Time(0), bftLogical, Logical(false)},
      {"time to date", Time(1000), bftDate, Null(bftDate)},
      {"date-time to date", DateTime(afternoon.Date, afternoon.Time), bftDate, Date(kMarch5)},
      {"date-time to time", DateTime(afternoon.Date, afternoon.Time), bftTime, Time(52215000)},
      {"date-time to double", DateTime(2, 43200000), bftDouble, Double(2.5)},
      {"null day counts 0 as a number", DateTime(kNullVZDate, 43200000), bftExtended,
       Extended(0.5)},
      {"date-time to currency rounds", DateTime(1, 1000), bftCurrency, Currency(1.0)},
      {"date-time to int", DateTime(kMarch5, 5), bftSignedInt64, Int64(kMarch5)},
      {"date-time to ansi", DateTime(afternoon.Date, afternoon.Time), bftVarchar,
       Ansi("2024-03-05 14:30:15")},
      {"date-time at midnight to ansi", DateTime(kMarch5, 0), bftVarchar, Ansi("2024-03-05")},
      {"null date-time to ansi", DateTime(kNullVZDate, 0), bftVarchar,
       Raw(bftVarchar, std::string(1, '\0'))},
      {"null date-time to logical", DateTime(kNullVZDate, 0), bftLogical, Logical(false)},
      {"logical to int", Logical(true), bftSignedInt32, Int32(1)},
      {"logical to double", Logical(false), bftDouble, Double(0)},
      {"logical to ansi", Logical(true), bftVarchar, Ansi("True")},
      {"logical to wide", Logical(false), bftWideVarchar, Wide(u"False")},
      {"logical to date", Logical(true), bftDate, Null(bftDate)},
      {"blob to ansi", Raw(bftBlob, "ab"), bftVarchar, Null(bftVarchar)},
      {"bytes to ansi", Raw(bftBytes, "ab"), bftVarchar, Null(bftVarchar)},
      {"to unknown", Int32(1), bftUnknown, Null(bftUnknown)},
  });
}

// "300" into an int8 fails as invalid text rather than as a range error. Numeric values outside
// the target's range raise engine code 30300 naming the value and the target type, except NaN,
// which names no type.
TEST(ConvertValue, RejectsWhatCannotBeConverted) {
  // Passes only on EConvertError with this exact message. Any other exception escapes and fails
  // the test.
  const auto expectConvertError = [](const TVZVariant& from, TVZBaseFieldType to,
                                     const std::string& message) {
    try {
      Converted(from, to);
      ADD_FAILURE() << message;
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  };
  expectConvertError(Ansi("abc"), bftSignedInt32, "'abc' is not a valid integer value");
  expectConvertError(Ansi("300"), bftSignedInt8, "'300' is not a valid integer value");
  expectConvertError(Ansi("x"), bftDouble, "'x' is not a valid floating point value");
  // Eight digits with no separators match neither the fixed form nor the locale parser.
  expectConvertError(Ansi("20240305"), bftDateTime, "'20240305' is not a valid date and time");
  expectConvertError(Ansi("2024-03-05 25:00:00"), bftDateTime,
                     "'2024-03-05 25:00:00' is not a valid date and time");
  expectConvertError(Ansi("2024-02-30"), bftDate, "'2024-02-30' is not a valid date");
  expectConvertError(Wide(u"1430"), bftTime, "'1430' is not a valid time");

  ExpectEngineError([] { Converted(Int32(300), bftSignedInt8); }, 30300,
                    "Value 300 is out of range for type 'SHORTINT'");
  ExpectEngineError([] { Converted(Int32(-1), bftUnsignedInt16); }, 30300,
                    "Value -1 is out of range for type 'WORD'");
  ExpectEngineError([] { Converted(Double(1e20), bftSignedInt32); }, 30300,
                    "Value 1e+20 is out of range for type 'INTEGER'");
  ExpectEngineError([] { Converted(Double(1e40), bftSingle); }, 30300,
                    "Value 1e+40 is out of range for type 'SINGLE'");
  ExpectEngineError(
      [] { Converted(Double(std::numeric_limits<double>::quiet_NaN()), bftSignedInt64); }, 30300,
      "Value nan is out of range");
}

// Fixed-size types must reject a buffer shorter than they expect, and text conversions must stay
// within the given byte count even without a terminator.
TEST(ConvertValue, ShortBuffersAreNeverReadPastTheirEnd) {
  // Two bytes claiming to be a 32-bit integer, a date-time or an extended float.
  const std::string two("\x01\x02", 2);
  // Each listed type is given a single byte and must fail with engine code 30155 and the byte
  // count in the message, rather than being read as a whole value.
  for (TVZBaseFieldType type : {bftSignedInt32, bftDateTime, bftExtended, bftDouble, bftLogical}) {
    ExpectEngineError([&] { Converted(Raw(type, std::string(1, '\x01')), bftVarchar); }, 30155,
                      "Value of 1 bytes");
  }
  // Wide text with an odd byte count and no terminator ends at the last whole unit.
  EXPECT_EQ(BytesOf(Converted(Raw(bftWideVarchar, std::string("a\0b", 3)), bftVarchar)),
            std::string("a\0", 2));
  // Two unterminated ansi bytes widen to two 16-bit units plus a terminator, six bytes in all.
  EXPECT_EQ(BytesOf(Converted(Raw(bftVarchar, two), bftWideVarchar)),
            std::string("\x01\0\x02\0\0\0", 6));
}

}  // namespace
}  // namespace vz
