#include "storage/compression/ppmd_suballocator.h"

#include <gtest/gtest.h>

namespace vz {
namespace {

constexpr uint32_t kUnit = TVZPpmdSubAllocator::kUnitSize;
constexpr uint32_t kHeap = 1 << 20;
constexpr uint32_t kReserveEnd = TVZPpmdSubAllocator::kHeapStart + 128 * 128 * kUnit;

// When the heap runs out decides when the model restarts, which every coder of these streams
// must agree on: the reserve is released once, only strictly larger classes are split, and a
// request of the largest class fails right after the reserve has filled its own list.
TEST(TVZPpmdSubAllocator, RunsOutWhereEveryCoderOfTheFormatDoes) {
  TVZPpmdSubAllocator allocator;
  allocator.Allocate(kHeap);
  allocator.Restart();
  // The units area lies above the reserve; state arrays come from its bottom.
  EXPECT_EQ(allocator.AllocUnits(128), kReserveEnd);
  const uint32_t gapUnits = kHeap / kUnit - 128 * 128;
  for (uint32_t i = 1; i < gapUnits / 128; ++i) ASSERT_NE(allocator.AllocUnits(128), 0u);
  EXPECT_EQ(allocator.AllocUnits(128), 0u) << "the released reserve is not searched";
  const uint32_t reserveBlock = allocator.AllocUnits(128);
  EXPECT_GE(reserveBlock, TVZPpmdSubAllocator::kHeapStart);
  EXPECT_LT(reserveBlock, kReserveEnd);

  // The gap still has gapUnits % 128 units; 100 do not fit, so a reserve block is split and
  // its last 28 units are listed for the next request of that size.
  ASSERT_LT(gapUnits % 128, 100u);
  const uint32_t split = allocator.AllocUnits(100);
  EXPECT_LT(split, kReserveEnd);
  EXPECT_EQ(allocator.AllocUnits(28), split + 100 * kUnit);
}

// Contexts come from the top of the gap while it lasts, even when a freed unit is listed.
TEST(TVZPpmdSubAllocator, ContextsComeFromTheTopWhileTheGapLasts) {
  TVZPpmdSubAllocator allocator;
  allocator.Allocate(kHeap);
  allocator.Restart();
  const uint32_t top = TVZPpmdSubAllocator::kHeapStart + kHeap / kUnit * kUnit;
  const uint32_t first = allocator.AllocContext();
  EXPECT_EQ(first, top - kUnit);
  const uint32_t unit = allocator.AllocUnits(1);
  allocator.FreeUnits(unit, 1);
  EXPECT_EQ(allocator.AllocContext(), first - kUnit);
  EXPECT_EQ(allocator.AllocUnits(1), unit);

  // Growing keeps a block whose class has room (5 units live in 6), and moves one whose class
  // is full, listing the old block.
  const uint32_t five = allocator.AllocUnits(5);
  EXPECT_EQ(allocator.ExpandUnits(five, 5), five);
  const uint32_t two = allocator.AllocUnits(2);
  EXPECT_NE(allocator.ExpandUnits(two, 2), two);
  EXPECT_EQ(allocator.AllocUnits(2), two);
}

}  // namespace
}  // namespace vz
