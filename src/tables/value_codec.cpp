/*
 * Converts single field values between their packed little-endian record bytes and native numbers,
 * dates, booleans and text. Each decoder first checks the buffer against the type's fixed width
 * and then reads through the fixed-width helpers. The integer encoder checks the value's range
 * before writing as many bytes as the type is wide. The text readers stop at the first zero unit
 * or at the end of the buffer.
 */
#include "tables/value_codec.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "storage/coding.h"
#include "tables/extended_float.h"
#include "tables/value_errors.h"

namespace vz {
namespace {

using enum TVZBaseFieldType;

// The width is the type's data size for length 0; a shorter buffer raises the bad-size error.
void CheckWidth(TVZBaseFieldType type, TVZBytes data) {
  if (data.size() < static_cast<size_t>(BaseTypeDataSize(type, 0))) RaiseBadValueSize(static_cast<int64_t>(data.size()), type);
}

struct TIntegerRange {
  int64_t Min;
  int64_t Max;
};

TIntegerRange RangeOf(TVZBaseFieldType type) {
  switch (type) {
    case bftSignedInt8: return {INT8_MIN, INT8_MAX};
    case bftSignedInt16: return {INT16_MIN, INT16_MAX};
    case bftSignedInt64: return {INT64_MIN, INT64_MAX};
    case bftUnsignedInt8: return {0, UINT8_MAX};
    case bftUnsignedInt16: return {0, UINT16_MAX};
    case bftUnsignedInt32: return {0, UINT32_MAX};
    // bftSignedInt32 and every type not listed, bftDate and bftTime among them, take the signed
    // 32-bit range.
    default: return {INT32_MIN, INT32_MAX};
  }
}

}  // namespace

int64_t DecodeInteger(TVZBaseFieldType type, TVZBytes data) {
  CheckWidth(type, data);
  const uint8_t* at = data.data();
  switch (type) {
    case bftSignedInt8: return static_cast<int8_t>(at[0]);
    case bftUnsignedInt8: return at[0];
    case bftSignedInt16: return static_cast<int16_t>(DecodeFixed16(at));
    case bftUnsignedInt16: return DecodeFixed16(at);
    case bftUnsignedInt32: return DecodeFixed32(at);
    case bftSignedInt64: return static_cast<int64_t>(DecodeFixed64(at));
    // The default reads 32 bits as signed, while bftUnsignedInt32 keeps them unsigned.
    default: return static_cast<int32_t>(DecodeFixed32(at));
  }
}

double DecodeFloat(TVZBaseFieldType type, TVZBytes data) {
  CheckWidth(type, data);
  switch (type) {
    case bftSingle: return std::bit_cast<float>(DecodeFixed32(data.data()));
    case bftExtended: return ExtendedToDouble(data.data());
    // Every other type reads its 8 bytes as a double.
    default: return std::bit_cast<double>(DecodeFixed64(data.data()));
  }
}

TVZDateTime DecodeDateTime(TVZBytes data) {
  CheckWidth(bftDateTime, data);
  return {static_cast<int32_t>(DecodeFixed32(data.data())), static_cast<int32_t>(DecodeFixed32(data.data() + 4))};
}

bool DecodeLogical(TVZBytes data) {
  CheckWidth(bftLogical, data);
  return DecodeFixed16(data.data()) != 0;
}

bool IntegerFits(TVZBaseFieldType type, int64_t value) {
  const TIntegerRange range = RangeOf(type);
  return value >= range.Min && value <= range.Max;
}

void EncodeInteger(TVZBaseFieldType type, int64_t value, uint8_t* out) {
  // Checking the range first means the narrowing casts below lose no bits.
  if (!IntegerFits(type, value)) RaiseValueOutOfRange(std::to_string(value), BaseTypeName(type));
  switch (BaseTypeDataSize(type, 0)) {
    case 1: out[0] = static_cast<uint8_t>(value); break;
    case 2: EncodeFixed16(out, static_cast<uint16_t>(value)); break;
    case 4: EncodeFixed32(out, static_cast<uint32_t>(value)); break;
    default: EncodeFixed64(out, static_cast<uint64_t>(value)); break;
  }
}

void EncodeFloat(TVZBaseFieldType type, double value, uint8_t* out) {
  switch (type) {
    case bftSingle: {
      // Beyond the range of a single the value would silently become infinite.
      if (std::isfinite(value) && std::fabs(value) > 3.4028234663852886e38) RaiseValueOutOfRange(value, "SINGLE");
      // Infinities and NaN pass the check above and are stored as they are.
      EncodeFixed32(out, std::bit_cast<uint32_t>(static_cast<float>(value)));
      break;
    }
    case bftExtended: DoubleToExtended(value, out); break;
    default: EncodeFixed64(out, std::bit_cast<uint64_t>(value)); break;
  }
}

void EncodeDateTime(const TVZDateTime& value, uint8_t* out) {
  EncodeFixed32(out, static_cast<uint32_t>(value.Date));
  EncodeFixed32(out + 4, static_cast<uint32_t>(value.Time));
}

// DecodeLogical reads any nonzero unit as true.
void EncodeLogical(bool value, uint8_t* out) { EncodeFixed16(out, value ? 0xFFFF : 0); }

std::string_view AnsiTextOf(TVZBytes data) {
  // With no zero byte the whole buffer is text, and bytes A, B, 0, C give "AB". An empty buffer
  // skips memchr.
  const void* zero = data.empty() ? nullptr : std::memchr(data.data(), 0, data.size());
  const size_t length = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data.data()) : data.size();
  return {reinterpret_cast<const char*>(data.data()), length};
}

TWideTextOf::TWideTextOf(TVZBytes data) {
  size_t length = 0;
  while (length * 2 + 1 < data.size() && DecodeFixed16(data.data() + length * 2) != 0) length++;
  char16_t* out = FStack.data();
  // Up to 128 units go into FStack, and longer text goes into FHeap. FView points into this
  // object's own storage, which is why copying is deleted.
  if (length > FStack.size()) {
    FHeap.resize(length);
    out = FHeap.data();
  }
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<char16_t>(DecodeFixed16(data.data() + i * 2));
  FView = std::u16string_view(out, length);
}

}  // namespace vz
