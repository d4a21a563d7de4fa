/*
 * Maps between base, advanced and host field types and SQL type names through one constant table.
 * It also sizes base types for in-memory records, groups enum codes into families by numeric
 * range, and finds the base type in which two types meet. Every table lookup goes through
 * FirstRow, a linear scan that returns the first matching row, so a type that appears in several
 * rows resolves to its earliest one. The family tests depend on the enum numbering in
 * field_types.h being contiguous. The common-type matrix is indexed through kCommonTypeCodes, not
 * by code directly.
 */
#include "values/field_types.h"

#include <array>

#include "platform/ascii_text.h"
#include "storage/exception.h"

namespace vz {
namespace {

using enum TVZBaseFieldType;
using enum TVZAdvancedFieldType;
using enum TFieldType;

// Any of the four columns may repeat across rows, and the row order decides which row a lookup on
// that column finds.
struct TTypeRow {
  std::string_view SQLName;
  TVZAdvancedFieldType Advanced;
  TVZBaseFieldType Base;
  TFieldType Host;
};

// Row order breaks every tie. ftBCD reaches aftDouble through the second FLOAT row, yet aftDouble
// maps back to ftFloat and to the name FLOAT, not DOUBLE. ftLargeint gives aftLargeint because
// LARGEINT precedes CARDINAL and AUTOINCLARGEINT. bftChar gives aftChar, not aftGuid. The 62 must
// equal the row count, because missing initializers would add zeroed rows with an empty name.
constexpr std::array<TTypeRow, 62> kTypeTable{{
    {"CHAR", aftChar, bftChar, ftFixedChar},
    {"FIXEDCHAR", aftChar, bftChar, ftFixedChar},
    {"STRING", aftString, bftVarchar, ftString},
    {"VARCHAR", aftString, bftVarchar, ftString},
    {"VARCHAR2", aftString, bftVarchar, ftString},
    {"WIDECHAR", aftWideChar, bftWideChar, ftWideString},
    {"FIXEDWIDECHAR", aftWideChar, bftWideChar, ftWideString},
    {"WIDESTRING", aftWideString, bftWideVarchar, ftWideString},
    {"WIDEVARCHAR", aftWideString, bftWideVarchar, ftWideString},
    {"SMALLINT", aftSmallint, bftSignedInt16, ftSmallint},
    {"SIGNEDINT16", aftSmallint, bftSignedInt16, ftSmallint},
    {"SHORTINT", aftShortint, bftSignedInt8, ftSmallint},
    {"SIGNEDINT8", aftShortint, bftSignedInt8, ftSmallint},
    {"INTEGER", aftInteger, bftSignedInt32, ftInteger},
    {"SIGNEDINT32", aftInteger, bftSignedInt32, ftInteger},
    {"LARGEINT", aftLargeint, bftSignedInt64, ftLargeint},
    {"INT64", aftLargeint, bftSignedInt64, ftLargeint},
    {"SIGNEDINT64", aftLargeint, bftSignedInt64, ftLargeint},
    {"WORD", aftWord, bftUnsignedInt16, ftWord},
    {"UNSIGNEDINT16", aftWord, bftUnsignedInt16, ftWord},
    {"BYTE", aftByte, bftUnsignedInt8, ftWord},
    {"UNSIGNEDINT8", aftByte, bftUnsignedInt8, ftWord},
    {"CARDINAL", aftCardinal, bftUnsignedInt32, ftLargeint},
    {"UNSIGNEDINT32", aftCardinal, bftUnsignedInt32, ftLargeint},
    {"AUTOINC", aftAutoInc, bftSignedInt32, ftAutoInc},
    {"AUTOINCSHORTINT", aftAutoIncShortint, bftSignedInt8, ftAutoInc},
    {"AUTOINCSMALLINT", aftAutoIncSmallint, bftSignedInt16, ftAutoInc},
    {"AUTOINCINTEGER", aftAutoIncInteger, bftSignedInt32, ftAutoInc},
    {"AUTOINCLARGEINT", aftAutoIncLargeint, bftSignedInt64, ftLargeint},
    {"AUTOINCBYTE", aftAutoIncByte, bftUnsignedInt8, ftAutoInc},
    {"AUTOINCWORD", aftAutoIncWord, bftUnsignedInt16, ftAutoInc},
    {"AUTOINCCARDINAL", aftAutoIncCardinal, bftUnsignedInt32, ftAutoInc},
    {"FLOAT", aftDouble, bftDouble, ftFloat},
    {"FLOAT", aftDouble, bftDouble, ftBCD},
    {"SINGLE", aftSingle, bftSingle, ftFloat},
    {"DOUBLE", aftDouble, bftDouble, ftFloat},
    {"EXTENDED", aftExtended, bftExtended, ftFloat},
    {"LOGICAL", aftBoolean, bftLogical, ftBoolean},
    {"BOOLEAN", aftBoolean, bftLogical, ftBoolean},
    {"BOOL", aftBoolean, bftLogical, ftBoolean},
    {"BIT", aftBoolean, bftLogical, ftBoolean},
    {"CURRENCY", aftCurrency, bftCurrency, ftCurrency},
    {"MONEY", aftCurrency, bftCurrency, ftCurrency},
    {"DATE", aftDate, bftDate, ftDate},
    {"TIME", aftTime, bftTime, ftTime},
    {"DATETIME", aftDateTime, bftDateTime, ftDateTime},
    {"TIMESTAMP", aftTimeStamp, bftDateTime, ftTimeStamp},
    {"BYTES", aftBytes, bftBytes, ftBytes},
    {"VARBYTES", aftVarBytes, bftVarBytes, ftVarBytes},
    {"BLOB", aftBlob, bftBlob, ftBlob},
    {"BLOB", aftBlob, bftBlob, ftParadoxOle},
    {"BLOB", aftBlob, bftBlob, ftTypedBinary},
    {"BLOB", aftBlob, bftBlob, ftDBaseOle},
    {"BLOB", aftBlob, bftBlob, ftOraBlob},
    {"BLOB", aftBlob, bftBlob, ftOraClob},
    {"GRAPHIC", aftGraphic, bftBlob, ftGraphic},
    {"MEMO", aftMemo, bftClob, ftMemo},
    {"CLOB", aftMemo, bftClob, ftMemo},
    {"FORMATTEDMEMO", aftFormattedMemo, bftClob, ftFmtMemo},
    {"WIDEMEMO", aftWideMemo, bftWideClob, ftWideMemo},
    {"WIDECLOB", aftWideMemo, bftWideClob, ftWideMemo},
    {"GUID", aftGuid, bftChar, ftGuid},
}};

// Returns a pointer into the static table, so it stays valid for the whole program; nullptr when
// no row matches.
template <typename TMatch>
const TTypeRow* FirstRow(TMatch match) {
  for (const TTypeRow& row : kTypeTable) {
    if (match(row)) return &row;
  }
  return nullptr;
}

int Code(TVZBaseFieldType type) { return static_cast<int>(type); }

// Compares the underlying codes, so the range covers every enumerator numbered between first and
// last. A value inserted inside such a range joins that family.
bool InRange(TVZBaseFieldType type, TVZBaseFieldType first, TVZBaseFieldType last) {
  return Code(type) >= Code(first) && Code(type) <= Code(last);
}

bool InRange(TVZAdvancedFieldType type, TVZAdvancedFieldType first, TVZAdvancedFieldType last) {
  return static_cast<int>(type) >= static_cast<int>(first) &&
         static_cast<int>(type) <= static_cast<int>(last);
}

// Common types by base type code; 0 is bftUnknown. Rows and columns are the codes
// 1..17 and 19..22; a pair encodes comparison/other as 100 * forComparison + other.
constexpr int kCommonTypeCodes[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                    12, 13, 14, 15, 16, 17, 19, 20, 21, 22};
// Both the row and the column count of kCommonTypes; it equals the number of entries in
// kCommonTypeCodes.
constexpr int kColumns = 21;
// Each cell is a base type code, with 0 meaning bftUnknown. Example: bftSignedInt8 (row index 4)
// with bftUnsignedInt8 (column index 8) gives 6, bftSignedInt16. Cells of 100 or more appear only
// where a string type meets a date or time type: bftChar with bftDate is 1501, which compares as
// bftDate (15) and otherwise becomes bftChar (1). bftClob with bftClob gives 1, and bftWideClob
// with bftWideClob gives 2.
constexpr int kCommonTypes[kColumns][kColumns] = {
    // Rows: left type, columns: right type, both in the order of kCommonTypeCodes.
    {1, 2, 3, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1501, 1601, 1701, 1, 2, 1, 1},
    {2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1502, 1602, 1702, 2, 2, 2, 2},
    {3, 2, 3, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 1503, 1603, 1703, 3, 4, 3, 3},
    {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 1504, 1604, 1704, 4, 4, 4, 4},
    {1, 2, 3, 4, 5, 6, 7, 8, 6, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 5, 22},
    {1, 2, 3, 4, 6, 6, 7, 8, 6, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 6, 22},
    {1, 2, 3, 4, 7, 7, 7, 8, 7, 7, 8, 12, 13, 14, 15, 16, 17, 0, 0, 7, 22},
    {1, 2, 3, 4, 8, 8, 8, 8, 8, 8, 8, 12, 13, 14, 15, 16, 17, 0, 0, 8, 22},
    {1, 2, 3, 4, 6, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 9, 22},
    {1, 2, 3, 4, 7, 7, 7, 8, 10, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 10, 22},
    {1, 2, 3, 4, 8, 8, 8, 8, 11, 11, 11, 12, 13, 14, 15, 16, 17, 0, 0, 11, 22},
    {1, 2, 3, 4, 12, 12, 12, 12, 12, 12, 12, 12, 13, 14, 15, 16, 17, 0, 0, 12, 22},
    {1, 2, 3, 4, 13, 13, 13, 13, 13, 13, 13, 13, 13, 14, 15, 16, 17, 0, 0, 13, 22},
    {1, 2, 3, 4, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 15, 16, 17, 0, 0, 14, 22},
    {1501, 1502, 1503, 1504, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 17, 17, 0, 0, 0, 0},
    {1601, 1602, 1603, 1604, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 16, 17, 0, 0, 0, 0},
    {1701, 1702, 1703, 1704, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 0, 0, 0, 0},
    {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0},
    {2, 2, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0, 0},
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 0, 0, 0, 0, 21, 0},
    {1, 2, 3, 4, 22, 22, 22, 22, 22, 22, 22, 12, 13, 14, 0, 0, 0, 0, 0, 0, 22},
};

// Field sizes come from table metadata on disk: a damaged one must not give a negative or
// overflowing width.
int32_t SizedWidth(TVZBaseFieldType type, int32_t fieldSize, int32_t unitSize) {
  // Computed in 64 bits so that neither fieldSize + 1 nor the product can overflow before the
  // check. One unit is added beyond fieldSize: a bftVarchar of 10 takes 11 bytes and a bftWideChar
  // of 10 takes 22.
  const int64_t width = (int64_t{fieldSize} + 1) * unitSize;
  // A fieldSize of 0 is accepted and gives one unit. The message names the type by its first table
  // row, so bftVarchar appears as STRING.
  if (fieldSize < 0 || width > INT32_MAX) {
    throw EVZException(30300, "Field size %d is out of range for type '%s'",
                       {fieldSize, BaseTypeName(type)});
  }
  return static_cast<int32_t>(width);
}

// Returns -1 for the codes the matrix leaves out: bftUnknown, bftBlob, bftBytes, bftVarBytes and
// bftBFile.
int CommonTypeIndex(TVZBaseFieldType type) {
  for (int i = 0; i < kColumns; ++i) {
    if (kCommonTypeCodes[i] == Code(type)) return i;
  }
  return -1;
}

}  // namespace

