// The engine's data types: the base storage type that fixes how a value is laid out in a
// record, the declared (advanced) type of a column, and the host field type of the
// component layer; one constant table ties them to the SQL type names.
//
// Every lookup scans the type table from its first row and takes the first match, so
// the order of the rows decides the answers (see field_types.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vz {

// Stored in table metadata and in serialized values: the numbers must not change.
enum class TVZBaseFieldType : uint8_t {
  bftUnknown = 0,
  bftChar = 1,
  bftWideChar = 2,
  bftVarchar = 3,
  bftWideVarchar = 4,
  bftSignedInt8 = 5,
  bftSignedInt16 = 6,
  bftSignedInt32 = 7,
  bftSignedInt64 = 8,
  bftUnsignedInt8 = 9,
  bftUnsignedInt16 = 10,
  bftUnsignedInt32 = 11,
  bftSingle = 12,
  bftDouble = 13,
  bftExtended = 14,
  bftDate = 15,
  bftTime = 16,
  bftDateTime = 17,
  bftBlob = 18,
  bftClob = 19,
  bftWideClob = 20,
  bftLogical = 21,
  bftCurrency = 22,
  bftBytes = 23,
  bftVarBytes = 24,
  bftBFile = 25,
};
constexpr int kBaseFieldTypeCount = 26;

// Stored in table metadata: the numbers must not change.
enum class TVZAdvancedFieldType : uint8_t {
  aftUnknown = 0,
  aftChar = 1,
  aftString = 2,
  aftWideChar = 3,
  aftWideString = 4,
  aftShortint = 5,
  aftSmallint = 6,
  aftInteger = 7,
  aftLargeint = 8,
  aftByte = 9,
  aftWord = 10,
  aftCardinal = 11,
  aftAutoInc = 12,
  aftAutoIncShortint = 13,
  aftAutoIncSmallint = 14,
  aftAutoIncInteger = 15,
  aftAutoIncLargeint = 16,
  aftAutoIncByte = 17,
  aftAutoIncWord = 18,
  aftAutoIncCardinal = 19,
  aftSingle = 20,
  aftDouble = 21,
  aftExtended = 22,
  aftBoolean = 23,
  aftCurrency = 24,
  aftDate = 25,
  aftTime = 26,
  aftDateTime = 27,
  aftTimeStamp = 28,
  aftBytes = 29,
  aftVarBytes = 30,
  aftBlob = 31,
  aftGraphic = 32,
  aftMemo = 33,
  aftFormattedMemo = 34,
  aftWideMemo = 35,
  aftGuid = 36,
};
constexpr int kAdvancedFieldTypeCount = 37;

// The component layer's field types (the kinds of field objects it creates).
enum class TFieldType : uint8_t {
  ftUnknown = 0,
  ftString,
  ftFixedChar,
  ftWideString,
  ftSmallint,
  ftInteger,
  ftLargeint,
  ftWord,
  ftAutoInc,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftTimeStamp,
  ftBytes,
  ftVarBytes,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftOraBlob,
  ftOraClob,
  ftWideMemo,
  ftGuid,
};

// A GUID column holds the braced text form of a GUID.
constexpr int32_t kGuidFieldSize = 38;

// Lookups over the type table.
TVZBaseFieldType AdvancedToBaseType(TVZAdvancedFieldType type);
TVZAdvancedFieldType BaseToAdvancedType(TVZBaseFieldType type);
TFieldType AdvancedToHostType(TVZAdvancedFieldType type);
// Raises 30289 for a host type without a row.
TVZAdvancedFieldType HostToAdvancedType(TFieldType type);
// Ignores case; aftUnknown when no row has the name.
TVZAdvancedFieldType AdvancedTypeBySQLName(std::string_view name);
// The SQL name of the first row with the type; "Unknown" when none has it.
std::string AdvancedTypeName(TVZAdvancedFieldType type);
std::string BaseTypeName(TVZBaseFieldType type);

// Bytes a value of the type takes in an in-memory record (BLOB types: their 10-byte
// reference). Raises 30050 for bftUnknown and bftBFile.
int32_t BaseTypeDataSize(TVZBaseFieldType type, int32_t fieldSize);

// Families of base types.
bool IsStringType(TVZBaseFieldType type);      // bftChar .. bftWideVarchar
bool IsWideStringType(TVZBaseFieldType type);  // bftWideChar, bftWideVarchar
bool IsNumericType(TVZBaseFieldType type);     // bftSignedInt8 .. bftExtended, bftCurrency
bool IsDateTimeType(TVZBaseFieldType type);    // bftDate .. bftDateTime
bool IsBlobType(TVZBaseFieldType type);        // bftBlob .. bftWideClob
bool IsIntegerType(TVZBaseFieldType type);     // bftSignedInt8 .. bftUnsignedInt32
bool IsFloatType(TVZBaseFieldType type);       // bftSingle .. bftExtended, bftCurrency

// Families of advanced types.
bool IsStringLikeType(TVZAdvancedFieldType type);  // aftChar .. aftWideString, aftGuid
bool IsWideCharType(TVZAdvancedFieldType type);    // aftWideChar, aftWideString
bool IsBytesType(TVZAdvancedFieldType type);       // aftBytes, aftVarBytes
bool IsBlobLikeType(TVZAdvancedFieldType type);    // aftBlob .. aftWideMemo
bool IsAutoIncType(TVZAdvancedFieldType type);     // aftAutoInc .. aftAutoIncCardinal

// The base type in which two values meet; bftUnknown when they cannot. Not symmetric.
TVZBaseFieldType CommonDataType(TVZBaseFieldType left, TVZBaseFieldType right, bool forComparison);
// The common base type, answered as the left type, else the right type, when its base
// type is the common one, else as the advanced type of the common base type.
TVZAdvancedFieldType CommonAdvancedType(TVZAdvancedFieldType left, TVZAdvancedFieldType right,
                                        bool forComparison);

}  // namespace vz
