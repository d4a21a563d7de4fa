// Range coder under the PPM model: 32-bit range renormalised a byte at a time whenever it
// falls below 2^24, with the carry out of the low end propagated through pending 0xFF bytes.
// Keeping the range at 2^24 or more means no 16-bit total can ever leave an empty interval,
// so neither side can stall or divide by zero whatever the totals are.
//
// The decoder reads hostile bytes: it never reads past its input (missing bytes count as an
// overrun, which the caller checks), and every decoded count is checked against its total.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vz {

class TVZPpmdRangeEncoder {
 public:
  explicit TVZPpmdRangeEncoder(std::vector<uint8_t>& output) : LOutput(output) {}

  // Codes the interval [start, start + size) of total (total < 2^16, size > 0).
  void Encode(uint32_t start, uint32_t size, uint32_t total) {
    const uint32_t step = FRange / total;
    FLow += static_cast<uint64_t>(start) * step;
    FRange = size * step;
    Normalize();
  }

  // Codes one decision whose 0 has probability size0 / 2^totalBits.
  void EncodeBit0(uint32_t size0, int totalBits) {
    FRange = (FRange >> totalBits) * size0;
    Normalize();
  }
  void EncodeBit1(uint32_t size0, int totalBits) {
    const uint32_t bound = (FRange >> totalBits) * size0;
    FLow += bound;
    FRange -= bound;
    Normalize();
  }

  void Flush() {
    for (int i = 0; i < 5; ++i) ShiftLow();
  }

 private:
  static constexpr uint32_t kTop = 1u << 24;

  void Normalize() {
    while (FRange < kTop) {
      FRange <<= 8;
      ShiftLow();
    }
  }

  // Emits the top byte of the low end once no later carry can change it.
  void ShiftLow() {
    if (static_cast<uint32_t>(FLow) < 0xFF000000u || (FLow >> 32) != 0) {
      const uint8_t carry = static_cast<uint8_t>(FLow >> 32);
      uint8_t pending = FCache;
      do {
        LOutput.push_back(static_cast<uint8_t>(pending + carry));
        pending = 0xFF;
      } while (--FCacheSize != 0);
      FCache = static_cast<uint8_t>(FLow >> 24);
    }
    FCacheSize++;
    FLow = (FLow & 0x00FFFFFFu) << 8;
  }

  std::vector<uint8_t>& LOutput;
  uint64_t FLow = 0;
  uint32_t FRange = 0xFFFFFFFFu;
  uint8_t FCache = 0;
  uint64_t FCacheSize = 1;
};

class TVZPpmdRangeDecoder {
 public:
  // False when the input cannot be the start of a stream of this coder.
  bool Init(std::span<const uint8_t> input) {
    LInput = input;
    FPosition = 0;
    FOverrun = false;
    FRange = 0xFFFFFFFFu;
    FCode = 0;
    if (NextByte() != 0) return false;
    for (int i = 0; i < 4; ++i) FCode = (FCode << 8) | NextByte();
    return !FOverrun && FCode < FRange;
  }

  // Narrows the range to units of 1/total and returns the count the code falls on. The
  // caller must reject a count >= total (damaged input) before calling Decode.
  uint32_t GetThreshold(uint32_t total) {
    FRange /= total;
    return FCode / FRange;
  }
  void Decode(uint32_t start, uint32_t size) {
    FCode -= start * FRange;
    FRange *= size;
    Normalize();
  }

  uint32_t DecodeBit(uint32_t size0, int totalBits) {
    const uint32_t bound = (FRange >> totalBits) * size0;
    uint32_t bit;
    if (FCode < bound) {
      FRange = bound;
      bit = 0;
    } else {
      FCode -= bound;
      FRange -= bound;
      bit = 1;
    }
    Normalize();
    return bit;
  }

  // True once the decoder wanted more bytes than the input holds.
  bool Overrun() const { return FOverrun; }
  // True when every input byte was used, no more and no fewer.
  bool AtExactEnd() const { return !FOverrun && FPosition == LInput.size(); }

 private:
  static constexpr uint32_t kTop = 1u << 24;

  uint8_t NextByte() {
    if (FPosition < LInput.size()) return LInput[FPosition++];
    FOverrun = true;
    return 0;
  }

  void Normalize() {
    while (FRange < kTop) {
      FCode = (FCode << 8) | NextByte();
      FRange <<= 8;
    }
  }

  std::span<const uint8_t> LInput;
  size_t FPosition = 0;
  bool FOverrun = false;
  uint32_t FRange = 0xFFFFFFFFu;
  uint32_t FCode = 0;
};

}  // namespace vz
