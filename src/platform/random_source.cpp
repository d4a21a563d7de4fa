#include "platform/random_source.h"

#include <random>

namespace vz {

int32_t RandomInRange(int32_t low, int32_t high) {
  if (high <= low) return low;
  static thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<int32_t>(low, high)(generator);
}

}  // namespace vz
