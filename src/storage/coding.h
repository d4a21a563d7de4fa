// Little-endian fixed-width integers and a bounds-checked reader/writer over byte spans.
// Every on-disk layout of the engine is packed little-endian and goes through these
// helpers, never through a struct laid over a buffer. Layouts are read and written with
// TByteReader/TByteWriter or the span overloads, which check the width; the pointer
// overloads are for callers that hold memory of a known size (and for the classes below).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>

namespace vz {

// On a little-endian host a field is one unaligned load or store; elsewhere it is put
// together byte by byte. Both give the same bytes.
namespace coding_detail {
template <typename T>
inline void Store(uint8_t* dst, T value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(dst, &value, sizeof value);
  } else {
    for (size_t i = 0; i < sizeof value; ++i) dst[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}
template <typename T>
inline T Load(const uint8_t* src) {
  T value = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&value, src, sizeof value);
  } else {
    for (size_t i = sizeof value; i-- > 0;) value = static_cast<T>((value << 8) | src[i]);
  }
  return value;
}
}  // namespace coding_detail

inline void EncodeFixed16(uint8_t* dst, uint16_t value) { coding_detail::Store(dst, value); }
inline void EncodeFixed32(uint8_t* dst, uint32_t value) { coding_detail::Store(dst, value); }
inline void EncodeFixed64(uint8_t* dst, uint64_t value) { coding_detail::Store(dst, value); }

inline uint16_t DecodeFixed16(const uint8_t* src) { return coding_detail::Load<uint16_t>(src); }
inline uint32_t DecodeFixed32(const uint8_t* src) { return coding_detail::Load<uint32_t>(src); }
inline uint64_t DecodeFixed64(const uint8_t* src) { return coding_detail::Load<uint64_t>(src); }

// The same over spans: the span must hold at least the field's width, else
// std::out_of_range (a caller's slip, never a read or write past the span).
namespace coding_detail {
inline void RequireWidth(size_t spanSize, size_t width) {
  if (spanSize < width) throw std::out_of_range("field wider than its byte span");
}
}  // namespace coding_detail

inline void EncodeFixed16(std::span<uint8_t> at, uint16_t value) {
  coding_detail::RequireWidth(at.size(), 2);
  EncodeFixed16(at.data(), value);
}

inline void EncodeFixed32(std::span<uint8_t> at, uint32_t value) {
  coding_detail::RequireWidth(at.size(), 4);
  EncodeFixed32(at.data(), value);
}

inline void EncodeFixed64(std::span<uint8_t> at, uint64_t value) {
  coding_detail::RequireWidth(at.size(), 8);
  EncodeFixed64(at.data(), value);
}

inline uint16_t DecodeFixed16(std::span<const uint8_t> at) {
  coding_detail::RequireWidth(at.size(), 2);
  return DecodeFixed16(at.data());
}

inline uint32_t DecodeFixed32(std::span<const uint8_t> at) {
  coding_detail::RequireWidth(at.size(), 4);
  return DecodeFixed32(at.data());
}

inline uint64_t DecodeFixed64(std::span<const uint8_t> at) {
  coding_detail::RequireWidth(at.size(), 8);
  return DecodeFixed64(at.data());
}

// Reads values in order; a read past the end yields zero and leaves Ok() false for good.
class TByteReader {
 public:
  explicit TByteReader(std::span<const uint8_t> bytes) : FBytes(bytes) {}

  bool Ok() const { return FOk; }
  size_t Position() const { return FPosition; }
  size_t Remaining() const { return FBytes.size() - FPosition; }

  uint8_t ReadUInt8() { return Take(1) ? FBytes[FPosition - 1] : 0; }
  uint16_t ReadFixed16() { return Take(2) ? DecodeFixed16(&FBytes[FPosition - 2]) : 0; }
  uint32_t ReadFixed32() { return Take(4) ? DecodeFixed32(&FBytes[FPosition - 4]) : 0; }
  uint64_t ReadFixed64() { return Take(8) ? DecodeFixed64(&FBytes[FPosition - 8]) : 0; }
  double ReadDouble() { return std::bit_cast<double>(ReadFixed64()); }
  // Copies `dst.size()` bytes; zero-fills `dst` when short.
  void ReadBytes(std::span<uint8_t> dst) {
    if (dst.empty()) return;
    if (Take(dst.size())) {
      std::memcpy(dst.data(), FBytes.data() + FPosition - dst.size(), dst.size());
    } else {
      std::memset(dst.data(), 0, dst.size());
    }
  }
  void Skip(size_t count) { Take(count); }

 private:
  bool Take(size_t count) {
    if (!FOk || count > Remaining()) {
      FOk = false;
      return false;
    }
    FPosition += count;
    return true;
  }

  std::span<const uint8_t> FBytes;
  size_t FPosition = 0;
  bool FOk = true;
};

// Writes values in order; a write past the end is dropped and leaves Ok() false for good.
class TByteWriter {
 public:
  explicit TByteWriter(std::span<uint8_t> bytes) : FBytes(bytes) {}

  bool Ok() const { return FOk; }
  size_t Position() const { return FPosition; }

  void WriteUInt8(uint8_t value) {
    if (uint8_t* dst = Take(1)) *dst = value;
  }
  void WriteFixed16(uint16_t value) {
    if (uint8_t* dst = Take(2)) EncodeFixed16(dst, value);
  }
  void WriteFixed32(uint32_t value) {
    if (uint8_t* dst = Take(4)) EncodeFixed32(dst, value);
  }
  void WriteFixed64(uint64_t value) {
    if (uint8_t* dst = Take(8)) EncodeFixed64(dst, value);
  }
  void WriteDouble(double value) { WriteFixed64(std::bit_cast<uint64_t>(value)); }
  void WriteBytes(std::span<const uint8_t> src) {
    if (src.empty()) return;
    if (uint8_t* dst = Take(src.size())) std::memcpy(dst, src.data(), src.size());
  }

 private:
  uint8_t* Take(size_t count) {
    if (!FOk || count > FBytes.size() - FPosition) {
      FOk = false;
      return nullptr;
    }
    FPosition += count;
    return FBytes.data() + FPosition - count;
  }

  std::span<uint8_t> FBytes;
  size_t FPosition = 0;
  bool FOk = true;
};

}  // namespace vz
