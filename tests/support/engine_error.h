// The native error code of the engine error an action raises, 0 when it raises none.
#pragma once

#include <cstdint>
#include <functional>

#include "storage/exception.h"

namespace vz::test {

inline int32_t ErrorCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVZException& error) {
    return error.NativeError();
  }
  return 0;
}

}  // namespace vz::test