// aftUnknown has no row and gives bftUnknown, as does any code outside the table.
TVZBaseFieldType AdvancedToBaseType(TVZAdvancedFieldType type) {
  const TTypeRow* row = FirstRow([type](const TTypeRow& r) { return r.Advanced == type; });
  return row ? row->Base : bftUnknown;
}

// bftBFile has no row and gives aftUnknown. A shared base type resolves to its first row, so
// bftSignedInt32 gives aftInteger, not an auto-increment type.
TVZAdvancedFieldType BaseToAdvancedType(TVZBaseFieldType type) {
  const TTypeRow* row = FirstRow([type](const TTypeRow& r) { return r.Base == type; });
  return row ? row->Advanced : aftUnknown;
}

// A type with several rows takes the host type of its first row, so aftBlob gives ftBlob and never
// ftParadoxOle or ftOraClob.
TFieldType AdvancedToHostType(TVZAdvancedFieldType type) {
  const TTypeRow* row = FirstRow([type](const TTypeRow& r) { return r.Advanced == type; });
  return row ? row->Host : ftUnknown;
}

// The only lookup that throws, and ftUnknown also throws because no row carries it. ftWideString
// resolves to aftWideChar, since the WIDECHAR row comes first.
TVZAdvancedFieldType HostToAdvancedType(TFieldType type) {
  const TTypeRow* row = FirstRow([type](const TTypeRow& r) { return r.Host == type; });
  if (row == nullptr)
    throw EVZException(30289, "Unknown DataType: '%s'", {std::to_string(static_cast<int>(type))});
  return row->Advanced;
}

