/*
 * Tests a memory manager that hands out buffers, records each buffer's size and keeps running
 * totals of bytes and calls. It enforces an optional byte limit and detects writes past a buffer's
 * end when the buffer is freed. It raises coded errors for pointers it did not hand out and for
 * bad sizes, and the last test shares one manager among threads.
 */
#include "storage/memory_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "storage/exception.h"
#include "support/engine_error.h"

namespace vz {
namespace {

TEST(TVZMemoryManager, AllocatesCountsAndReleases) {
  TVZMemoryManager manager;
  uint8_t* small = manager.AllocMem(100);
  uint8_t* large = manager.GetMem(3 << 20);  // served by mapped pages
  // AllocMem returns zeroed memory; GetMem is not checked for this.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(small[i], 0);
  std::memset(large, 0xAB, 3 << 20);
  EXPECT_EQ(manager.GetMemoryBufferSize(small), 100u);
  EXPECT_EQ(manager.GetMemoryBufferSize(large), 3u << 20);
  // The total counts requested bytes only: 100 plus 3 MiB.
  EXPECT_EQ(manager.TotalMemAllocated(), 100 + (3 << 20));
  manager.FreeMem(large);
  // FreeAndNillMem frees the buffer and sets the caller's pointer to null; both frees are counted.
  manager.FreeAndNillMem(small);
  EXPECT_EQ(small, nullptr);
  EXPECT_EQ(manager.TotalMemAllocated(), 0);
  EXPECT_EQ(manager.AllocMemCallCount(), 1);
  EXPECT_EQ(manager.GetMemCallCount(), 1);
  EXPECT_EQ(manager.FreeMemCallCount(), 2);
}

TEST(TVZMemoryManager, ReallocKeepsContentAndClearsTailOnRequest) {
  TVZMemoryManager manager;
  uint8_t* buffer = manager.GetMem(4);
  std::memcpy(buffer, "abcd", 4);
  manager.ReallocMemAndClearTail(buffer, 8);
  // The four grown bytes are zeroed and the first four are kept.
  EXPECT_EQ(std::memcmp(buffer, "abcd\0\0\0\0", 8), 0);
  manager.ReallocMem(buffer, 2);
  EXPECT_EQ(std::memcmp(buffer, "ab", 2), 0);
  EXPECT_EQ(manager.GetMemoryBufferSize(buffer), 2u);
  // Shrinking to 2 also lowers the total, which follows current buffer sizes.
  EXPECT_EQ(manager.TotalMemAllocated(), 2);
  EXPECT_EQ(manager.ReallocMemCallCount(), 2);
  manager.FreeMem(buffer);
}

TEST(TVZMemoryManager, OverrunIsReportedAndTheBufferStillReleased) {
  TVZMemoryManager manager;
  uint8_t* buffer = manager.GetMem(16);
  buffer[16] = 0;  // one byte past the end lands on the suffix marker
  EXPECT_EQ(test::ErrorMessageOf([&] { manager.FreeMem(buffer); }),
            "Memory overrun detected - Native error: 30137");
  // The buffer is released even though FreeMem threw, so the total is back to 0.
  EXPECT_EQ(manager.TotalMemAllocated(), 0);
}

TEST(TVZMemoryManager, ErrorsCarryTheirCodes) {
  TVZMemoryManager manager;
  uint8_t* buffer = manager.GetMem(64);
  std::memset(buffer, 0, 64);
  uint8_t* inside = buffer + 32;  // not a pointer the manager handed out
  // Each call refuses a pointer into the middle of a buffer, each with its own code.
  EXPECT_EQ(test::ErrorCodeOf([&] { manager.FreeMem(inside); }), 30001);
  EXPECT_EQ(test::ErrorCodeOf([&] { manager.ReallocMem(inside, 8); }), 30002);
  EXPECT_EQ(test::ErrorCodeOf([&] { manager.GetMemoryBufferSize(inside); }), 30005);
  // A zero size and a negative size are refused with different codes.
  EXPECT_EQ(test::ErrorCodeOf([&] { manager.GetMem(0); }), 30286);
  EXPECT_EQ(test::ErrorCodeOf([&] { manager.GetMem(-5); }), 30015);
  manager.FreeMem(buffer);
}

TEST(TVZMemoryManager, LimitIsEnforcedAndBoundsFreeMemory) {
  TVZMemoryManager manager(1000);
  uint8_t* buffer = manager.GetMem(600);
  // 600 + 401 = 1001 exceeds the 1000 limit; the failed request leaves 400 free.
  EXPECT_EQ(test::ErrorMessageOf([&] { manager.GetMem(401); }),
            "Memory limit exceeded (Limit = 1000 bytes) - Native error: 30004");
  EXPECT_EQ(manager.GetFreeMemorySize(), 400);
  // 600 + 400 reaches the limit exactly and is allowed, leaving 0 free.
  uint8_t* rest = manager.GetMem(400);
  EXPECT_EQ(manager.GetFreeMemorySize(), 0);
  manager.FreeMem(rest);
  manager.FreeMem(buffer);
  // The process-wide manager returned by VZMemoryManager still has room.
  EXPECT_GT(VZMemoryManager().GetFreeMemorySize(), 0);
}

TEST(TVZMemoryManager, ThreadsShareOneManager) {
  TVZMemoryManager manager(1 << 30);
  constexpr int kThreads = 4, kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&manager, t] {
      for (int i = 0; i < kRounds; ++i) {
        uint8_t* buffer = manager.AllocMem(1 + (i + t) % 300);
        manager.ReallocMem(buffer, 1 + i % 500);
        // Thread 0 sets the limit to its own value while the others allocate, so setting the limit
        // runs alongside allocation.
        if (t == 0) manager.SetMaxMemorySize(manager.GetMaxMemorySize());
        manager.FreeMem(buffer);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Every buffer was freed, whatever order the threads ran in.
  EXPECT_EQ(manager.TotalMemAllocated(), 0);
  EXPECT_EQ(manager.AllocMemCallCount(), kThreads * kRounds);
  EXPECT_EQ(manager.ReallocMemCallCount(), kThreads * kRounds);
  EXPECT_EQ(manager.FreeMemCallCount(), 2 * kThreads * kRounds);  // one inside each realloc
}

}  // namespace
}  // namespace vz
