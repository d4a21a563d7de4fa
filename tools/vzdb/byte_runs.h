// Runs of bytes that need no work, found sixteen bytes at a time: the text the shell writes is
// mostly such runs, and a byte at a time made finding them cost more than reading the rows.
// The vector type is the compiler's own (SSE2 on x86-64, NEON on ARM).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vz {

using TByteVector = uint8_t __attribute__((vector_size(16)));

// The position of the first byte at or after `from` that ends the run: `marks(vector)` gives
// each byte of sixteen as all ones where it ends the run and zero where not, `ends(byte)`
// tells the same of one byte. The text's size when no byte ends it.
template <typename TMarks, typename TEnds>
size_t RunEnd(std::string_view text, size_t from, TMarks marks, TEnds ends) {
  size_t at = from;
  for (; at + sizeof(TByteVector) <= text.size(); at += sizeof(TByteVector)) {
    TByteVector bytes;
    std::memcpy(&bytes, text.data() + at, sizeof bytes);
    const auto marked = marks(bytes);
    uint64_t halves[2];
    static_assert(sizeof marked == sizeof halves);
    std::memcpy(halves, &marked, sizeof halves);
    if (halves[0] != 0) return at + static_cast<size_t>(std::countr_zero(halves[0])) / 8;
    if (halves[1] != 0) return at + 8 + static_cast<size_t>(std::countr_zero(halves[1])) / 8;
  }
  while (at < text.size() && !ends(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

}  // namespace vz
