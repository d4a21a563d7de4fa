/*
 * Each field reads the record buffer its owner calls current. It tests the column's null bit, then
 * wraps the bytes at the column's offset and size in a variant, which the getters decode by base
 * type. Setters take the owner's write buffer, cast the value to the column type, trim over-long
 * text, check the size, zero the slot, copy the value, set or clear the null bit and then notify
 * the owner. BLOB fields skip the record slot and move their bytes through owner streams.
 * CreateField picks the field class from the definition, and TFields looks names up by case.
 */
#include "access/components/fields.h"

#include <cstring>

#include "platform/code_page.h"
#include "platform/text_case.h"
#include "storage/exception.h"
#include "tables/meta/field_manager.h"
#include "values/value_codec.h"
#include "values/value_text.h"

namespace vz {
namespace {

using enum TVZAdvancedFieldType;

// The bytes of a text up to and with its terminator (all of them when it has none).
int32_t TextSizeOf(const TVZVariant& value, bool wide) {
  // Scans in steps of one byte, or two for wide text, where both bytes must be zero. Narrow
  // "ab\0\0" gives 3. Wide 'a',0,0,0 gives 4, because the step at 0 fails and the step at 2 finds
  // the pair.
  const TVZBytes bytes = value.GetBytes();
  const size_t unit = wide ? 2 : 1;
  for (size_t at = 0; at + unit <= bytes.size(); at += unit) {
    if (bytes[at] == 0 && (!wide || bytes[at + 1] == 0)) return static_cast<int32_t>(at + unit);
  }
  return static_cast<int32_t>(bytes.size());
}

// The definition keeps its name as ANSI bytes, which go through UTF-16 to reach the UTF-8 the
// fields expose.
std::string NameOf(const TVZFieldDef& fieldDef) {
  return Utf16ToUtf8(AnsiToUnicode(fieldDef.FName));
}

// The declared length for the sized character and byte types, 38 for a GUID, else 0.
int32_t HostSizeOf(const TVZFieldDef& fieldDef) {
  switch (fieldDef.FAdvancedFieldType) {
    case aftChar:
    case aftString:
    case aftWideChar:
    case aftWideString:
    case aftBytes:
    case aftVarBytes:
      return fieldDef.FFieldSize;
    case aftGuid:
      return kGuidFieldSize;
    default:
      return 0;
  }
}

std::string ReadAll(TVZAbstractStream& stream) {
  // Sized from the stream's reported size and read from position 0. The loop stops early when a
  // read returns nothing, and the resize then drops the unread tail instead of keeping zero
  // padding.
  std::string bytes(static_cast<size_t>(stream.GetSize()), '\0');
  stream.SetPosition(0);
  int64_t done = 0;
  while (done < static_cast<int64_t>(bytes.size())) {
    const int64_t read = stream.Read(
        std::span<uint8_t>(reinterpret_cast<uint8_t*>(bytes.data()) + done, bytes.size() - done));
    if (read <= 0) break;
    done += read;
  }
  bytes.resize(static_cast<size_t>(done));
  return bytes;
}

std::string UnicodeBytes(std::u16string_view text) {
  // Wide memo BLOBs hold UTF-16LE bytes, the same encoding DecodeCodePage reads back in the
  // getters.
  return EncodeCodePage(text, kCodePageUtf16LE);
}

}  // namespace

// ---- TField ----

TField::TField(TVZFieldOwner& owner, const TVZFieldDef& fieldDef, TFieldType dataType,
               int32_t fieldNo)
    : LOwner(owner),
      FFieldName(NameOf(fieldDef)),
      FDataType(dataType),
      FBaseType(fieldDef.FBaseFieldType),
      FFieldNo(fieldNo),
      FSize(HostSizeOf(fieldDef)),
      FNullBit(fieldDef.FFieldNoReference >= 0 ? fieldDef.FFieldNoReference : fieldNo - 1),
      FOffset(fieldDef.FMemoryOffset),
      FDataSize(fieldDef.FMemoryDataSize) {}

bool TField::HasValueIn(std::span<const uint8_t> record) const {
  // An empty record means there is no current row, so every field reads as NULL.
  if (record.empty()) return false;
  // A definition that does not fit the buffer would read past it, and one of no bytes holds
  // none: no value then.
  if (FNullBit / 8 >= static_cast<int64_t>(record.size()) || FOffset < 0 || FDataSize <= 0 ||
      static_cast<int64_t>(FOffset) + FDataSize > static_cast<int64_t>(record.size())) {
    return false;
  }
  // The null bit is tested only after the bounds checks, so the bitmap byte is known to lie inside
  // the record.
  return !IsFieldNull(record, FNullBit);
}

TVZVariant TField::LinkedValue() const {
  TVZVariant value(FBaseType);
  const std::span<const uint8_t> bytes = GetStoredBytes();
  // NULL, out-of-bounds and missing rows all give an empty variant of the column's base type, so
  // callers only have to test IsNull.
  if (bytes.empty()) return value;
  // The final false links the variant to the record bytes, so the value is only good while the
  // owner keeps that buffer unchanged.
  value.SetData(bytes.data(), FDataSize, FBaseType, false);
  return value;
}

std::span<const uint8_t> TField::GetStoredBytes() const {
  const std::span<const uint8_t> record = LOwner.GetReadBuffer();
  if (!HasValueIn(record)) return {};
  return record.subspan(static_cast<size_t>(FOffset), static_cast<size_t>(FDataSize));
}

bool TField::IsNull() const { return !HasValueIn(LOwner.GetReadBuffer()); }

TVZVariant TField::GetValue() const { return LinkedValue(); }

std::string TField::GetAsString() const {
  using enum TVZBaseFieldType;
  const TVZVariant value = LinkedValue();
  if (value.IsNull()) return {};
  switch (FBaseType) {
    case bftChar:
    case bftVarchar:
      // Narrow text is taken up to its terminator in the system code page and converted to UTF-8.
      // Wide text is decoded from UTF-16.
      return Utf16ToUtf8(AnsiToUnicode(AnsiTextOf(value.GetBytes())));
    case bftWideChar:
    case bftWideVarchar:
      return Utf16ToUtf8(TWideTextOf(value.GetBytes()).View());
    case bftLogical:
      return DecodeLogical(value.GetBytes()) ? "True" : "False";
    case bftSingle:
    case bftDouble:
    case bftExtended:
      return FloatText(DecodeFloat(FBaseType, value.GetBytes()));
    case bftCurrency:
      return CurrencyText(DecodeFloat(FBaseType, value.GetBytes()));
    case bftBytes:
    case bftVarBytes:
      // Byte columns come back raw, at the full stored size, including any trailing zeros.
      return std::string(reinterpret_cast<const char*>(value.GetData()),
                         static_cast<size_t>(value.GetDataSize()));
    default:
      // Integer types are printed in decimal. Any other type uses the variant's own ANSI text
      // conversion.
      if (IsIntegerType(FBaseType))
        return std::to_string(DecodeInteger(FBaseType, value.GetBytes()));
      return Utf16ToUtf8(AnsiToUnicode(value.GetAsAnsiString()));
  }
}

// Goes through the UTF-8 text, so subclasses that override GetAsString also change this result.
std::u16string TField::GetAsWideString() const { return Utf8ToUtf16(GetAsString()); }

int32_t TField::GetAsInteger() const {
  const TVZVariant value = GetValue();
  // A NULL value gives 0 rather than an error, and GetAsBoolean gives false in the same way.
  return value.IsNull() ? 0 : value.GetAsInteger();
}

int64_t TField::GetAsLargeInt() const {
  const TVZVariant value = GetValue();
  return value.IsNull() ? 0 : value.GetAsInt64();
}

double TField::GetAsFloat() const {
  const TVZVariant value = GetValue();
  return value.IsNull() ? 0 : value.GetAsDouble();
}

double TField::GetAsDateTime() const {
  const TVZVariant value = GetValue();
  return value.IsNull() ? 0 : value.GetAsTDateTime();
}

bool TField::GetAsBoolean() const {
  const TVZVariant value = GetValue();
  return value.IsNull() ? false : value.GetAsBoolean();
}

void TField::SetValue(const TVZVariant& value) {
  // The owner raises here when the dataset is not editing, so nothing is changed in that case.
  const std::span<uint8_t> record = LOwner.GetWriteBuffer(*this);
  if (FNullBit / 8 >= static_cast<int64_t>(record.size()) || FOffset < 0 ||
      static_cast<int64_t>(FOffset) + FDataSize > static_cast<int64_t>(record.size())) {
    throw EVZException(10006, "Invalid field number - FieldNo = %d, FieldCount = %d",
                       {FFieldNo - 1, FFieldNo});
  }
  // The caller's variant is copied before the cast. NULL stays NULL and is never cast.
  TVZVariant converted(value);
  if (!converted.IsNull()) converted.Cast(FBaseType);
  if (!converted.IsNull() && IsStringType(FBaseType) && converted.GetDataSize() > FDataSize) {
    // A text read from a wider column carries that column's whole buffer: only its
    // characters and terminator have to fit.
    const int32_t used = TextSizeOf(converted, IsWideStringType(FBaseType));
    if (used <= FDataSize) {
      TVZVariant text;
      text.SetData(converted.GetBytes().data(), used, FBaseType, true);
      converted.Assign(text, true);
    }
  }
  uint8_t* at = record.data() + FOffset;
  // Checked before anything changes: a value too large leaves the old one in place.
  if (!converted.IsNull() && converted.GetDataSize() > FDataSize &&
      !(IsStringType(FBaseType) && converted.StrLen() == 0)) {
    throw EVZException(20056, "Buffer size exceeded");
  }
  // Zeroing first keeps a shorter value from leaving bytes of the previous one in the slot.
  std::memset(at, 0, static_cast<size_t>(FDataSize));
  const bool stored = !converted.IsNull() && converted.CopyDataToAddress(at, FDataSize);
  // A NULL value, or a copy that fails, marks the column NULL instead of leaving stale data
  // behind.
  SetFieldNull(record, FNullBit, !stored);
  LOwner.FieldChanged(*this);
}

void TField::SetAsString(const std::string& value) {
  TVZVariant text;
  // The text is carried as a wide string so that the cast in SetValue handles the conversion to
  // the column's type.
  text.SetAsWideString(Utf8ToUtf16(value));
  SetValue(text);
}

void TField::SetAsWideString(const std::u16string& value) { SetAsString(Utf16ToUtf8(value)); }

void TField::SetAsInteger(int32_t value) {
  TVZVariant number;
  number.SetAsInteger(value);
  SetValue(number);
}

void TField::SetAsLargeInt(int64_t value) {
  TVZVariant number;
  number.SetAsInt64(value);
  SetValue(number);
}

void TField::SetAsFloat(double value) {
  TVZVariant number;
  number.SetAsDouble(value);
  SetValue(number);
}

void TField::SetAsDateTime(double value) {
  TVZVariant moment;
  moment.SetAsTDateTime(value);
  SetValue(moment);
}

void TField::SetAsBoolean(bool value) {
  TVZVariant truth;
  truth.SetAsBoolean(value);
  SetValue(truth);
}

// A NULL variant of the column's own type sets the null bit through the normal SetValue path.
void TField::Clear() { SetValue(TVZVariant(FBaseType)); }

// ---- TDateTimeField ----

std::string TDateTimeField::GetAsString() const {
  using enum TVZBaseFieldType;
  const TVZVariant value = LinkedValue();
  if (value.IsNull()) return {};
  // Date and time columns are stored as integers and decoded by base type. Other date-time types
  // fall back to the variant's conversion.
  switch (GetBaseType()) {
    case bftDate:
      return DateText(static_cast<int32_t>(DecodeInteger(bftDate, value.GetBytes())));
    case bftTime:
      return TimeText(static_cast<int32_t>(DecodeInteger(bftTime, value.GetBytes())));
    case bftDateTime:
      return DateTimeText(DecodeDateTime(value.GetBytes()));
    default:
      return DateTimeText(value.GetAsVZDateTime());
  }
}

// ---- TBlobField ----

std::string TVZFieldOwner::ReadBlobBytes(TField& field) {
  // When the owner makes no stream, the result is empty text rather than an error.
  const auto stream = CreateBlobStream(field, TBlobStreamMode::bmRead);
  return stream ? ReadAll(*stream) : std::string();
}

std::string TBlobField::GetBlobBytes() const {
  // A NULL BLOB returns at once, without asking the owner for a stream.
  if (IsNull()) return {};
  return LOwner.ReadBlobBytes(const_cast<TBlobField&>(*this));
}

void TBlobField::SetBlobBytes(const std::string& bytes) {
  // Errors from the owner, such as a write on a read-only dataset or outside editing, come through
  // this call. A null stream writes nothing.
  const auto stream = LOwner.CreateBlobStream(*this, TBlobStreamMode::bmWrite);
  if (!stream) return;
  stream->Write(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::string TBlobField::GetAsString() const {
  const std::string bytes = GetBlobBytes();
  // Memo bytes are decoded from the system code page and wide memo bytes from UTF-16LE. Binary
  // BLOBs are returned as stored.
  switch (GetDataType()) {
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo:
      return Utf16ToUtf8(AnsiToUnicode(bytes));
    case TFieldType::ftWideMemo:
      return Utf16ToUtf8(DecodeCodePage(bytes, kCodePageUtf16LE));
    default:
      return bytes;
  }
}

std::u16string TBlobField::GetAsWideString() const {
  const std::string bytes = GetBlobBytes();
  switch (GetDataType()) {
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo:
      return AnsiToUnicode(bytes);
    case TFieldType::ftWideMemo:
      return DecodeCodePage(bytes, kCodePageUtf16LE);
    default:
      return Utf8ToUtf16(bytes);
  }
}

TVZVariant TBlobField::GetValue() const {
  TVZVariant value(GetBaseType());
  if (IsNull()) return value;
  const std::string bytes = GetBlobBytes();
  // The final true copies the bytes, because they belong to a local string that ends with this
  // call.
  value.SetData(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()),
                GetBaseType(), true);
  return value;
}

void TBlobField::SetAsString(const std::string& value) {
  switch (GetDataType()) {
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo:
      SetBlobBytes(UnicodeToAnsi(Utf8ToUtf16(value)));
      break;
    case TFieldType::ftWideMemo:
      SetBlobBytes(UnicodeBytes(Utf8ToUtf16(value)));
      break;
    default:
      SetBlobBytes(value);
  }
}

void TBlobField::SetValue(const TVZVariant& value) {
  if (value.IsNull()) {
    Clear();
    return;
  }
  // Text goes through SetAsString so that memo columns get their own encoding. Other values are
  // written as their raw bytes.
  if (value.IsStringDataType()) {
    SetAsString(Utf16ToUtf8(value.GetAsWideString()));
    return;
  }
  SetBlobBytes(std::string(reinterpret_cast<const char*>(value.GetData()),
                           static_cast<size_t>(value.GetDataSize())));
}

// Clearing writes an empty BLOB through a write stream. It does not touch the null bit directly.
void TBlobField::Clear() { SetBlobBytes({}); }

// ---- creation and lookup ----

std::unique_ptr<TField> CreateField(TVZFieldOwner& owner, const TVZFieldDef& fieldDef,
                                    int32_t fieldNo) {
  // The host type comes from the advanced type, while the field class is chosen by base type.
  // Date-time types are tested before BLOB types.
  const TFieldType dataType = AdvancedToHostType(fieldDef.FAdvancedFieldType);
  if (IsDateTimeType(fieldDef.FBaseFieldType)) {
    return std::make_unique<TDateTimeField>(owner, fieldDef, dataType, fieldNo);
  }
  if (IsBlobType(fieldDef.FBaseFieldType)) {
    return std::make_unique<TBlobField>(owner, fieldDef, dataType, fieldNo);
  }
  return std::make_unique<TField>(owner, fieldDef, dataType, fieldNo);
}

TField* TFields::FindField(const std::string& fieldName) const {
  // Both names are upper-cased in the locale. When two fields share a name, the first one added is
  // the one returned.
  const std::u16string wanted = UpperCaseLocale(Utf8ToUtf16(fieldName));
  for (const auto& field : FFields) {
    if (UpperCaseLocale(Utf8ToUtf16(field->GetFieldName())) == wanted) return field.get();
  }
  return nullptr;
}

}  // namespace vz
