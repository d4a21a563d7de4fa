// What the operating system says about physical memory.
#pragma once

#include <cstdint>

namespace vz {

// MemAvailable of /proc/meminfo in bytes, read at most once a second; 0 when it cannot be
// read.
int64_t AvailablePhysicalMemory();

}  // namespace vz
