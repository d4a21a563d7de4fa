/*
 * Checks that TScopeGuard runs its cleanup exactly once when the scope ends normally or by an
 * exception, and not at all after Dismiss. It also checks that RunQuietly and Quietly run a
 * cleanup while swallowing whatever that cleanup throws.
 */
#include "platform/scope_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vz {
namespace {

TEST(ScopeGuardTest, CleansUpOnEveryPathUnlessDismissed) {
  int cleanups = 0;
  {
    TScopeGuard guard([&] { ++cleanups; });
  }
  EXPECT_EQ(cleanups, 1);

  EXPECT_THROW(
      {
        TScopeGuard guard([&] { ++cleanups; });
        throw std::runtime_error("work failed");
      },
      std::runtime_error);
  EXPECT_EQ(cleanups, 2);

  {
    TScopeGuard guard([&] { ++cleanups; });
    // After Dismiss the lambda must not run, so the count stays at 2.
    guard.Dismiss();
  }
  EXPECT_EQ(cleanups, 2);
}

// A cleanup that raises while the work's own error passes would end the program.
TEST(ScopeGuardTest, QuietCleanupsDropTheirOwnErrors) {
  int cleanups = 0;
  RunQuietly([&] {
    ++cleanups;
    throw std::logic_error("cleanup failed");
  });
  EXPECT_EQ(cleanups, 1);

  // The cleanup throws while the work's runtime_error is unwinding the stack; Quietly stops that
  // throw from escaping the destructor, so EXPECT_THROW sees the runtime_error.
  EXPECT_THROW(
      {
        TScopeGuard guard(Quietly([&] {
          ++cleanups;
          throw std::logic_error("cleanup failed");
        }));
        throw std::runtime_error("work failed");
      },
      std::runtime_error);
  EXPECT_EQ(cleanups, 2);
}

}  // namespace
}  // namespace vz
