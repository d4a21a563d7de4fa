// What engine error an action raises: its native code and message (code 0 and an empty
// message when it raises none), and the expectation built on them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "storage/exception.h"

namespace vz::test {

struct TEngineErrorSeen {
  int32_t Code = 0;
  std::string Message;
};

inline TEngineErrorSeen EngineErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVZException& error) {
    return {error.NativeError(), error.what()};
  }
  return {};
}

inline int32_t ErrorCodeOf(const std::function<void()>& action) {
  return EngineErrorOf(action).Code;
}

inline std::string ErrorMessageOf(const std::function<void()>& action) {
  return EngineErrorOf(action).Message;
}

// Expects the engine error `code` whose message starts with `text` (the text without the
// " - Native error: ..." suffix).
inline void ExpectEngineError(const std::function<void()>& action, int32_t code,
                              const std::string& text) {
  const TEngineErrorSeen seen = EngineErrorOf(action);
  EXPECT_EQ(seen.Code, code) << (seen.Code == 0 ? "no engine error" : seen.Message);
  EXPECT_EQ(seen.Message.substr(0, text.size()), text);
}

}  // namespace vz::test
