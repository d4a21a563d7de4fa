// Compression back ends report their failures with ECompressionError; the buffer
// functions catch it and answer false, so it never reaches the engine's callers.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace vz {

enum class TVZCompressionAlgorithm : uint8_t {
  acaNone = 0,
  acaZLIB = 1,
  acaBZIP = 2,
  acaPPM = 3,
};

class ECompressionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vz
