// TVZVariant: the engine's value container (type, size, data, null flag), through which
// values travel between records, expressions, parameters and default values.
//
// The data is in the record encoding of its base type (values/value_codec.h); string
// data includes its terminator. The data is either owned (allocated through the engine's
// memory manager) or linked: a pointer into somebody else's buffer, typically a record,
// which must outlive the link. A value is NULL when its null flag is set or it has no
// data. No operation leaves a value half-changed when it raises.
//
// Serialized form (default values in table metadata, SQL parameters):
//   OFFSET  SIZE  DESCRIPTION
//   0       1     FDataType (TVZBaseFieldType)
//   1       1     FIsNull, nonzero = NULL
//   2       4     FDataSize (Int32), only when not NULL
//   6       n     the data, FDataSize bytes, only when not NULL
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/coding.h"
#include "values/date_time.h"
#include "values/field_types.h"
#include "values/host_variant.h"
#include "values/value_compare.h"
#include "values/value_convert.h"

namespace vz {

class TVZVariant {
 public:
  TVZVariant() = default;
  explicit TVZVariant(TVZBaseFieldType dataType) : FDataType(dataType) {}
  TVZVariant(const TVZVariant& source);  // owns a copy of the data
  TVZVariant(TVZVariant&& source) noexcept;
  TVZVariant& operator=(const TVZVariant& source);
  TVZVariant& operator=(TVZVariant&& source) noexcept;
  ~TVZVariant();

  TVZBaseFieldType GetDataType() const { return FDataType; }
  // Casts a non-NULL value; when the cast raises, the value becomes NULL of the new type.
  void SetDataType(TVZBaseFieldType dataType);
  int32_t GetDataSize() const { return FDataSize; }
  const uint8_t* GetData() const { return FPData; }
  TVZBytes GetBytes() const { return {FPData, static_cast<size_t>(FPData ? FDataSize : 0)}; }
  bool GetIsDataLinked() const { return FIsDataLinked; }
  bool IsNull() const { return FIsNull || FPData == nullptr; }
  TVZValueRef Ref() const { return {FDataType, GetBytes(), IsNull()}; }

  // Frees owned data; NULL of the given type.
  void Clear(TVZBaseFieldType dataType);
  // Marks the value NULL of the given type; the data stays.
  void SetNull(TVZBaseFieldType dataType);
  // Copies the bytes into owned memory (reusing an owned block of the same size), or
  // links to them. The value becomes non-NULL.
  void SetData(const uint8_t* buffer, int32_t size, TVZBaseFieldType dataType, bool copyData);
  void Assign(const TVZVariant& source, bool copyData);
  // False, copying nothing, for NULL and the empty string. `maxSize` -1 is unchecked;
  // a larger value raises 20056.
  bool CopyDataToAddress(uint8_t* buffer, int32_t maxSize) const;
  // Converts in place; a NULL value only changes its type.
  void Cast(TVZBaseFieldType newDataType);