// Compares with ASCII case folding, so "varchar2" and "INT64" reach the same advanced types as
// VARCHAR and LARGEINT.
TVZAdvancedFieldType AdvancedTypeBySQLName(std::string_view name) {
  const TTypeRow* row =
      FirstRow([name](const TTypeRow& r) { return EqualsIgnoreAsciiCase(r.SQLName, name); });
  return row ? row->Advanced : aftUnknown;
}

// The first row's name, so aftDouble is named FLOAT and aftChar is named CHAR.
std::string AdvancedTypeName(TVZAdvancedFieldType type) {
  const TTypeRow* row = FirstRow([type](const TTypeRow& r) { return r.Advanced == type; });
  return row ? std::string(row->SQLName) : "Unknown";
}

// Also the first row's name: bftSignedInt8 gives SHORTINT and bftDouble gives FLOAT. bftBFile and
// bftUnknown give "Unknown".
std::string BaseTypeName(TVZBaseFieldType type) {
  const TTypeRow* row = FirstRow([type](const TTypeRow& r) { return r.Base == type; });
  return row ? std::string(row->SQLName) : "Unknown";
}

// The switch has no default, so bftUnknown, bftBFile and any code outside the enumerators all
// reach the throw below. bftExtended uses 10 bytes, matching kExtendedSize.
int32_t BaseTypeDataSize(TVZBaseFieldType type, int32_t fieldSize) {
  switch (type) {
    case bftChar:
    case bftVarchar:
    case bftBytes:
    case bftVarBytes:
      return SizedWidth(type, fieldSize, 1);
    case bftWideChar:
    case bftWideVarchar:
      return SizedWidth(type, fieldSize, 2);
    case bftSignedInt8:
    case bftUnsignedInt8:
      return 1;
    case bftSignedInt16:
    case bftUnsignedInt16:
    case bftLogical:
      return 2;
    case bftSignedInt32:
    case bftUnsignedInt32:
    case bftSingle:
    case bftDate:
    case bftTime:
      return 4;
    case bftSignedInt64:
    case bftDouble:
    case bftDateTime:
    case bftCurrency:
      return 8;
    case bftExtended:
    case bftBlob:
    case bftClob:
    case bftWideClob:
      return 10;
    case bftUnknown:
    case bftBFile:
      break;
  }
  throw EVZException(30050, "Unknown DataType: '%s'", {BaseTypeName(type)});
}

