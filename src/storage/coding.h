// Little-endian encoding of fixed-width integers, byte by byte, and a bounds-checked
// reader and writer over byte spans. Every on-disk layout is read and written through
// these, never by laying a struct over a buffer.
//
// The reader and writer never raise: a read or write that would pass the end answers
// false and leaves the position unchanged, so each caller raises its own engine error.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

namespace vz {

inline void EncodeFixed16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

inline void EncodeFixed32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void EncodeFixed64(uint8_t* at, uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint16_t DecodeFixed16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

inline uint32_t DecodeFixed32(const uint8_t* at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
  return value;
}

inline uint64_t DecodeFixed64(const uint8_t* at) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(at[i]) << (8 * i);
  return value;
}

// Reads little-endian values from a span, front to back.
class TByteReader {
 public:
  explicit TByteReader(std::span<const uint8_t> bytes) : FBytes(bytes) {}

  size_t Position() const { return FPosition; }
  size_t Remaining() const { return FBytes.size() - FPosition; }

  bool ReadU8(uint8_t& value) {
    if (Remaining() < 1) return false;
    value = FBytes[FPosition++];
    return true;
  }
  bool ReadU16(uint16_t& value) { return ReadFixed(value, 2, DecodeFixed16); }
  bool ReadU32(uint32_t& value) { return ReadFixed(value, 4, DecodeFixed32); }
  bool ReadU64(uint64_t& value) { return ReadFixed(value, 8, DecodeFixed64); }
  bool ReadI32(int32_t& value) {
    uint32_t raw = 0;
    if (!ReadU32(raw)) return false;
    value = static_cast<int32_t>(raw);
    return true;
  }
  // The next `count` bytes, without copying.
  bool ReadBytes(size_t count, std::span<const uint8_t>& bytes) {
    if (Remaining() < count) return false;
    bytes = FBytes.subspan(FPosition, count);
    FPosition += count;
    return true;
  }

 private:
  template <typename T, typename Decode>
  bool ReadFixed(T& value, size_t width, Decode decode) {
    if (Remaining() < width) return false;
    value = decode(FBytes.data() + FPosition);
    FPosition += width;
    return true;
  }

  std::span<const uint8_t> FBytes;
  size_t FPosition = 0;
};

// Writes little-endian values into a span, front to back.
class TByteWriter {
 public:
  explicit TByteWriter(std::span<uint8_t> bytes) : FBytes(bytes) {}

  size_t Position() const { return FPosition; }
  size_t Remaining() const { return FBytes.size() - FPosition; }

  bool WriteU8(uint8_t value) {
    if (Remaining() < 1) return false;
    FBytes[FPosition++] = value;
    return true;
  }
  bool WriteU16(uint16_t value) { return WriteFixed(value, 2, EncodeFixed16); }
  bool WriteU32(uint32_t value) { return WriteFixed(value, 4, EncodeFixed32); }
  bool WriteU64(uint64_t value) { return WriteFixed(value, 8, EncodeFixed64); }
  bool WriteI32(int32_t value) { return WriteU32(static_cast<uint32_t>(value)); }
  bool WriteBytes(std::span<const uint8_t> bytes) {
    if (Remaining() < bytes.size()) return false;
    if (!bytes.empty()) std::memcpy(FBytes.data() + FPosition, bytes.data(), bytes.size());
    FPosition += bytes.size();
    return true;
  }

 private:
  template <typename T, typename Encode>
  bool WriteFixed(T value, size_t width, Encode encode) {
    if (Remaining() < width) return false;
    encode(FBytes.data() + FPosition, value);
    FPosition += width;
    return true;
  }

  std::span<uint8_t> FBytes;
  size_t FPosition = 0;
};

}  // namespace vz
