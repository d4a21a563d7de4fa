// Reading and writing one value in its record encoding (little-endian, packed). Every
// read is bounds-checked: a buffer shorter than its type's width raises 30155, and text
// ends at its terminator or at the end of the buffer, whichever comes first.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tables/date_time.h"
#include "tables/field_types.h"

namespace vz {

using TVZBytes = std::span<const uint8_t>;

// Signed and unsigned integers of every width, and the 32-bit bftDate and bftTime.
int64_t DecodeInteger(TVZBaseFieldType type, TVZBytes data);
// bftSingle, bftDouble, bftExtended and bftCurrency.
double DecodeFloat(TVZBaseFieldType type, TVZBytes data);
TVZDateTime DecodeDateTime(TVZBytes data);
bool DecodeLogical(TVZBytes data);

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

// UTF-16LE text up to its zero unit, decoded byte by byte (the buffer may be unaligned);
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
