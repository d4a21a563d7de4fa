// The engine's block checksum: CRC-32 over the reflected polynomial 0xEDB88320 with the
// register starting at 0 and no final inversion. It guards encrypted pages, the crypto
// control block and compressed BLOB blocks; unlike the common CRC-32 it gives 0 for
// all-zero input.
#pragma once

#include <cstdint>
#include <span>

namespace vz {

uint32_t PageChecksum(std::span<const uint8_t> data);

}  // namespace vz
