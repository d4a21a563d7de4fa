// The engine's page checksum: the reflected CRC-32 (polynomial 0xEDB88320) with the
// register starting at 0 and no final inversion. It guards encrypted page data and the
// crypto control block; it is not the common CRC-32 of zip files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vz {

uint32_t PageChecksum(const uint8_t* data, size_t size);

}  // namespace vz
