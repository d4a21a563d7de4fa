/*
 * Checks TVZVariant, a typed value with a NULL state and a byte block it either owns or links to.
 * The tests follow it through construction, Clear, SetNull and SetData, then copying, moving, Cast
 * and the typed accessors. They continue with its bridges to host variants and its string helpers.
 * Last comes the stream format that SaveToStream writes and LoadFromStream reads back through
 * TByteReader.
 */
#include "values/variant.h"

#include <gtest/gtest.h>

#include "value_builders.h"
#include "values/value_text.h"

namespace vz {
namespace {

using enum TVZBaseFieldType;
using enum THostVariantKind;
using namespace vz::test;

TEST(Variant, NewAndClearedValuesAreNull) {
  TVZVariant value(bftSignedInt32);
  EXPECT_TRUE(value.IsNull());
  EXPECT_EQ(value.GetDataType(), bftSignedInt32);
  value.SetAsInteger(5);
  EXPECT_FALSE(value.IsNull());
  // Clear sets the new type and drops the data block, unlike SetNull below.
  value.Clear(bftDouble);
  EXPECT_TRUE(value.IsNull());
  EXPECT_EQ(value.GetDataType(), bftDouble);
  EXPECT_EQ(value.GetData(), nullptr);
}

TEST(Variant, SetNullKeepsTheData) {
  TVZVariant value = Int32(5);
  // SetNull only marks the value NULL; the 4-byte block stays allocated.
  value.SetNull(bftSignedInt32);
  EXPECT_TRUE(value.IsNull());
  EXPECT_NE(value.GetData(), nullptr);
  EXPECT_EQ(value.GetDataSize(), 4);
}

// Empty text is stored as NULL. A NULL reads as empty text, but it makes integer and date-time
// accessors throw "Value is Null".
TEST(Variant, EmptyStringsAndNullReads) {
  EXPECT_TRUE(Ansi("").IsNull());
  EXPECT_TRUE(Wide(u"").IsNull());
  EXPECT_EQ(Null(bftSignedInt32).GetAsAnsiString(), "");
  EXPECT_EQ(Null(bftSignedInt32).GetAsWideString(), u"");
  ExpectEngineError([] { Null(bftVarchar).GetAsInteger(); }, 30016, "Value is Null");
  ExpectEngineError([] { Null(bftDateTime).GetAsVZDateTime(); }, 30016, "Value is Null");
  // A value without a conversion to the accessor's type reads like NULL.
  ExpectEngineError([] { Raw(bftBlob, "x").GetAsInteger(); }, 30016, "Value is Null");
}

// With the copy flag false, the variant points into record, so record must outlive it and writes
// to record show through. With true, it takes its own copy.
TEST(Variant, SetDataCopiesOrLinks) {
  uint8_t record[4] = {7, 0, 0, 0};
  TVZVariant linked;
  linked.SetData(record, 4, bftSignedInt32, false);
  EXPECT_TRUE(linked.GetIsDataLinked());
  EXPECT_EQ(linked.GetData(), record);
  record[0] = 9;
  EXPECT_EQ(linked.GetAsInteger(), 9);

  TVZVariant copied;
  copied.SetData(record, 4, bftSignedInt32, true);
  EXPECT_FALSE(copied.GetIsDataLinked());
  const uint8_t* block = copied.GetData();
  record[0] = 1;
  EXPECT_EQ(copied.GetAsInteger(), 9);
  copied.SetData(record, 4, bftSignedInt32, true);
  EXPECT_EQ(copied.GetData(), block) << "an owned block of the same size is reused";
  EXPECT_EQ(copied.GetAsInteger(), 1);

  TVZVariant assignedLink;
  // Assign follows the same flag: false shares the source's linked pointer, and true copies the
  // bytes.
  assignedLink.Assign(linked, false);
  EXPECT_EQ(assignedLink.GetData(), record);
  TVZVariant assignedCopy;
  assignedCopy.Assign(linked, true);
  EXPECT_NE(assignedCopy.GetData(), record);
  EXPECT_EQ(assignedCopy.GetAsInteger(), 1);
  // Assigning a NULL source copies its type as well as its NULL state.
  assignedCopy.Assign(Null(bftDate), true);
  EXPECT_TRUE(assignedCopy.IsNull());
  EXPECT_EQ(assignedCopy.GetDataType(), bftDate);
}

// A copy gets its own block, and copy-assignment gives original the text again.
TEST(Variant, CopyAndMove) {
  TVZVariant original = Ansi("text");
  TVZVariant copy(original);
  EXPECT_NE(copy.GetData(), original.GetData());
  EXPECT_EQ(copy.GetAsAnsiString(), "text");
  TVZVariant moved(std::move(copy));
  EXPECT_EQ(moved.GetAsAnsiString(), "text");
  EXPECT_TRUE(copy.IsNull());  // NOLINT(bugprone-use-after-move): moved-from values are NULL
  original = moved;
  EXPECT_EQ(original.GetAsAnsiString(), "text");
}

// Returns false for NULL and for text holding only a terminator. Bytes are written in the value's
// own layout, lowest byte first for 0x01020304. A size of -1 lets the text through, while
// "abcdefgh" needs nine bytes with its terminator and overflows the 8-byte limit.
TEST(Variant, CopyDataToAddress) {
  uint8_t buffer[8] = {};
  EXPECT_FALSE(Null(bftSignedInt32).CopyDataToAddress(buffer, 8));
  EXPECT_FALSE(Raw(bftVarchar, std::string(1, '\0')).CopyDataToAddress(buffer, 8));
  EXPECT_TRUE(Int32(0x01020304).CopyDataToAddress(buffer, 4));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "\x04\x03\x02\x01");
  EXPECT_TRUE(Ansi("abcdefg").CopyDataToAddress(buffer, -1));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), "abcdefg");
  ExpectEngineError([&] { Ansi("abcdefgh").CopyDataToAddress(buffer, 8); }, 20056,
                    "Buffer size exceeded");
}

