/*
 * A bit array packed eight bits per byte, with bit n stored at byte n/8, position n%8 counted from
 * the low end. Every mutator keeps a running count of set bits in step. Bits past FBitCount in the
 * last byte are kept clear; FindBit, the rank conversions and the popcount scans rely on this.
 * Serialised as the bit count and the set-bit count, 4 bytes each, followed by the bytes; loading
 * recounts the set bits instead of using the stored count.
 */
#include "tables/data/bits_array.h"

#include <bit>
#include <limits>

#include "storage/exception.h"

namespace vz {
namespace {

// Rounds up: 9 bits need 2 bytes and 0 bits need none.
size_t ByteCount(int64_t bitCount) { return static_cast<size_t>((bitCount + 7) / 8); }

}  // namespace

void TVZBitsArray::SetSize(int64_t bitCount) {
  if (bitCount < 0) bitCount = 0;
  // Shrinking first uncounts the set bits being cut off, then masks the tail of the new last byte.
  if (bitCount < FBitCount) {
    for (int64_t bitNo = bitCount; bitNo < FBitCount; ++bitNo) {
      if (GetBit(bitNo)) --FNonZeroBitCount;
    }
    FBits.resize(ByteCount(bitCount));
    // Bits past the count in the last byte must read clear if the array grows again.
    if (bitCount % 8 != 0) FBits.back() &= static_cast<uint8_t>((1u << (bitCount % 8)) - 1);
  } else {
    // New bytes are filled with 0; the old last byte's padding bits are already clear.
    FBits.resize(ByteCount(bitCount), 0);
  }
  FBitCount = bitCount;
}

bool TVZBitsArray::GetBit(int64_t bitNo) const {
  if (bitNo < 0 || bitNo >= FBitCount) {
    throw EVZException(10394, "Invalid bit no = %d, number of bits = %d", {bitNo, FBitCount});
  }
  return (FBits[static_cast<size_t>(bitNo / 8)] >> (bitNo % 8)) & 1;
}

void TVZBitsArray::SetBit(int64_t bitNo, bool value) {
  if (bitNo < 0 || bitNo >= FBitCount) {
    throw EVZException(10395, "Invalid bit no = %d, number of bits = %d", {bitNo, FBitCount});
  }
  uint8_t& byte = FBits[static_cast<size_t>(bitNo / 8)];
  const auto mask = static_cast<uint8_t>(1u << (bitNo % 8));
  const bool wasSet = (byte & mask) != 0;
  // Returns early when nothing changes, so FNonZeroBitCount moves only on a real flip.
  if (wasSet == value) return;
  byte = value ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
  FNonZeroBitCount += value ? 1 : -1;
}

void TVZBitsArray::SetAllBits(bool value) {
  std::fill(FBits.begin(), FBits.end(), value ? 0xFF : 0);
  // Clears the padding bits; for example, 10 bits leave the last byte at 0x03.
  if (value && FBitCount % 8 != 0) FBits.back() = static_cast<uint8_t>((1u << (FBitCount % 8)) - 1);
  FNonZeroBitCount = value ? FBitCount : 0;
}

// The nearest set bit at or after fromBitNo (forward) or at or before it (backward); -1 when there
// is none.
int64_t TVZBitsArray::FindBit(int64_t fromBitNo, bool forward) const {
  if (forward) {
    if (fromBitNo < 0) fromBitNo = 0;
    int64_t bitNo = fromBitNo;
    while (bitNo < FBitCount) {
      const uint8_t byte =
          static_cast<uint8_t>(FBits[static_cast<size_t>(bitNo / 8)] >> (bitNo % 8));
      if (byte == 0) {
        // Jumps to the first bit of the next byte; for example, 13 goes to 16.
        bitNo = (bitNo / 8 + 1) * 8;
        continue;
      }
      const int64_t found = bitNo + std::countr_zero(byte);
      return found < FBitCount ? found : -1;
    }
    return -1;
  }
  // Shifting left by 7 - bitNo%8 drops the bits above bitNo. For example, bitNo 13 shifts by 2; if
  // bit 11 is set, countl_zero gives 2 and the answer is 13 - 2 = 11.
  if (fromBitNo >= FBitCount) fromBitNo = FBitCount - 1;
  for (int64_t bitNo = fromBitNo; bitNo >= 0;) {
    const int shift = 7 - static_cast<int>(bitNo % 8);
    const uint8_t byte =
        static_cast<uint8_t>(static_cast<uint8_t>(FBits[static_cast<size_t>(bitNo / 8)] << shift));
    if (byte == 0) {
      // Moves to the top bit of the previous byte; for example, 13 goes to 7.
      bitNo = bitNo - bitNo % 8 - 1;
      continue;
    }
    return bitNo - std::countl_zero(byte);
  }
  return -1;
}

// The bit number of the position-th set bit (0-based). For example, with bytes 0x05, 0x02 and
// position 2, the first byte's two set bits are skipped and bit 1 of the second byte gives 9.
int64_t TVZBitsArray::GetBitNoByBitPosition(int64_t position) const {
  if (position < 0 || position >= FNonZeroBitCount) return -1;
  int64_t remaining = position;
  for (size_t byteNo = 0; byteNo < FBits.size(); ++byteNo) {
    const int count = std::popcount(FBits[byteNo]);
    if (remaining >= count) {
      remaining -= count;
      continue;
    }
    uint8_t byte = FBits[byteNo];
    for (int bit = 0; bit < 8; ++bit, byte >>= 1) {
      if ((byte & 1) != 0 && remaining-- == 0) return static_cast<int64_t>(byteNo) * 8 + bit;
    }
  }
  return -1;
}

// Counts the set bits strictly below bitNo; a bitNo above the size is clamped to it.
int64_t TVZBitsArray::GetBitPositionByBitNo(int64_t bitNo) const {
  if (bitNo <= 0) return 0;
  if (bitNo > FBitCount) bitNo = FBitCount;
  int64_t count = 0;
  const auto fullBytes = static_cast<size_t>(bitNo / 8);
  for (size_t byteNo = 0; byteNo < fullBytes; ++byteNo) count += std::popcount(FBits[byteNo]);
  if (bitNo % 8 != 0)
    count += std::popcount(static_cast<uint8_t>(FBits[fullBytes] & ((1u << (bitNo % 8)) - 1)));
  return count;
}

void TVZBitsArray::SaveToStream(std::vector<uint8_t>& stream) const {
  uint8_t counts[8];
  // Two 4-byte counts precede the raw bytes.
  EncodeFixed32(counts, static_cast<uint32_t>(FBitCount));
  EncodeFixed32(counts + 4, static_cast<uint32_t>(FNonZeroBitCount));
  stream.insert(stream.end(), counts, counts + 8);
  stream.insert(stream.end(), FBits.begin(), FBits.end());
}

void TVZBitsArray::LoadFromStream(TByteReader& stream) {
  const auto bitCount = static_cast<int32_t>(stream.ReadFixed32());
  stream.ReadFixed32();  // the set bits are counted again below
  // Rejects a failed read, a negative count, or fewer bytes left than the count needs, before
  // anything is allocated.
  if (!stream.Ok() || bitCount < 0 || ByteCount(bitCount) > stream.Remaining())
    throw EVZException(10396, "Invalid bits array stream");
  std::vector<uint8_t> bits(ByteCount(bitCount));
  stream.ReadBytes(bits);
  // Padding bits are cleared as on shrink, so stray high bits in the stream do not enter the
  // recount.
  if (bitCount % 8 != 0) bits.back() &= static_cast<uint8_t>((1u << (bitCount % 8)) - 1);
  int64_t nonZero = 0;
  for (const uint8_t byte : bits) nonZero += std::popcount(byte);
  FBits = std::move(bits);
  FBitCount = bitCount;
  FNonZeroBitCount = nonZero;
}

}  // namespace vz
