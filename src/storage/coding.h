// Little-endian fixed-width encoding of the integers in stored layouts. Callers hand in a
// span of at least the field's width; layouts are decoded field by field, never by casting.
#pragma once

#include <cstdint>
#include <span>

namespace vz {

inline void EncodeFixed32(std::span<uint8_t> at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void EncodeFixed64(std::span<uint8_t> at, uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint32_t DecodeFixed32(std::span<const uint8_t> at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
  return value;
}

inline uint64_t DecodeFixed64(std::span<const uint8_t> at) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(at[i]) << (8 * i);
  return value;
}

}  // namespace vz
