#include "platform/memory_info.h"

#include <chrono>
#include <fstream>
#include <mutex>
#include <string>

namespace vz {

namespace {

int64_t ReadAvailablePhysicalMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  int64_t kibibytes = 0;
  std::string unit;
  while (meminfo >> key >> kibibytes >> unit) {
    if (key == "MemAvailable:") return kibibytes * 1024;
  }
  return 0;
}

}  // namespace

// Every table opened and every result table made asks; reading the file costs more than
// opening a table, and the figure only sizes caches, so it is read again after a second.
int64_t AvailablePhysicalMemory() {
  using Clock = std::chrono::steady_clock;
  static std::mutex lock;
  static Clock::time_point readAt;
  static int64_t available = -1;
  const std::lock_guard hold(lock);
  const Clock::time_point now = Clock::now();
  if (available < 0 || now - readAt >= std::chrono::seconds(1)) {
    available = ReadAvailablePhysicalMemory();
    readAt = now;
  }
  return available;
}

}  // namespace vz
