// A lock its holder may take again. One call into the engine takes the locks of a table,
// of its page cache and of its file at every level it passes, over and over for each
// record, so taking a lock already held must cost next to nothing: the holder finds
// itself as the owner without an atomic read-modify-write or a call into the system's
// mutex. Meets the standard Lockable requirements.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace vz {

class TRecursiveLock {
 public:
  void lock() {
    const std::thread::id self = std::this_thread::get_id();
    if (FOwner.load(std::memory_order_relaxed) == self) {
      ++FDepth;
      return;
    }
    FMutex.lock();
    Own(self);
  }
  bool try_lock() {
    const std::thread::id self = std::this_thread::get_id();
    if (FOwner.load(std::memory_order_relaxed) == self) {
      ++FDepth;
      return true;
    }
    if (!FMutex.try_lock()) return false;
    Own(self);
    return true;
  }
  void unlock() {
    if (--FDepth > 0) return;
    // Only the owner ever stored its own id here, and it clears it before letting go.
    FOwner.store(std::thread::id(), std::memory_order_relaxed);
    FMutex.unlock();
  }

 private:
  void Own(std::thread::id self) {
    FOwner.store(self, std::memory_order_relaxed);
    FDepth = 1;
  }

  std::mutex FMutex;
  std::atomic<std::thread::id> FOwner{};
  int FDepth = 0;  // touched by the owner only
};

}  // namespace vz
