// Reading and writing one value in its record encoding (little-endian, packed). Every
// read is bounds-checked: a buffer shorter than its type's width raises 30155, and text
// ends at its terminator or at the end of the buffer, whichever comes first.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "storage/coding.h"
#include "values/date_time.h"
#include "values/extended_float.h"
#include "values/field_types.h"
#include "values/value_errors.h"

namespace vz {

using TVZBytes = std::span<const uint8_t>;

// Bytes of the fixed-width types, indexed by type code; 0 for the others.
constexpr uint8_t kFixedTypeWidth[kBaseFieldTypeCount] = {0, 0,  0, 0, 0, 1, 2, 4, 8, 1, 2, 4, 4,
                                                          8, 10, 4, 4, 8, 0, 0, 0, 2, 8, 0, 0, 0};

inline void CheckFixedWidth(TVZBaseFieldType type, TVZBytes data) {
  const uint8_t width = kFixedTypeWidth[static_cast<uint8_t>(type) % kBaseFieldTypeCount];
  if (data.size() < width) RaiseBadValueSize(static_cast<int64_t>(data.size()), type);
}

// Signed and unsigned integers of every width, and the 32-bit bftDate and bftTime.
inline int64_t DecodeInteger(TVZBaseFieldType type, TVZBytes data) {
  using enum TVZBaseFieldType;
  CheckFixedWidth(type, data);
  const uint8_t* at = data.data();
  switch (type) {
    case bftSignedInt8:
      return static_cast<int8_t>(at[0]);
    case bftUnsignedInt8:
      return at[0];
    case bftSignedInt16:
      return static_cast<int16_t>(DecodeFixed16(at));
    case bftUnsignedInt16:
      return DecodeFixed16(at);
    case bftUnsignedInt32:
      return DecodeFixed32(at);
    case bftSignedInt64:
      return static_cast<int64_t>(DecodeFixed64(at));
    default:
      return static_cast<int32_t>(DecodeFixed32(at));
  }
}

// bftSingle, bftDouble, bftExtended and bftCurrency.
inline double DecodeFloat(TVZBaseFieldType type, TVZBytes data) {
  using enum TVZBaseFieldType;
  CheckFixedWidth(type, data);
  switch (type) {
    case bftSingle:
      return std::bit_cast<float>(DecodeFixed32(data.data()));
    case bftExtended:
      return ExtendedToDouble(data.data());
    default:
      return std::bit_cast<double>(DecodeFixed64(data.data()));
  }
}

inline TVZDateTime DecodeDateTime(TVZBytes data) {
  CheckFixedWidth(TVZBaseFieldType::bftDateTime, data);
  return {static_cast<int32_t>(DecodeFixed32(data.data())),
          static_cast<int32_t>(DecodeFixed32(data.data() + 4))};
}

inline bool DecodeLogical(TVZBytes data) {
  CheckFixedWidth(TVZBaseFieldType::bftLogical, data);
  return DecodeFixed16(data.data()) != 0;
}

// True when an integer type (or bftDate, bftTime) holds the value.
bool IntegerFits(TVZBaseFieldType type, int64_t value);

// Raise 30300 when the value does not fit the type.
void EncodeInteger(TVZBaseFieldType type, int64_t value, uint8_t* out);
void EncodeFloat(TVZBaseFieldType type, double value, uint8_t* out);
void EncodeDateTime(const TVZDateTime& value, uint8_t* out);
// True is written as -1 (all bits set).
void EncodeLogical(bool value, uint8_t* out);

// 8-bit text up to its zero byte.
std::string_view AnsiTextOf(TVZBytes data);
// Code units of UTF-16LE text up to its zero unit.
size_t WideTextLength(TVZBytes data);

// UTF-16LE text up to its zero unit, copied out of the (possibly unaligned) buffer;
// short texts stay on the stack.
class TWideTextOf {
 public:
  explicit TWideTextOf(TVZBytes data);
  TWideTextOf(const TWideTextOf&) = delete;
  TWideTextOf& operator=(const TWideTextOf&) = delete;
  std::u16string_view View() const { return FView; }

 private:
  std::array<char16_t, 128> FStack;
  std::u16string FHeap;
  std::u16string_view FView;
};

}  // namespace vz