bool IsStringType(TVZBaseFieldType type) { return InRange(type, bftChar, bftWideVarchar); }
bool IsWideStringType(TVZBaseFieldType type) {
  return type == bftWideChar || type == bftWideVarchar;
}
bool IsNumericType(TVZBaseFieldType type) {
  return InRange(type, bftSignedInt8, bftExtended) || type == bftCurrency;
}
bool IsDateTimeType(TVZBaseFieldType type) { return InRange(type, bftDate, bftDateTime); }
bool IsBlobType(TVZBaseFieldType type) { return InRange(type, bftBlob, bftWideClob); }
bool IsIntegerType(TVZBaseFieldType type) { return InRange(type, bftSignedInt8, bftUnsignedInt32); }
bool IsFloatType(TVZBaseFieldType type) {
  return InRange(type, bftSingle, bftExtended) || type == bftCurrency;
}

// aftGuid (36) lies outside the aftChar..aftWideString range, so it is added separately.
bool IsStringLikeType(TVZAdvancedFieldType type) {
  return InRange(type, aftChar, aftWideString) || type == aftGuid;
}
bool IsWideCharType(TVZAdvancedFieldType type) {
  return type == aftWideChar || type == aftWideString;
}
bool IsBytesType(TVZAdvancedFieldType type) { return type == aftBytes || type == aftVarBytes; }
// The range also takes in aftGraphic, aftMemo and aftFormattedMemo, which lie between aftBlob and
// aftWideMemo.
bool IsBlobLikeType(TVZAdvancedFieldType type) { return InRange(type, aftBlob, aftWideMemo); }
bool IsAutoIncType(TVZAdvancedFieldType type) {
  return InRange(type, aftAutoInc, aftAutoIncCardinal);
}

// The left type picks the row and the right type the column, so swapping the arguments reads a
// different cell.
TVZBaseFieldType CommonDataType(TVZBaseFieldType left, TVZBaseFieldType right, bool forComparison) {
  const int row = CommonTypeIndex(left), column = CommonTypeIndex(right);
  // A type missing from kCommonTypeCodes meets nothing, not even itself.
  if (row < 0 || column < 0) return bftUnknown;
  const int cell = kCommonTypes[row][column];
  // A cell below 100 is the answer for both uses. Otherwise the hundreds give the comparison type
  // and the remainder the other type: 1601 gives bftTime for comparison and bftChar otherwise.
  return static_cast<TVZBaseFieldType>(cell >= 100 ? (forComparison ? cell / 100 : cell % 100)
                                                   : cell);
}

// Example: aftByte with aftShortint meets in bftSignedInt16, which is the base type of neither
// argument, so the answer is its first row, aftSmallint.
TVZAdvancedFieldType CommonAdvancedType(TVZAdvancedFieldType left, TVZAdvancedFieldType right,
                                        bool forComparison) {
  const TVZBaseFieldType common =
      CommonDataType(AdvancedToBaseType(left), AdvancedToBaseType(right), forComparison);
  // The left type wins when both have the common base type: aftGuid with aftChar stays aftGuid. If
  // the left type is aftUnknown and no common type exists, aftUnknown is returned here.
  if (AdvancedToBaseType(left) == common) return left;
  if (AdvancedToBaseType(right) == common) return right;
  return BaseToAdvancedType(common);
}

}  // namespace vz
