// The message of the ECompressionError an action raises, empty when it raises none.
#pragma once

#include <functional>
#include <string>

#include "storage/compression/compression_error.h"

namespace vz::test {

inline std::string CompressionErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ECompressionError& error) {
    return error.what();
  }
  return {};
}

}  // namespace vz::test
