#include "storage/page_checksum.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace vz {

// zlib's crc32 inverts the register before and after; starting it at all ones and
// inverting its result gives the plain register update from 0.
uint32_t PageChecksum(const uint8_t* data, size_t size) {
  uLong crc = 0xFFFFFFFFu;
  while (size > 0) {
    const size_t chunk = std::min<size_t>(size, std::numeric_limits<uInt>::max());
    crc = crc32(crc, data, static_cast<uInt>(chunk));
    data += chunk;
    size -= chunk;
  }
  return static_cast<uint32_t>(~crc);
}

}  // namespace vz