// Cast converts in place: a NULL only takes the new type, a clob gains a terminator, and "12" cast
// to int16 shrinks to 2 bytes. SetDataType instead discards the value and leaves a NULL of the new
// type.
TEST(Variant, CastAndSetDataType) {
  TVZVariant null = Null(bftVarchar);
  null.Cast(bftSignedInt32);
  EXPECT_TRUE(null.IsNull());
  EXPECT_EQ(null.GetDataType(), bftSignedInt32);

  TVZVariant memo = Raw(bftClob, "memo");
  memo.Cast(bftVarchar);
  EXPECT_EQ(BytesOf(memo), std::string("memo\0", 5));

  TVZVariant number = Ansi("12");
  number.Cast(bftSignedInt16);
  EXPECT_EQ(number.GetAsSmallint(), 12);
  EXPECT_EQ(number.GetDataSize(), 2);

  TVZVariant text = Ansi("abc");
  EXPECT_THROW(text.Cast(bftSignedInt32), EConvertError);
  EXPECT_EQ(text.GetAsAnsiString(), "abc") << "a failed cast leaves the value unchanged";
  text.SetDataType(bftSignedInt32);
  EXPECT_TRUE(text.IsNull());
  EXPECT_EQ(text.GetDataType(), bftSignedInt32);
}

// Accessors convert a copy and leave the stored type as it is, so one varchar can be read as a
// date-time and then as a date.
TEST(Variant, AccessorsConvertACopy) {
  const TVZVariant text = Ansi("2024-03-05 14:30:00");
  EXPECT_EQ(text.GetAsVZDateTime(), (TVZDateTime{Day(2024, 3, 5), 52200000}));
  EXPECT_EQ(text.GetAsVZDate(), Day(2024, 3, 5));
  EXPECT_EQ(text.GetDataType(), bftVarchar);
  EXPECT_EQ(Int32(-3).GetAsAnsiString(), "-3");
  EXPECT_EQ(Int32(-3).GetAsWideString(), u"-3");
  EXPECT_EQ(Double(2.5).GetAsInteger(), 2);
  EXPECT_EQ(Logical(true).GetAsInt64(), 1);
  EXPECT_TRUE(Ansi("TRUE").GetAsBoolean());
  EXPECT_EQ(Raw(bftChar, std::string("ab\0\0", 4)).GetAsAnsiString(), "ab");

  TVZVariant value;
  // Host date values count day 693594 as 0. So -1.25 splits into day 693593 and -0.25 of a day,
  // -21600000 ms, and converts back exactly.
  value.SetAsTDateTime(-1.25);
  EXPECT_EQ(value.GetAsVZDateTime(), (TVZDateTime{693593, -21600000}));
  EXPECT_EQ(value.GetAsTDateTime(), -1.25);
  // SetAsTDate keeps only the whole day, 693594 + 1.
  value.SetAsTDate(1.75);
  EXPECT_EQ(value.GetDataType(), bftDate);
  EXPECT_EQ(value.GetAsVZDate(), 693595);
  // SetAsTTime keeps only the fraction: 0.75 of 86400000 ms is 64800000.
  value.SetAsTTime(1.75);
  EXPECT_EQ(value.GetAsVZTime(), 64800000);
  EXPECT_EQ(value.GetAsTTime(), 0.75);
  value.SetAsExtended(0.1);
  // Extended values are stored in 10 bytes.
  EXPECT_EQ(value.GetDataSize(), 10);
  EXPECT_EQ(value.GetAsExtended(), 0.1);
  value.SetAsCurrency(12.5);
  EXPECT_EQ(value.GetAsDouble(), 12.5);
  value.SetAsLongWord(4000000000u);
  EXPECT_EQ(value.GetDataType(), bftUnsignedInt32);
  EXPECT_EQ(value.GetAsInt64(), 4000000000);
  // 4000000000 fits GetAsInt64 but exceeds GetAsInteger's range.
  ExpectEngineError([&] { value.GetAsInteger(); }, 30300,
                    "Value 4000000000 is out of range for type 'INTEGER'");
}

