#include "platform/random_source.h"

#include <pthread.h>

#include <atomic>
#include <random>

namespace vz {
namespace {

// Counts the forks of this process's line: a child sees a number its parent never had.
std::atomic<uint64_t> gForks{0};

uint64_t ForksSoFar() {
  static const bool watching = [] {
    pthread_atfork(nullptr, nullptr, [] { gForks.fetch_add(1, std::memory_order_relaxed); });
    return true;
  }();
  (void)watching;
  return gForks.load(std::memory_order_relaxed);
}

}  // namespace

int32_t RandomInRange(int32_t low, int32_t high) {
  if (high <= low) return low;
  // A forked process inherits its parent's generator: drawing the same numbers, it would
  // give a reused page the very state the parent's cache holds for the page's old content,
  // and the parent would take the old content for current. A fork is noticed without a
  // system call per number (every page added draws one).
  static thread_local std::mt19937 generator;
  static thread_local uint64_t seededAfter = UINT64_MAX;
  if (const uint64_t forks = ForksSoFar(); seededAfter != forks) {
    generator.seed(std::random_device{}());
    seededAfter = forks;
  }
  return std::uniform_int_distribution<int32_t>(low, high)(generator);
}

}  // namespace vz
