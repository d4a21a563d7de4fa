/*
 * A resizable bitmap that keeps FNonZeroBitCount equal to the set bits by adjusting it on each
 * change, and keeps bits past FBitCount in the last byte clear.
 */
#include "sql/temporary/page_bits.h"

#include <bit>
#include <cstddef>
#include <utility>

namespace vz {

void TVZPageBits::SetSize(int32_t bitCount) {
  // Set bits being cut off are counted out before their bytes are dropped.
  if (bitCount < FBitCount) {
    for (int32_t bitNo = bitCount; bitNo < FBitCount; ++bitNo) {
      if (GetBit(bitNo)) FNonZeroBitCount--;
    }
  }
  FBits.resize(static_cast<size_t>((bitCount + 7) / 8), 0);
  // Bits past the count in the last byte stay clear, so a later growth finds them clear.
  if (bitCount % 8 != 0) FBits.back() &= static_cast<uint8_t>((1u << (bitCount % 8)) - 1);
  FBitCount = bitCount;
}

void TVZPageBits::SetBit(int32_t bitNo, bool value) {
  uint8_t& byte = FBits[static_cast<size_t>(bitNo >> 3)];
  const uint8_t mask = static_cast<uint8_t>(1u << (bitNo & 7));
  // Setting a bit to its current value returns early, so the count never moves twice.
  if (((byte & mask) != 0) == value) return;
  byte ^= mask;
  FNonZeroBitCount += value ? 1 : -1;
}

int32_t TVZPageBits::FindClearBit(int32_t from) const {
  if (from < 0) from = 0;
  for (int32_t bitNo = from; bitNo < FBitCount;) {
    const uint8_t byte = FBits[static_cast<size_t>(bitNo >> 3)];
    // Aligned full bytes are skipped eight bits at a time.
    if ((bitNo & 7) == 0 && byte == 0xFF) {
      bitNo += 8;
      continue;
    }
    if ((byte & (1u << (bitNo & 7))) == 0) return bitNo;
    ++bitNo;
  }
  return -1;
}

void TVZPageBits::Assign(int32_t bitCount, std::vector<uint8_t> bytes) {
  FBits = std::move(bytes);
  FBitCount = bitCount;
  FNonZeroBitCount = 0;
  for (uint8_t byte : FBits) FNonZeroBitCount += std::popcount(byte);
}

}  // namespace vz
