/*
 * Checks the tables that convert between base, advanced and host field types, the type names used
 * in messages, the byte size a base type takes for a field size, the family predicates, and how
 * two operand types are reduced to one common type. Lookups are pinned by exact expected values.
 * Failures are checked through test::ExpectEngineError with their error code and message. Loops
 * over the enum counts make any added enum value that lacks a table row fail here.
 */
#include "values/field_types.h"

#include <gtest/gtest.h>

#include "value_builders.h"

namespace vz {
namespace {

using enum TVZBaseFieldType;
using enum TVZAdvancedFieldType;
using enum TFieldType;

// Several advanced and host types share one base or host type, so each expected value fixes which
// table row wins when more than one row could match.
TEST(FieldTypes, FirstMatchingRowAnswersEachLookup) {
  EXPECT_EQ(BaseToAdvancedType(bftSignedInt32), aftInteger);
  EXPECT_EQ(BaseToAdvancedType(bftChar), aftChar);
  EXPECT_EQ(BaseToAdvancedType(bftBlob), aftBlob);
  EXPECT_EQ(BaseToAdvancedType(bftDateTime), aftDateTime);
  EXPECT_EQ(BaseToAdvancedType(bftClob), aftMemo);
  // bftBFile has no row in the table, so it falls through to aftUnknown, the same answer an
  // unknown code gets.
  EXPECT_EQ(BaseToAdvancedType(bftBFile), aftUnknown);

  EXPECT_EQ(HostToAdvancedType(ftSmallint), aftSmallint);
  EXPECT_EQ(HostToAdvancedType(ftWideString), aftWideChar);
  EXPECT_EQ(HostToAdvancedType(ftAutoInc), aftAutoInc);
  EXPECT_EQ(HostToAdvancedType(ftLargeint), aftLargeint);
  // Host types without an advanced type of their own still map to one: ftBCD becomes aftDouble and
  // ftOraClob becomes aftBlob.
  EXPECT_EQ(HostToAdvancedType(ftBCD), aftDouble);
  EXPECT_EQ(HostToAdvancedType(ftOraClob), aftBlob);

  // The reverse direction is many-to-one: aftDouble, aftSingle and aftExtended all land on
  // ftFloat, and both aftCardinal and aftAutoIncLargeint land on ftLargeint.
  EXPECT_EQ(AdvancedToHostType(aftCardinal), ftLargeint);
  EXPECT_EQ(AdvancedToHostType(aftAutoIncLargeint), ftLargeint);
  EXPECT_EQ(AdvancedToHostType(aftByte), ftWord);
  EXPECT_EQ(AdvancedToHostType(aftShortint), ftSmallint);
  EXPECT_EQ(AdvancedToHostType(aftDouble), ftFloat);
  EXPECT_EQ(AdvancedToHostType(aftSingle), ftFloat);
  EXPECT_EQ(AdvancedToHostType(aftExtended), ftFloat);
  EXPECT_EQ(AdvancedToHostType(aftMemo), ftMemo);
  EXPECT_EQ(AdvancedToHostType(aftUnknown), ftUnknown);

  EXPECT_EQ(AdvancedToBaseType(aftGuid), bftChar);
  EXPECT_EQ(AdvancedToBaseType(aftTimeStamp), bftDateTime);
  EXPECT_EQ(AdvancedToBaseType(aftUnknown), bftUnknown);
}

// Code 0 is skipped. Every code from 1 up to kAdvancedFieldTypeCount - 1 must have both a base
// type and a real name.
TEST(FieldTypes, EveryDeclaredTypeHasARow) {
  for (int code = 1; code < kAdvancedFieldTypeCount; ++code) {
    const auto type = static_cast<TVZAdvancedFieldType>(code);
    EXPECT_NE(AdvancedToBaseType(type), bftUnknown) << code;
    EXPECT_NE(AdvancedTypeName(type), "Unknown") << code;
  }
}

// The lookup ignores case, as "widECLOB" shows. A name with no row, such as "NUMBER", gives
// aftUnknown rather than an error.
TEST(FieldTypes, SQLNamesIgnoreCase) {
  EXPECT_EQ(AdvancedTypeBySQLName("varchar2"), aftString);
  EXPECT_EQ(AdvancedTypeBySQLName("Float"), aftDouble);
  EXPECT_EQ(AdvancedTypeBySQLName("TIMESTAMP"), aftTimeStamp);
  EXPECT_EQ(AdvancedTypeBySQLName("widECLOB"), aftWideMemo);
  EXPECT_EQ(AdvancedTypeBySQLName("NUMBER"), aftUnknown);
  EXPECT_EQ(AdvancedTypeBySQLName(""), aftUnknown);
}

// Message names differ from the enum spellings (bftVarchar is "STRING"). A base type with no name
// row, such as bftBFile, reads "Unknown" just like bftUnknown does.
TEST(FieldTypes, NamesForMessages) {
  EXPECT_EQ(BaseTypeName(bftVarchar), "STRING");
  EXPECT_EQ(BaseTypeName(bftWideVarchar), "WIDESTRING");
  EXPECT_EQ(BaseTypeName(bftSignedInt8), "SHORTINT");
  EXPECT_EQ(BaseTypeName(bftUnknown), "Unknown");
  EXPECT_EQ(BaseTypeName(bftBFile), "Unknown");
  EXPECT_EQ(AdvancedTypeName(aftAutoIncByte), "AUTOINCBYTE");
  EXPECT_EQ(AdvancedTypeName(aftGraphic), "GRAPHIC");
}

// Unlike the other lookups, an unmatched host type throws instead of returning an unknown value.
// The message quotes the host type's numeric value.
TEST(FieldTypes, UnknownHostTypeRaises) {
  test::ExpectEngineError([] { HostToAdvancedType(ftUnknown); }, 30289, "Unknown DataType: '0'");
}

// Character types add one byte to the field size: bftChar of 10 takes 11. Wide types add one unit
// and then double: 10 gives (10 + 1) * 2 = 22, and 3 gives (3 + 1) * 2 = 8. The three large-object
// types take a fixed 10 bytes whatever the field size.
TEST(FieldTypes, DataSizes) {
  struct Case {
    TVZBaseFieldType type;
    int32_t fieldSize;
    int32_t size;
  } cases[] = {
      {bftChar, 10, 11},      {bftVarchar, 0, 1},     {bftWideChar, 10, 22},
      {bftWideVarchar, 3, 8}, {bftSignedInt8, 0, 1},  {bftUnsignedInt16, 0, 2},
      {bftSignedInt32, 0, 4}, {bftSignedInt64, 0, 8}, {bftSingle, 0, 4},
      {bftDouble, 0, 8},      {bftExtended, 0, 10},   {bftDate, 0, 4},
      {bftTime, 0, 4},        {bftDateTime, 0, 8},    {bftBlob, 0, 10},
      {bftClob, 0, 10},       {bftWideClob, 0, 10},   {bftLogical, 0, 2},
      {bftCurrency, 0, 8},    {bftBytes, 16, 17},     {bftVarBytes, 16, 17},
  };
  // The enum value is streamed so that a failing row can be identified.
  for (const auto& c : cases)
    EXPECT_EQ(BaseTypeDataSize(c.type, c.fieldSize), c.size) << static_cast<int>(c.type);
  // Types with no size row throw 30050 and name themselves as 'Unknown', whether the type is
  // bftUnknown or bftBFile.
  test::ExpectEngineError([] { BaseTypeDataSize(bftUnknown, 0); }, 30050,
                          "Unknown DataType: 'Unknown'");
  test::ExpectEngineError([] { BaseTypeDataSize(bftBFile, 5); }, 30050,
                          "Unknown DataType: 'Unknown'");
  // Field sizes read from a damaged file.
  test::ExpectEngineError([] { BaseTypeDataSize(bftWideChar, INT32_MAX / 2); }, 30300,
                          "Field size 1073741823 is out of range for type 'WIDECHAR'");
  // For a wide type, INT32_MAX / 2 = 1073741823 would need (1073741823 + 1) * 2 = 2^31 bytes, one
  // past INT32_MAX. INT32_MAX plus the extra byte for a string overflows the same way. Both cases
  // must be rejected with 30300 rather than wrap around.
  test::ExpectEngineError([] { BaseTypeDataSize(bftVarchar, INT32_MAX); }, 30300,
                          "Field size 2147483647 is out of range for type 'STRING'");
  // Negative sizes are out of range too, and the message names the type as "BYTES".
  test::ExpectEngineError([] { BaseTypeDataSize(bftBytes, -2); }, 30300,
                          "Field size -2 is out of range for type 'BYTES'");
}

// The families overlap only in part: a CLOB counts as a blob but not as a string, a GUID counts as
// string-like but not blob-like, and currency counts as numeric.
TEST(FieldTypes, Families) {
  EXPECT_TRUE(IsStringType(bftWideVarchar));
  EXPECT_FALSE(IsStringType(bftClob));
  EXPECT_TRUE(IsWideStringType(bftWideChar));
  EXPECT_FALSE(IsWideStringType(bftVarchar));
  EXPECT_TRUE(IsNumericType(bftCurrency));
  EXPECT_TRUE(IsNumericType(bftExtended));
  EXPECT_FALSE(IsNumericType(bftDate));
  EXPECT_TRUE(IsDateTimeType(bftTime));
  EXPECT_TRUE(IsBlobType(bftWideClob));
  EXPECT_FALSE(IsBlobType(bftLogical));
  EXPECT_TRUE(IsStringLikeType(aftGuid));
  EXPECT_FALSE(IsStringLikeType(aftShortint));
  EXPECT_TRUE(IsWideCharType(aftWideString));
  EXPECT_TRUE(IsBytesType(aftVarBytes));
  EXPECT_TRUE(IsBlobLikeType(aftFormattedMemo));
  EXPECT_FALSE(IsBlobLikeType(aftGuid));
  EXPECT_TRUE(IsAutoIncType(aftAutoIncCardinal));
  EXPECT_FALSE(IsAutoIncType(aftSingle));
}

// CommonDataType depends on the order of its operands and on the comparison flag. For example,
// bftSignedInt8 with bftUnsignedInt16 gives bftUnsignedInt16, but the reverse order gives
// bftSignedInt32. bftVarchar with bftDateTime gives bftDateTime for a comparison and bftVarchar
// otherwise. The rows record the results exactly as given, in both modes.
TEST(FieldTypes, CommonDataTypeIsUsedAsGiven) {
  struct Case {
    TVZBaseFieldType left, right;
    TVZBaseFieldType forComparison, otherwise;
  } cases[] = {
      {bftSignedInt8, bftUnsignedInt16, bftUnsignedInt16, bftUnsignedInt16},
      {bftUnsignedInt16, bftSignedInt8, bftSignedInt32, bftSignedInt32},
      {bftSingle, bftCurrency, bftCurrency, bftCurrency},
      {bftCurrency, bftSingle, bftSingle, bftSingle},
      {bftVarchar, bftDateTime, bftDateTime, bftVarchar},
      {bftDate, bftWideChar, bftDate, bftWideChar},
      {bftTime, bftDate, bftDateTime, bftDateTime},
      {bftDate, bftTime, bftDateTime, bftDateTime},
      {bftChar, bftWideClob, bftWideChar, bftWideChar},
      {bftVarchar, bftWideClob, bftWideVarchar, bftWideVarchar},
      {bftWideClob, bftVarchar, bftWideVarchar, bftWideVarchar},
      {bftClob, bftClob, bftChar, bftChar},
      {bftWideClob, bftWideClob, bftWideChar, bftWideChar},
      {bftLogical, bftSignedInt32, bftSignedInt32, bftSignedInt32},
      {bftLogical, bftCurrency, bftUnknown, bftUnknown},
      {bftCurrency, bftUnsignedInt32, bftCurrency, bftCurrency},
      {bftUnsignedInt32, bftSignedInt32, bftSignedInt64, bftSignedInt64},
      {bftSignedInt32, bftUnsignedInt32, bftSignedInt64, bftSignedInt64},
      {bftDateTime, bftClob, bftUnknown, bftUnknown},
      {bftLogical, bftDate, bftUnknown, bftUnknown},
      {bftBlob, bftBlob, bftUnknown, bftUnknown},
      {bftBytes, bftBytes, bftUnknown, bftUnknown},
      {bftVarchar, bftVarBytes, bftUnknown, bftUnknown},
      {bftUnknown, bftSignedInt32, bftUnknown, bftUnknown},
      {bftBFile, bftChar, bftUnknown, bftUnknown},
  };
  // Each row is tried once with the comparison flag set and once without it, against its two
  // expected columns.
  for (const auto& c : cases) {
    EXPECT_EQ(CommonDataType(c.left, c.right, true), c.forComparison)
        << static_cast<int>(c.left) << "/" << static_cast<int>(c.right);
    EXPECT_EQ(CommonDataType(c.left, c.right, false), c.otherwise)
        << static_cast<int>(c.left) << "/" << static_cast<int>(c.right);
  }
}

// The five types listed meet no type at all, on either side, in either mode, including themselves.
TEST(FieldTypes, TypesWithoutACommonTypeMeetNothing) {
  for (TVZBaseFieldType loner : {bftUnknown, bftBlob, bftBytes, bftVarBytes, bftBFile}) {
    for (int code = 0; code < kBaseFieldTypeCount; ++code) {
      const auto other = static_cast<TVZBaseFieldType>(code);
      for (bool forComparison : {false, true}) {
        EXPECT_EQ(CommonDataType(loner, other, forComparison), bftUnknown)
            << static_cast<int>(loner) << "/" << code;
        EXPECT_EQ(CommonDataType(other, loner, forComparison), bftUnknown)
            << code << "/" << static_cast<int>(loner);
      }
    }
  }
  // Every other pair of equal types meets in that type, except the CLOBs, which meet as strings.
  for (int code = 1; code < kBaseFieldTypeCount; ++code) {
    // The loop starts at 1, so code 0 is left out of this check of equal pairs.
    const auto type = static_cast<TVZBaseFieldType>(code);
    // These loners were already shown to meet nothing, so they are skipped here.
    if (type == bftBlob || type == bftBytes || type == bftVarBytes || type == bftBFile) continue;
    // bftClob paired with itself gives bftChar, and bftWideClob with itself gives bftWideChar.
    // Every other type gives itself.
    const TVZBaseFieldType expected = type == bftClob       ? bftChar
                                      : type == bftWideClob ? bftWideChar
                                                            : type;
    EXPECT_EQ(CommonDataType(type, type, true), expected) << code;
  }
}

// The left type wins when it can hold both, as bftInteger over bftSmallint does. Otherwise the
// right type wins, as aftAutoInc does. Otherwise a third type is chosen: aftByte with aftShortint
// gives aftSmallint. String with timestamp follows the comparison flag, just as the base types do.
TEST(FieldTypes, CommonAdvancedTypePrefersLeftThenRight) {
  EXPECT_EQ(CommonAdvancedType(aftInteger, aftSmallint, false), aftInteger);
  EXPECT_EQ(CommonAdvancedType(aftSmallint, aftAutoInc, false), aftAutoInc);
  EXPECT_EQ(CommonAdvancedType(aftAutoIncInteger, aftInteger, false), aftAutoIncInteger);
  EXPECT_EQ(CommonAdvancedType(aftByte, aftShortint, false), aftSmallint);
  EXPECT_EQ(CommonAdvancedType(aftString, aftTimeStamp, true), aftTimeStamp);
  EXPECT_EQ(CommonAdvancedType(aftString, aftTimeStamp, false), aftString);
  EXPECT_EQ(CommonAdvancedType(aftBlob, aftInteger, true), aftUnknown);
}

}  // namespace
}  // namespace vz
