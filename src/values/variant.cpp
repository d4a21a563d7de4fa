/*
 * TVZVariant holds one typed value as a byte block and a NULL flag. The block is either owned,
 * taken from the engine's memory manager, or linked to a caller's buffer, which it never frees.
 * Typed setters encode into fixed-width blocks or copy text with its terminator through SetData.
 * Typed getters read the data directly when the type matches and otherwise convert it through
 * ConvertValue into a temporary holder. Cast and SetDataType replace the data by its conversion.
 * The stream format is a type byte, a NULL byte and, for non-NULL values, a 4-byte size followed
 * by the data.
 */
#include "values/variant.h"

#include <cstring>
#include <utility>

#include "platform/code_page.h"
#include "storage/exception.h"
#include "storage/memory_manager.h"
#include "values/value_errors.h"

namespace vz {
namespace {

using enum TVZBaseFieldType;
using enum THostVariantKind;

// The byte SaveToStream writes for NULL; LoadFromStream treats any nonzero byte as NULL.
constexpr uint8_t kSerializedNull = 255;

[[noreturn]] void RaiseDamaged(const std::string& what) {
  throw EVZException(30156, "Serialized value is damaged: %s", {what});
}

// Types whose data has a fixed width; the others are text, bytes or BLOB data.
bool HasFixedWidth(TVZBaseFieldType type) {
  return IsNumericType(type) || IsDateTimeType(type) || type == bftLogical;
}

}  // namespace

// Copies always take their own block (copyData true), so a copy of linked data owns its bytes.
TVZVariant::TVZVariant(const TVZVariant& source) { Assign(source, true); }

// The source is left NULL with no block and not linked, so its destructor frees nothing.
TVZVariant::TVZVariant(TVZVariant&& source) noexcept
    : FDataType(source.FDataType),
      FDataSize(source.FDataSize),
      FPData(std::exchange(source.FPData, nullptr)),
      FIsDataLinked(source.FIsDataLinked),
      FIsNull(std::exchange(source.FIsNull, true)) {
  source.FDataSize = 0;
  source.FIsDataLinked = false;
}

TVZVariant& TVZVariant::operator=(const TVZVariant& source) {
  if (this != &source) Assign(source, true);
  return *this;
}

// This object's own block is freed before the source's block and ownership flag are taken.
TVZVariant& TVZVariant::operator=(TVZVariant&& source) noexcept {
  if (this != &source) {
    FreeOwnedData();
    FDataType = source.FDataType;
    FDataSize = std::exchange(source.FDataSize, 0);
    FPData = std::exchange(source.FPData, nullptr);
    FIsDataLinked = std::exchange(source.FIsDataLinked, false);
    FIsNull = std::exchange(source.FIsNull, true);
  }
  return *this;
}

TVZVariant::~TVZVariant() { FreeOwnedData(); }

void TVZVariant::FreeOwnedData() {
  // Linked data belongs to the caller, so only the pointer is dropped. The type and the NULL flag
  // stay as they are.
  if (FPData != nullptr && !FIsDataLinked) VZMemoryManager().FreeMem(FPData);
  FPData = nullptr;
  FDataSize = 0;
  FIsDataLinked = false;
}

void TVZVariant::Clear(TVZBaseFieldType dataType) {
  FreeOwnedData();
  FDataType = dataType;
  FIsNull = true;
}

// Unlike Clear, the block is kept: only the flag changes, so a later Assign still sees the data.
void TVZVariant::SetNull(TVZBaseFieldType dataType) {
  FDataType = dataType;
  FIsNull = true;
}

void TVZVariant::SetData(const uint8_t* buffer, int32_t size, TVZBaseFieldType dataType,
                         bool copyData) {
  // A null buffer or a size of zero or less makes the value NULL of `dataType` and frees any owned
  // block.
  if (buffer == nullptr || size <= 0) {
    Clear(dataType);
    return;
  }
  // Linking stores the caller's pointer; the buffer must outlive the variant or the next SetData
  // or Clear.
  if (!copyData) {
    FreeOwnedData();
    FPData = const_cast<uint8_t*>(buffer);  // linked data is never written through
    FIsDataLinked = true;
  } else if (FPData == nullptr || FIsDataLinked || FDataSize != size) {
    // The new block is filled before the old one is freed, so a buffer that points into the old
    // block is still readable during the copy.
    uint8_t* block = VZMemoryManager().GetMem(size);
    std::memcpy(block, buffer, static_cast<size_t>(size));
    FreeOwnedData();
    FPData = block;
  } else {
    // An owned block of the same size is reused in place; memmove allows `buffer` to overlap it.
    std::memmove(FPData, buffer, static_cast<size_t>(size));
  }
  FDataSize = size;
  FDataType = dataType;
  FIsNull = false;
}

void TVZVariant::Assign(const TVZVariant& source, bool copyData) {
  if (&source == this) return;
  if (source.FPData == nullptr) {
    Clear(source.FDataType);
  } else {
    SetData(source.FPData, source.FDataSize, source.FDataType, copyData);
  }
  // The flag is copied after the data, so a source made NULL by SetNull gives a NULL copy that
  // still holds its bytes.
  FIsNull = source.FIsNull;
}

bool TVZVariant::CopyDataToAddress(uint8_t* buffer, int32_t maxSize) const {
  // Returns false, and writes nothing, for NULL and for text whose size is at most one byte (only
  // an 8-bit terminator). A `maxSize` of -1 means no limit; a larger value raises 20056.
  if (IsNull() || (IsStringDataType() && FDataSize <= 1)) return false;
  if (maxSize != -1 && FDataSize > maxSize) throw EVZException(20056, "Buffer size exceeded");
  std::memcpy(buffer, FPData, static_cast<size_t>(FDataSize));
  return true;
}

void TVZVariant::TakeConverted(TVZConvertedValue&& converted, TVZBaseFieldType dataType) {
  FreeOwnedData();
  FDataType = dataType;
  // An empty conversion leaves the value NULL with no block; otherwise the block's ownership moves
  // into the variant.
  FIsNull = converted.Data == nullptr;
  if (!FIsNull) {
    FDataSize = converted.Size;
    FPData = converted.Data.release();
  }
}

void TVZVariant::Cast(TVZBaseFieldType newDataType) {
  if (IsNull()) {
    FDataType = newDataType;
    return;
  }
  // A NULL value only changes its type. The conversion runs before TakeConverted, so if it throws,
  // the old value stays as it was.
  if (newDataType == FDataType) return;
  TakeConverted(ConvertValue(GetBytes(), FDataType, newDataType), newDataType);
}

void TVZVariant::SetDataType(TVZBaseFieldType dataType) {
  try {
    Cast(dataType);
  } catch (...) {
    // Any failed conversion, whether out of range or text that does not parse, leaves NULL of the
    // new type instead of an exception.
    Clear(dataType);
  }
}

// The returned view points into this variant or into `holder`, so the caller keeps `holder` alive
// while reading it. A pair without a conversion raises 30016 as a NULL does.
TVZBytes TVZVariant::DataAs(TVZBaseFieldType type, TVZConvertedValue& holder) const {
  if (IsNull()) RaiseValueIsNull();
  if (type == FDataType) return GetBytes();
  holder = ConvertValue(GetBytes(), FDataType, type);
  if (holder.Data == nullptr) RaiseValueIsNull();
  return {holder.Data.get(), static_cast<size_t>(holder.Size)};
}

int64_t TVZVariant::IntegerAs(TVZBaseFieldType type) const {
  TVZConvertedValue holder;
  return DecodeInteger(type, DataAs(type, holder));
}

double TVZVariant::FloatAs(TVZBaseFieldType type) const {
  TVZConvertedValue holder;
  return DecodeFloat(type, DataAs(type, holder));
}

void TVZVariant::SetInteger(TVZBaseFieldType type, int64_t value) {
  SetFixed(type, [&](uint8_t* out) { EncodeInteger(type, value, out); });
}

void TVZVariant::SetFloat(TVZBaseFieldType type, double value) {
  SetFixed(type, [&](uint8_t* out) { EncodeFloat(type, value, out); });
}

int8_t TVZVariant::GetAsShortint() const { return static_cast<int8_t>(IntegerAs(bftSignedInt8)); }
void TVZVariant::SetAsShortint(int8_t value) { SetInteger(bftSignedInt8, value); }
int16_t TVZVariant::GetAsSmallint() const {
  return static_cast<int16_t>(IntegerAs(bftSignedInt16));
}
void TVZVariant::SetAsSmallint(int16_t value) { SetInteger(bftSignedInt16, value); }
int32_t TVZVariant::GetAsInteger() const { return static_cast<int32_t>(IntegerAs(bftSignedInt32)); }
void TVZVariant::SetAsInteger(int32_t value) { SetInteger(bftSignedInt32, value); }
int64_t TVZVariant::GetAsInt64() const { return IntegerAs(bftSignedInt64); }
void TVZVariant::SetAsInt64(int64_t value) { SetInteger(bftSignedInt64, value); }
uint8_t TVZVariant::GetAsByte() const { return static_cast<uint8_t>(IntegerAs(bftUnsignedInt8)); }
void TVZVariant::SetAsByte(uint8_t value) { SetInteger(bftUnsignedInt8, value); }
uint16_t TVZVariant::GetAsWord() const {
  return static_cast<uint16_t>(IntegerAs(bftUnsignedInt16));
}
void TVZVariant::SetAsWord(uint16_t value) { SetInteger(bftUnsignedInt16, value); }
uint32_t TVZVariant::GetAsCardinal() const {
  return static_cast<uint32_t>(IntegerAs(bftUnsignedInt32));
}
void TVZVariant::SetAsCardinal(uint32_t value) { SetInteger(bftUnsignedInt32, value); }
float TVZVariant::GetAsSingle() const { return static_cast<float>(FloatAs(bftSingle)); }
void TVZVariant::SetAsSingle(float value) { SetFloat(bftSingle, value); }
double TVZVariant::GetAsDouble() const { return FloatAs(bftDouble); }
void TVZVariant::SetAsDouble(double value) { SetFloat(bftDouble, value); }
double TVZVariant::GetAsExtended() const { return FloatAs(bftExtended); }
void TVZVariant::SetAsExtended(double value) { SetFloat(bftExtended, value); }
double TVZVariant::GetAsCurrency() const { return FloatAs(bftCurrency); }
void TVZVariant::SetAsCurrency(double value) { SetFloat(bftCurrency, value); }
bool TVZVariant::GetAsBoolean() const {
  TVZConvertedValue holder;
  return DecodeLogical(DataAs(bftLogical, holder));
}
void TVZVariant::SetAsBoolean(bool value) {
  SetFixed(bftLogical, [&](uint8_t* out) { EncodeLogical(value, out); });
}

// NULL reads as an empty string; CHAR data is read directly and every other type goes through a
// conversion to VARCHAR.
std::string TVZVariant::GetAsAnsiString() const {
  if (IsNull()) return {};
  TVZConvertedValue holder;
  const TVZBytes data = FDataType == bftChar ? GetBytes() : DataAs(bftVarchar, holder);
  return std::string(AnsiTextOf(data));
}

void TVZVariant::SetAsAnsiString(std::string_view value) {
  // An empty string is stored as NULL VARCHAR, so empty text and NULL cannot be told apart
  // afterwards.
  if (value.empty()) {
    Clear(bftVarchar);
    return;
  }
  std::string bytes(value);
  // The size includes the terminator that c_str() supplies.
  SetData(reinterpret_cast<const uint8_t*>(bytes.c_str()), static_cast<int32_t>(bytes.size() + 1),
          bftVarchar, true);
}

std::u16string TVZVariant::GetAsWideString() const {
  if (IsNull()) return {};
  TVZConvertedValue holder;
  const TVZBytes data = FDataType == bftWideChar ? GetBytes() : DataAs(bftWideVarchar, holder);
  return std::u16string(TWideTextOf(data).View());
}

void TVZVariant::SetAsWideString(std::u16string_view value) {
  if (value.empty()) {
    Clear(bftWideVarchar);
    return;
  }
  // The vector starts zeroed, so its last unit is the terminator.
  std::vector<uint8_t> bytes((value.size() + 1) * 2, 0);
  for (size_t i = 0; i < value.size(); ++i) EncodeFixed16(bytes.data() + i * 2, value[i]);
  SetData(bytes.data(), static_cast<int32_t>(bytes.size()), bftWideVarchar, true);
}

int32_t TVZVariant::GetAsVZDate() const { return static_cast<int32_t>(IntegerAs(bftDate)); }
void TVZVariant::SetAsVZDate(int32_t value) { SetInteger(bftDate, value); }
int32_t TVZVariant::GetAsVZTime() const { return static_cast<int32_t>(IntegerAs(bftTime)); }
void TVZVariant::SetAsVZTime(int32_t value) { SetInteger(bftTime, value); }
TVZDateTime TVZVariant::GetAsVZDateTime() const {
  TVZConvertedValue holder;
  return DecodeDateTime(DataAs(bftDateTime, holder));
}
void TVZVariant::SetAsVZDateTime(const TVZDateTime& value) {
  SetFixed(bftDateTime, [&](uint8_t* out) { EncodeDateTime(value, out); });
}
double TVZVariant::GetAsTDate() const { return VZDateToDateTime(GetAsVZDate()); }
void TVZVariant::SetAsTDate(double value) { SetAsVZDate(DateTimeToVZDate(value)); }
double TVZVariant::GetAsTTime() const { return VZTimeToTime(GetAsVZTime()); }
void TVZVariant::SetAsTTime(double value) { SetAsVZTime(TimeToVZTime(value)); }
double TVZVariant::GetAsTDateTime() const { return VZDateTimeToDateTime(GetAsVZDateTime()); }
void TVZVariant::SetAsTDateTime(double value) { SetAsVZDateTime(DateTimeToVZDateTime(value)); }

THostVariant TVZVariant::GetAsVariant() const {
  if (IsNull()) return {hvNull, {}};
  // Every integer type is read through int64. Date, time and date-time all become host dates (day
  // count with a fractional time), EXTENDED becomes a host double, and CLOB and BLOB data become
  // raw bytes in a string.
  switch (FDataType) {
    case bftSignedInt8:
      return {hvShortInt, GetAsInt64()};
    case bftSignedInt16:
      return {hvSmallint, GetAsInt64()};
    case bftSignedInt32:
      return {hvInteger, GetAsInt64()};
    case bftSignedInt64:
      return {hvInt64, GetAsInt64()};
    case bftUnsignedInt8:
      return {hvByte, GetAsInt64()};
    case bftUnsignedInt16:
      return {hvWord, GetAsInt64()};
    case bftUnsignedInt32:
      return {hvLongWord, GetAsInt64()};
    case bftSingle:
    case bftDouble:
    case bftExtended:
      return {FDataType == bftSingle ? hvSingle : hvDouble, GetAsDouble()};
    case bftCurrency:
      return {hvCurrency, GetAsCurrency()};
    case bftDate:
      return {hvDate, GetAsTDate()};
    case bftTime:
      return {hvDate, GetAsTTime()};
    case bftDateTime:
      return {hvDate, GetAsTDateTime()};
    case bftLogical:
      return {hvBoolean, GetAsBoolean()};
    case bftChar:
    case bftVarchar:
      return {hvString, GetAsAnsiString()};
    case bftWideChar:
    case bftWideVarchar:
    case bftWideClob:
      return {hvUString, GetAsWideString()};
    case bftClob:
    case bftBlob:
      return {hvString,
              std::string(reinterpret_cast<const char*>(FPData), static_cast<size_t>(FDataSize))};
    default:
      throw EVZException(30114, "Unsupported Variant Type %s", {BaseTypeName(FDataType)});
  }
}

void TVZVariant::SetAsVariant(const THostVariant& value) {
  // std::get throws std::bad_variant_access when the payload does not hold the type this kind
  // expects.
  const auto integer = [&] { return std::get<int64_t>(value.Value); };
  const auto number = [&] { return std::get<double>(value.Value); };
  switch (value.Kind) {
    case hvEmpty:
    case hvNull:
      // NULL and empty host values keep the current type.
      Clear(FDataType);
      break;
    case hvShortInt:
      SetAsShortint(static_cast<int8_t>(integer()));
      break;
    case hvSmallint:
      SetAsSmallint(static_cast<int16_t>(integer()));
      break;
    case hvInteger:
      SetAsInteger(static_cast<int32_t>(integer()));
      break;
    case hvInt64:
      SetAsInt64(integer());
      break;
    case hvByte:
      SetAsByte(static_cast<uint8_t>(integer()));
      break;
    case hvWord:
      SetAsWord(static_cast<uint16_t>(integer()));
      break;
    case hvLongWord:
      SetAsCardinal(static_cast<uint32_t>(integer()));
      break;
    case hvSingle:
      SetAsSingle(static_cast<float>(number()));
      break;
    case hvDouble:
      SetAsDouble(number());
      break;
    case hvCurrency:
      SetAsCurrency(number());
      break;
    case hvDate:
      SetAsTDateTime(number());
      break;
    case hvBoolean:
      SetAsBoolean(std::get<bool>(value.Value));
      break;
    case hvOleStr:
    case hvUString:
      SetAsWideString(std::get<std::u16string>(value.Value));
      break;
    case hvString:
      SetAsAnsiString(std::get<std::string>(value.Value));
      break;
    default:
      throw EVZException(30113, "Unsupported Variant Type %s",
                         {std::to_string(static_cast<int>(value.Kind))});
  }
}

int32_t TVZVariant::StrLen() const {
  if (IsNull() || !IsStringDataType()) return -1;
  // The terminator is not counted: 8-bit "abc" in 4 bytes gives 3, and wide "ab" in 6 bytes gives
  // 2.
  return IsWideStringDataType() ? FDataSize / 2 - 1 : FDataSize - 1;
}

TVZCompareResult TVZVariant::Compare(const TVZVariant& value, bool trueFalseNullLogic,
                                     bool caseInsensitive, bool partialKey) const {
  using enum TVZCompareResult;
  // With partialKey, the length of `value`'s text is passed to CompareValues; otherwise -1 is
  // passed.
  const int32_t length = partialKey ? value.StrLen() : -1;
  const TVZCompareResult result = CompareValues(Ref(), value.Ref(), length, caseInsensitive);
  // Without three-valued logic, NULL sorts below any value and two NULLs are equal.
  if (trueFalseNullLogic) return result;
  switch (result) {
    case cmprLeftNull:
      return cmprLower;
    case cmprRightNull:
      return cmprGreater;
    case cmprBothNull:
      return cmprEqual;
    default:
      return result;
  }
}

void TVZVariant::TryToReduceWideStringToAnsiString() {
  if (IsNull() || !IsWideStringDataType()) return;
  const std::u16string wide = GetAsWideString();
  const std::string ansi = UnicodeToAnsi(wide);
  // The text is stored as ANSI only when it comes back from the code page unchanged, so no
  // character is lost.
  if (AnsiToUnicode(ansi) == wide) SetAsAnsiString(ansi);
}

void TVZVariant::LoadFromStream(TByteReader& stream) {
  // Cleared first, so a damaged stream leaves this value NULL of unknown type.
  Clear(bftUnknown);
  const uint8_t type = stream.ReadUInt8();
  const uint8_t isNull = stream.ReadUInt8();
  if (!stream.Ok()) RaiseDamaged("truncated header");
  if (type >= kBaseFieldTypeCount) RaiseDamaged("unknown type " + std::to_string(type));
  const auto dataType = static_cast<TVZBaseFieldType>(type);
  if (isNull != 0) {
    Clear(dataType);
    return;
  }
  const auto size = static_cast<int32_t>(stream.ReadFixed32());
  // The size must fit in the bytes still left in the stream before anything is allocated.
  if (!stream.Ok() || size < 0 || static_cast<size_t>(size) > stream.Remaining())
    RaiseDamaged("truncated data");
  // Fixed-width types must carry at least their width, so later decoding does not read past the
  // block.
  if (size > 0 && HasFixedWidth(dataType) && size < BaseTypeDataSize(dataType, 0)) {
    RaiseDamaged(std::to_string(size) + " bytes for type " + BaseTypeName(dataType));
  }
  FDataType = dataType;
  // A size of zero for a non-NULL value leaves it NULL but with the stored type.
  if (size == 0) return;
  // The block stays in TVZOwnedData until it has been read, so an exception during the read frees
  // it.
  TVZOwnedData data = AllocateValueData(size);
  stream.ReadBytes({data.get(), static_cast<size_t>(size)});
  FPData = data.release();
  FDataSize = size;
  FIsNull = false;
}

void TVZVariant::SaveToStream(std::vector<uint8_t>& stream) const {
  const bool isNull = IsNull();
  stream.push_back(static_cast<uint8_t>(FDataType));
  // A NULL value is written as just these two bytes, with no size or data.
  stream.push_back(isNull ? kSerializedNull : 0);
  if (isNull) return;
  uint8_t size[4];
  EncodeFixed32(size, static_cast<uint32_t>(FDataSize));
  stream.insert(stream.end(), size, size + 4);
  stream.insert(stream.end(), FPData, FPData + FDataSize);
}

}  // namespace vz
