/*
 * Reads and writes single values in their record encoding. Integer writes check the type's range
 * before choosing a width. Float writes reject finite values beyond a single's range. 8-bit and
 * UTF-16LE text are cut at their first zero, and wide text is assembled byte by byte, so the
 * buffer needs no alignment.
 */
#include "values/value_codec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "storage/coding.h"
#include "values/value_errors.h"

namespace vz {
namespace {

using enum TVZBaseFieldType;

struct TIntegerRange {
  int64_t Min;
  int64_t Max;
};

// The default case serves bftSignedInt32 and, by the header's rule, bftDate and bftTime.
TIntegerRange RangeOf(TVZBaseFieldType type) {
  switch (type) {
    case bftSignedInt8:
      return {INT8_MIN, INT8_MAX};
    case bftSignedInt16:
      return {INT16_MIN, INT16_MAX};
    case bftSignedInt64:
      return {INT64_MIN, INT64_MAX};
    case bftUnsignedInt8:
      return {0, UINT8_MAX};
    case bftUnsignedInt16:
      return {0, UINT16_MAX};
    case bftUnsignedInt32:
      return {0, UINT32_MAX};
    default:
      return {INT32_MIN, INT32_MAX};
  }
}

}  // namespace

bool IntegerFits(TVZBaseFieldType type, int64_t value) {
  const TIntegerRange range = RangeOf(type);
  return value >= range.Min && value <= range.Max;
}

void EncodeInteger(TVZBaseFieldType type, int64_t value, uint8_t* out) {
  // The range is checked before writing; for example 300 as bftUnsignedInt8 or -1 as
  // bftUnsignedInt32 raises instead of being truncated.
  if (!IntegerFits(type, value)) RaiseValueOutOfRange(std::to_string(value), BaseTypeName(type));
  // The value already fits, so the cast to the encoded width keeps it; a negative one is written
  // as its two's complement.
  switch (BaseTypeDataSize(type, 0)) {
    case 1:
      out[0] = static_cast<uint8_t>(value);
      break;
    case 2:
      EncodeFixed16(out, static_cast<uint16_t>(value));
      break;
    case 4:
      EncodeFixed32(out, static_cast<uint32_t>(value));
      break;
    default:
      EncodeFixed64(out, static_cast<uint64_t>(value));
      break;
  }
}

void EncodeFloat(TVZBaseFieldType type, double value, uint8_t* out) {
  switch (type) {
    case bftSingle: {
      // Beyond the range of a single the value would silently become infinite.
      if (std::isfinite(value) && std::fabs(value) > 3.4028234663852886e38)
        RaiseValueOutOfRange(value, "SINGLE");
      EncodeFixed32(out, std::bit_cast<uint32_t>(static_cast<float>(value)));
      break;
    }
    case bftExtended:
      DoubleToExtended(value, out);
      break;
    default:
      EncodeFixed64(out, std::bit_cast<uint64_t>(value));
      break;
  }
}

void EncodeDateTime(const TVZDateTime& value, uint8_t* out) {
  // The day goes in the first four bytes and the time in the next four, matching DecodeDateTime.
  EncodeFixed32(out, static_cast<uint32_t>(value.Date));
  EncodeFixed32(out + 4, static_cast<uint32_t>(value.Time));
}

void EncodeLogical(bool value, uint8_t* out) { EncodeFixed16(out, value ? 0xFFFF : 0); }

std::string_view AnsiTextOf(TVZBytes data) {
  // memchr is not called on an empty span, whose pointer may be null.
  const void* zero = data.empty() ? nullptr : std::memchr(data.data(), 0, data.size());
  const size_t length =
      zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data.data()) : data.size();
  return {reinterpret_cast<const char*>(data.data()), length};
}

namespace {

// Copies UTF-16LE units to `out` up to the first zero unit or `units`; answers the count.
size_t CopyWideUnits(const uint8_t* from, size_t units, char16_t* out) {
  for (size_t i = 0; i < units; ++i) {
    // Each unit is built from its low and high byte, so an odd buffer address is fine.
    const auto unit = static_cast<char16_t>(from[2 * i] | from[2 * i + 1] << 8);
    if (unit == 0) return i;
    out[i] = unit;
  }
  return units;
}

}  // namespace

size_t WideTextLength(TVZBytes data) {
  // A trailing odd byte is not part of any unit.
  const size_t units = data.size() / 2;
  for (size_t i = 0; i < units; ++i) {
    if (data[2 * i] == 0 && data[2 * i + 1] == 0) return i;
  }
  return units;
}

TWideTextOf::TWideTextOf(TVZBytes data) {
  const size_t units = data.size() / 2;
  // Most texts end well inside the stack buffer, even in wide columns.
  size_t length = CopyWideUnits(data.data(), std::min(units, FStack.size()), FStack.data());
  const char16_t* text = FStack.data();
  // The stack buffer was filled with no zero and more units remain, so the text is copied again
  // from the start into the heap buffer; for example, 300 units with a zero at 200 give a length
  // of 200.
  if (length == FStack.size() && units > FStack.size()) {
    FHeap.resize(units);
    length = CopyWideUnits(data.data(), units, FHeap.data());
    text = FHeap.data();
  }
  FView = std::u16string_view(text, length);
}

}  // namespace vz
