#include "storage/checksum.h"

#include <zlib.h>

#include <algorithm>

namespace vz {

// zlib's crc32 inverts the register on entry and on exit: crc32(c, d) = ~raw(~c, d).
// Starting it from ~0 therefore gives ~raw(0, d), and one more inversion the raw register.
uint32_t PageChecksum(std::span<const uint8_t> data) {
  uLong crc = 0xFFFFFFFFUL;
  const uint8_t* next = data.data();
  size_t remaining = data.size();
  while (remaining > 0) {
    const auto piece = static_cast<uInt>(std::min<size_t>(remaining, 1u << 30));
    crc = crc32(crc, next, piece);
    next += piece;
    remaining -= piece;
  }
  return static_cast<uint32_t>(~crc);
}

}  // namespace vz