// Each host kind maps to one base type and must round-trip through GetAsVariant; hvDate maps to a
// date-time.
TEST(Variant, HostVariants) {
  struct Case {
    THostVariant host;
    TVZBaseFieldType type;
  } cases[] = {
      {{hvSmallint, int64_t{-2}}, bftSignedInt16},
      {{hvInteger, int64_t{70000}}, bftSignedInt32},
      {{hvShortInt, int64_t{-8}}, bftSignedInt8},
      {{hvByte, int64_t{200}}, bftUnsignedInt8},
      {{hvWord, int64_t{60000}}, bftUnsignedInt16},
      {{hvLongWord, int64_t{4000000000}}, bftUnsignedInt32},
      {{hvInt64, int64_t{-5000000000}}, bftSignedInt64},
      {{hvSingle, 0.5}, bftSingle},
      {{hvDouble, 0.1}, bftDouble},
      {{hvCurrency, 1.25}, bftCurrency},
      {{hvDate, 1.75}, bftDateTime},
      {{hvBoolean, true}, bftLogical},
      {{hvString, std::string("ansi")}, bftVarchar},
      {{hvUString, std::u16string(u"wide")}, bftWideVarchar},
  };
  for (const auto& c : cases) {
    TVZVariant value;
    value.SetAsVariant(c.host);
    EXPECT_EQ(value.GetDataType(), c.type) << static_cast<int>(c.host.Kind);
    EXPECT_EQ(value.GetAsVariant(), c.host) << static_cast<int>(c.host.Kind);
  }
  TVZVariant value;
  // hvOleStr is accepted as wide text. hvNull and hvEmpty both give NULL, and a NULL reads back as
  // hvNull.
  value.SetAsVariant({hvOleStr, std::u16string(u"ole")});
  EXPECT_EQ(value.GetDataType(), bftWideVarchar);
  value.SetAsVariant({hvNull, {}});
  EXPECT_TRUE(value.IsNull());
  EXPECT_EQ(value.GetAsVariant().Kind, hvNull);
  value.SetAsVariant({hvEmpty, {}});
  EXPECT_TRUE(value.IsNull());

  // Dates and times both read back as hvDate: day 693595 is 1.0 and 43200000 ms is 0.5. Blobs read
  // back as hvString with their embedded zeros kept.
  EXPECT_EQ(Date(693595).GetAsVariant(), (THostVariant{hvDate, 1.0}));
  EXPECT_EQ(Time(43200000).GetAsVariant(), (THostVariant{hvDate, 0.5}));
  EXPECT_EQ(Raw(bftBlob, std::string("a\0b", 3)).GetAsVariant(),
            (THostVariant{hvString, std::string("a\0b", 3)}));
  // Unsupported kinds fail on the way in with the kind's number in the message, and on the way out
  // with the base type's name.
  ExpectEngineError(
      [&] {
        value.SetAsVariant({hvDecimal, {}});
      },
      30113, "Unsupported Variant Type 14");
  ExpectEngineError([] { Raw(bftBytes, "ab").GetAsVariant(); }, 30114,
                    "Unsupported Variant Type BYTES");
}

TEST(Variant, FamiliesAndStrLen) {
  // StrLen counts characters of ansi and wide text and returns -1 for NULL and for non-string
  // types.
  EXPECT_EQ(Ansi("abc").StrLen(), 3);
  EXPECT_EQ(Wide(u"abc").StrLen(), 3);
  EXPECT_EQ(Null(bftVarchar).StrLen(), -1);
  EXPECT_EQ(Int32(5).StrLen(), -1);
  EXPECT_TRUE(Currency(1).IsNumericDataType());
  EXPECT_TRUE(Wide(u"x").IsWideStringDataType());
  EXPECT_TRUE(Wide(u"x").IsStringDataType());
  EXPECT_TRUE(Raw(bftClob, "x").IsBlobDataType());
  EXPECT_TRUE(Time(1).IsDateTimeDataType());
}

