// Range coder under the PPM model: the carryless coder that the stored streams were written
// with. The interval [low, low + range) lives in 32 bits; a byte moves out whenever the top byte
// of low is settled, and when the range falls below kBot without that, the range is cut to the
// distance from low to the next multiple of kBot, so no carry can ever reach a byte already out.
//
// Why no interval can become empty: normalisation leaves range >= kBot, so any total <= kBot
// leaves range / total >= 1. The model keeps its totals below kBot on all data seen so far:
// binary decisions total 2^14; a context's total is at most 256 frequencies of about 124 (the
// rescaling limit) plus an escape count that rescaling halves; a context reached by escaping
// adds an SEE estimate of at most 1023 to its remaining frequencies. Nothing proves these
// bounds for every input, and a larger total still codes correctly while range >= total, so
// both sides check exactly that and fail rather than code an empty interval or divide by zero.
//
// The decoder reads hostile bytes: it never reads past its input (missing bytes count as an
// overrun, which the caller checks), and a code that falls outside the total fails the call.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "storage/compression/compression_error.h"

namespace vz {

// The state both sides keep in step: they shift at the same moments for the same symbols.
class TVZPpmdRangeInterval {
 public:
  static constexpr uint32_t kTop = 1u << 24;
  static constexpr uint32_t kBot = 1u << 15;

 protected:
  // True while a byte has to move out (the range may be cut first); then call ShiftByte.
  bool NeedsShift() {
    if ((FLow ^ (FLow + FRange)) < kTop) return true;
    if (FRange >= kBot) return false;
    FRange = (0u - FLow) & (kBot - 1);
    return true;
  }
  void ShiftByte() {
    FLow <<= 8;
    FRange <<= 8;
  }
  // True when 1/total of the range is at least 1 (always so for total <= kBot).
  bool Fits(uint32_t total) const { return total != 0 && total <= FRange; }

  uint32_t FLow = 0;
  uint32_t FRange = 0xFFFFFFFFu;
};

class TVZPpmdRangeEncoder : public TVZPpmdRangeInterval {
 public:
  explicit TVZPpmdRangeEncoder(std::vector<uint8_t>& output) : LOutput(output) {}

  // Codes the interval [start, start + size) of total; raises ECompressionError when that
  // interval would be empty.
  void Encode(uint32_t start, uint32_t size, uint32_t total) {
    if (!Fits(total) || start >= total || size == 0 || size > total - start)
      throw ECompressionError("PPM coder: empty interval");
    FRange /= total;
    Narrow(start, size);
  }
  // The same with total = 2^totalBits.
  void EncodeShift(uint32_t start, uint32_t size, int totalBits) {
    const uint32_t total = 1u << totalBits;
    if (!Fits(total) || start >= total || size == 0 || size > total - start)
      throw ECompressionError("PPM coder: empty interval");
    FRange >>= totalBits;
    Narrow(start, size);
  }

  // Writes the four bytes of low: the decoder then holds a code inside the last interval.
  void Flush() {
    for (int i = 0; i < 4; ++i) {
      LOutput.push_back(static_cast<uint8_t>(FLow >> 24));
      FLow <<= 8;
    }
  }

 private:
  void Narrow(uint32_t start, uint32_t size) {
    FLow += start * FRange;
    FRange *= size;
    while (NeedsShift()) {
      LOutput.push_back(static_cast<uint8_t>(FLow >> 24));
      ShiftByte();
    }
  }

  std::vector<uint8_t>& LOutput;
};

class TVZPpmdRangeDecoder : public TVZPpmdRangeInterval {
 public:
  // False when the input is too short to hold the first code.
  bool Init(std::span<const uint8_t> input) {
    LInput = input;
    FPosition = 0;
    FOverrun = false;
    FLow = 0;
    FRange = 0xFFFFFFFFu;
    FCode = 0;
    for (int i = 0; i < 4; ++i) FCode = (FCode << 8) | NextByte();
    return !FOverrun;
  }

  // Narrows the range to units of 1/total and answers the count the code falls on, which is
  // below total; raises ECompressionError when the code lies outside (damaged input).
  uint32_t GetCount(uint32_t total) {
    if (!Fits(total)) throw ECompressionError("damaged PPM stream");
    FRange /= total;
    return CheckedCount(total);
  }
  // The same with total = 2^totalBits.
  uint32_t GetCountShift(int totalBits) {
    const uint32_t total = 1u << totalBits;
    if (!Fits(total)) throw ECompressionError("damaged PPM stream");
    FRange >>= totalBits;
    return CheckedCount(total);
  }
  // Takes the interval [start, start + size) that the count fell in (in the units set above).
  void Decode(uint32_t start, uint32_t size) {
    FLow += start * FRange;
    FRange *= size;
    while (NeedsShift()) {
      FCode = (FCode << 8) | NextByte();
      ShiftByte();
    }
  }

  // True once the decoder wanted more bytes than the input holds.
  bool Overrun() const { return FOverrun; }
  // True when every input byte was used, no more and no fewer.
  bool AtExactEnd() const { return !FOverrun && FPosition == LInput.size(); }

 private:
  uint32_t CheckedCount(uint32_t total) const {
    const uint32_t count = (FCode - FLow) / FRange;
    if (count >= total) throw ECompressionError("damaged PPM stream");
    return count;
  }

  uint8_t NextByte() {
    if (FPosition < LInput.size()) return LInput[FPosition++];
    FOverrun = true;
    return 0;
  }

  std::span<const uint8_t> LInput;
  size_t FPosition = 0;
  bool FOverrun = false;
  uint32_t FCode = 0;
};

}  // namespace vz
