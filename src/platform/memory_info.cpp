#include "platform/memory_info.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>

namespace vz {

namespace {

int64_t ReadMemAvailable() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  int64_t kibibytes = 0;
  std::string unit;
  while (meminfo >> key >> kibibytes >> unit) {
    if (key == "MemAvailable:") return kibibytes * 1024;
  }
  return 0;
}

// Budgets are set for every result table and page manager, often thousands of times a
// second; the figure is read again when it is older than this.
constexpr std::chrono::milliseconds kMaxAge{250};

}  // namespace

int64_t AvailablePhysicalMemory() {
  static std::atomic<int64_t> available{0};
  static std::atomic<bool> known{false};
  static std::atomic<int64_t> readAt{0};
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  if (known.load(std::memory_order_acquire) &&
      now - readAt.load(std::memory_order_relaxed) < kMaxAge.count()) {
    return available.load(std::memory_order_relaxed);
  }
  const int64_t bytes = ReadMemAvailable();
  available.store(bytes, std::memory_order_relaxed);
  readAt.store(now, std::memory_order_relaxed);
  known.store(true, std::memory_order_release);
  return bytes;
}

}  // namespace vz
