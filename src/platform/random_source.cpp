#include "platform/random_source.h"

#include <unistd.h>

#include <random>

namespace vz {

int32_t RandomInRange(int32_t low, int32_t high) {
  if (high <= low) return low;
  // A forked process inherits its parent's generator: drawing the same numbers, it would
  // give a reused page the very state the parent's cache holds for the page's old content,
  // and the parent would take the old content for current.
  static thread_local std::mt19937 generator;
  static thread_local pid_t seededIn = 0;
  if (const pid_t process = getpid(); seededIn != process) {
    generator.seed(std::random_device{}());
    seededIn = process;
  }
  return std::uniform_int_distribution<int32_t>(low, high)(generator);
}

}  // namespace vz
