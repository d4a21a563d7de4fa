/*
 * Holds one process-wide flag. RequestInterrupt sets it and CheckInterrupt consumes it, so a
 * pending request becomes an exception only once. Relaxed ordering is enough because the flag
 * carries no other data.
 */
#include "storage/interrupt.h"

#include <atomic>

#include "storage/exception.h"

namespace vz {

namespace {

constexpr int32_t kInterrupted = 30610;

// Lock-free, so that a signal handler may set it.
std::atomic<bool> gInterrupt{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void RequestInterrupt() noexcept { gInterrupt.store(true, std::memory_order_relaxed); }

bool InterruptRequested() noexcept { return gInterrupt.load(std::memory_order_relaxed); }

void ClearInterrupt() noexcept { gInterrupt.store(false, std::memory_order_relaxed); }

void CheckInterrupt() {
  if (!gInterrupt.load(std::memory_order_relaxed)) return;
  // Cleared before the throw, so later checks do not fire again for the same request.
  gInterrupt.store(false, std::memory_order_relaxed);
  throw EVZException(kInterrupted, "Statement interrupted");
}

}  // namespace vz
