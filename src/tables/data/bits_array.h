// A growable array of bits: bit n lives in byte n div 8 under mask 1 shl (n mod 8). Keeps
// the number of set bits, so counting is free.
//
// Stream form: FBitCount (Int32), FNonZeroBitCount (Int32), then the bit bytes (the count
// rounded up to whole bytes).
#pragma once

#include <cstdint>
#include <vector>

#include "storage/coding.h"

namespace vz {

class TVZBitsArray {
 public:
  int64_t GetBitCount() const { return FBitCount; }
  int64_t GetNonZeroBitCount() const { return FNonZeroBitCount; }
  // New bits are clear; bits cut off are forgotten.
  void SetSize(int64_t bitCount);
  // 10394 (get) or 10395 (set) "Invalid bit no = %d, number of bits = %d" for a number at
  // or past the count.
  bool GetBit(int64_t bitNo) const;
  void SetBit(int64_t bitNo, bool value);
  void SetAllBits(bool value);
  // The first set bit at or after `fromBitNo` (forward) or at or before it (backward);
  // -1 when none.
  int64_t FindBit(int64_t fromBitNo, bool forward) const;
  // The bit number of the `position`-th set bit (0-based); -1 when there are fewer.
  int64_t GetBitNoByBitPosition(int64_t position) const;
  // How many set bits come before `bitNo`.
  int64_t GetBitPositionByBitNo(int64_t bitNo) const;

  void SaveToStream(std::vector<uint8_t>& stream) const;
  // A count the remaining bytes cannot hold raises 10396.
  void LoadFromStream(TByteReader& stream);

 private:
  std::vector<uint8_t> FBits;
  int64_t FBitCount = 0;
  int64_t FNonZeroBitCount = 0;
};

}  // namespace vz