  // Typed accessors. Getters of another type convert a copy; a NULL value reads as the
  // empty string through the string getters and raises 30016 through the others. Setters
  // store the value in the accessor's type; an empty string leaves a NULL value.
  int8_t GetAsShortint() const;
  void SetAsShortint(int8_t value);
  int16_t GetAsSmallint() const;
  void SetAsSmallint(int16_t value);
  int32_t GetAsInteger() const;
  void SetAsInteger(int32_t value);
  int64_t GetAsInt64() const;
  void SetAsInt64(int64_t value);
  uint8_t GetAsByte() const;
  void SetAsByte(uint8_t value);
  uint16_t GetAsWord() const;
  void SetAsWord(uint16_t value);
  uint32_t GetAsCardinal() const;
  void SetAsCardinal(uint32_t value);
  uint32_t GetAsLongWord() const { return GetAsCardinal(); }
  void SetAsLongWord(uint32_t value) { SetAsCardinal(value); }
  float GetAsSingle() const;
  void SetAsSingle(float value);
  double GetAsDouble() const;
  void SetAsDouble(double value);
  double GetAsExtended() const;
  void SetAsExtended(double value);
  double GetAsCurrency() const;
  void SetAsCurrency(double value);
  bool GetAsBoolean() const;
  void SetAsBoolean(bool value);
  bool GetAsLogical() const { return GetAsBoolean(); }
  void SetAsLogical(bool value) { SetAsBoolean(value); }
  std::string GetAsAnsiString() const;  // 8-bit text in the ANSI code page
  void SetAsAnsiString(std::string_view value);
  std::u16string GetAsWideString() const;
  void SetAsWideString(std::u16string_view value);
  int32_t GetAsVZDate() const;
  void SetAsVZDate(int32_t value);
  int32_t GetAsVZTime() const;
  void SetAsVZTime(int32_t value);
  TVZDateTime GetAsVZDateTime() const;
  void SetAsVZDateTime(const TVZDateTime& value);
  double GetAsTDate() const;
  void SetAsTDate(double value);
  double GetAsTTime() const;
  void SetAsTTime(double value);
  double GetAsTDateTime() const;
  void SetAsTDateTime(double value);
  // Raises 30114 for a type without a host kind, 30113 for a host kind without a type.
  THostVariant GetAsVariant() const;
  void SetAsVariant(const THostVariant& value);

  bool IsNumericDataType() const { return IsNumericType(FDataType); }
  bool IsStringDataType() const { return IsStringType(FDataType); }
  bool IsWideStringDataType() const { return IsWideStringType(FDataType); }
  bool IsBlobDataType() const { return IsBlobType(FDataType); }
  bool IsDateTimeDataType() const { return IsDateTimeType(FDataType); }
  // Characters of a string value; -1 for NULL and other types.
  int32_t StrLen() const;

  // Arithmetic in place, this value being the left operand (variant_arithmetic.cpp).
  void Add(const TVZVariant& value);
  void Sub(const TVZVariant& value);
  void Mul(const TVZVariant& value);
  void Division(const TVZVariant& value);
  void InvertValue();

  // This value (left) against `value` (right) in the user's default locale. Without
  // `trueFalseNullLogic` NULL sorts first and equals NULL; with `partialKey` strings are
  // compared over the length of `value` only.
  TVZCompareResult Compare(const TVZVariant& value, bool trueFalseNullLogic, bool caseInsensitive,
                           bool partialKey) const;

  // A wide string that survives the round trip through the ANSI code page becomes the
  // equivalent bftVarchar value.
  void TryToReduceWideStringToAnsiString();

  // Raises 30156 for a truncated or inconsistent serialized value.
  void LoadFromStream(TByteReader& stream);
  void SaveToStream(std::vector<uint8_t>& stream) const;

 private:
  void FreeOwnedData();
  // Add, Sub, Mul or Division by the operator's character.
  void Calculate(char operatorSymbol, const TVZVariant& value);
  // Takes a converted block as owned data of `dataType` (NULL when there is none).
  void TakeConverted(TVZConvertedValue&& converted, TVZBaseFieldType dataType);
  // The data of a non-NULL value in `type`: a view of this value or of `holder`.
  TVZBytes DataAs(TVZBaseFieldType type, TVZConvertedValue& holder) const;
  int64_t IntegerAs(TVZBaseFieldType type) const;
  double FloatAs(TVZBaseFieldType type) const;
  void SetInteger(TVZBaseFieldType type, int64_t value);
  void SetFloat(TVZBaseFieldType type, double value);
  // Stores a fixed-width value of `type` written by `write`.
  template <typename TWrite>
  void SetFixed(TVZBaseFieldType type, TWrite write) {
    uint8_t bytes[16];
    write(bytes);
    SetData(bytes, BaseTypeDataSize(type, 0), type, true);
  }

  TVZBaseFieldType FDataType = TVZBaseFieldType::bftUnknown;
  int32_t FDataSize = 0;
  uint8_t* FPData = nullptr;
  bool FIsDataLinked = false;
  bool FIsNull = true;
};

}  // namespace vz