// The wide value becomes varchar only when every character maps to the ansi code page; otherwise
// its type and text stay unchanged.
TEST(Variant, ReducesWideStringsThatFitTheAnsiCodePage) {
  TVZVariant fits = Wide(u"h\u00e9llo \u20ac");
  fits.TryToReduceWideStringToAnsiString();
  EXPECT_EQ(fits.GetDataType(), bftVarchar);
  EXPECT_EQ(fits.GetAsAnsiString(), "h\xe9llo \x80");

  TVZVariant doesNot = Wide(u"\u65e5\u672c");
  doesNot.TryToReduceWideStringToAnsiString();
  EXPECT_EQ(doesNot.GetDataType(), bftWideVarchar);
  EXPECT_EQ(doesNot.GetAsWideString(), u"\u65e5\u672c");
}

std::vector<uint8_t> Saved(const TVZVariant& value) {
  std::vector<uint8_t> stream;
  value.SaveToStream(stream);
  return stream;
}

std::string AsText(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Each value is written as one type byte and a null-flag byte, then, when not NULL, a
// little-endian 32-bit size and the data. A NULL stops after the flag, and ansi text counts its
// terminator in the size.
TEST(VariantStream, LiteralBytes) {
  EXPECT_EQ(AsText(Saved(Int32(5))), std::string("\x07\x00\x04\x00\x00\x00\x05\x00\x00\x00", 10));
  EXPECT_EQ(AsText(Saved(Null(bftVarchar))), std::string("\x03\xff", 2));
  EXPECT_EQ(AsText(Saved(Ansi("ab"))), std::string("\x03\x00\x03\x00\x00\x00"
                                                   "ab\x00",
                                                   9));
}

TEST(VariantStream, RoundTrips) {
  // NULL, several numeric widths, date-time, logical, code-page text, wide text, a blob with zeros
  // and a clob are written back to back into one stream.
  const TVZVariant values[] = {
      Null(bftSignedInt32), Int8(-1),
      Int64(INT64_MIN),     UInt32(4000000000u),
      Double(0.1),          Extended(1e300),
      Currency(-2.5),       DateTime(Day(2013, 4, 1), 1),
      Logical(true),        Ansi("caf\xe9"),
      Wide(u"\u65e5"),      Raw(bftBlob, std::string("\0\1\2", 3)),
      Raw(bftClob, "memo"),
  };
  std::vector<uint8_t> stream;
  for (const TVZVariant& value : values) value.SaveToStream(stream);
  TByteReader reader(stream);
  for (const TVZVariant& expected : values) {
    // Starting from stale text shows that loading replaces the previous value entirely.
    TVZVariant loaded = Ansi("stale");
    loaded.LoadFromStream(reader);
    EXPECT_EQ(loaded.GetDataType(), expected.GetDataType());
    EXPECT_EQ(loaded.IsNull(), expected.IsNull());
    if (!expected.IsNull()) {
      EXPECT_EQ(BytesOf(loaded), BytesOf(expected));
      // Loaded data is owned by the variant, not linked into the stream buffer.
      EXPECT_FALSE(loaded.GetIsDataLinked());
    }
  }
  // Each value must consume exactly its own bytes, leaving nothing behind.
  EXPECT_EQ(reader.Remaining(), 0u);
}

// Each kind of damage raises engine code 30156 with a reason, and a negative size is reported as
// truncated data. The value starts as an integer so that the NULL afterwards shows the load
// cleared it.
TEST(VariantStream, DamagedStreamsRaise) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"empty", "", "Serialized value is damaged: truncated header"},
      {"no null flag", "\x07", "Serialized value is damaged: truncated header"},
      {"unknown type", std::string("\x1a\x00", 2), "Serialized value is damaged: unknown type 26"},
      {"no size", std::string("\x07\x00\x04", 3), "Serialized value is damaged: truncated data"},
      {"negative size", std::string("\x07\x00\xff\xff\xff\xff", 6),
       "Serialized value is damaged: truncated data"},
      {"size beyond the stream",
       std::string("\x03\x00\x10\x00\x00\x00"
                   "ab",
                   8),
       "Serialized value is damaged: truncated data"},
      {"short fixed value", std::string("\x07\x00\x02\x00\x00\x00\x01\x02", 8),
       "Serialized value is damaged: 2 bytes for type INTEGER"},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    TByteReader reader(bytes);
    TVZVariant value = Int32(1);
    ExpectEngineError([&] { value.LoadFromStream(reader); }, 30156, c.message);
    EXPECT_TRUE(value.IsNull()) << c.name << ": loading clears the value first";
  }
}

}  // namespace
}  // namespace vz
