// The allocation map of a page manager without a file of its own: one bit per page number
// (bit n in byte n div 8 under mask 1 shl (n mod 8)), set while the page is allocated.
#pragma once

#include <cstdint>
#include <vector>

namespace vz {

class TVZPageBits {
 public:
  int32_t GetBitCount() const { return FBitCount; }
  int32_t GetNonZeroBitCount() const { return FNonZeroBitCount; }
  const std::vector<uint8_t>& Bytes() const { return FBits; }

  // Grows (new bits clear) or cuts the map.
  void SetSize(int32_t bitCount);
  // False for a number outside the map.
  bool GetBit(int32_t bitNo) const {
    return bitNo >= 0 && bitNo < FBitCount && (FBits[bitNo >> 3] & (1u << (bitNo & 7))) != 0;
  }
  // The number must lie inside the map.
  void SetBit(int32_t bitNo, bool value);
  // The lowest clear bit at or above `from`, or -1 when every bit from there on is set.
  int32_t FindClearBit(int32_t from) const;
  // Takes a map read from a stream; the bytes must hold `bitCount` bits.
  void Assign(int32_t bitCount, std::vector<uint8_t> bytes);

 private:
  std::vector<uint8_t> FBits;
  int32_t FBitCount = 0;
  int32_t FNonZeroBitCount = 0;
};

}  // namespace vz
