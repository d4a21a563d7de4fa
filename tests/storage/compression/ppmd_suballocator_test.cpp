#include "storage/compression/ppmd_suballocator.h"

#include <gtest/gtest.h>

namespace vz {
namespace {

constexpr unsigned kLargest = TVZPpmdSubAllocator::kIndexCount - 1;

// Takes the untouched units in blocks of the largest class until one no longer fits; that
// request merges the free blocks and is served from the text area. Answers its reference.
uint32_t ExhaustUntouchedUnits(TVZPpmdSubAllocator& allocator, uint32_t firstUnit) {
  for (;;) {
    const uint32_t ref = allocator.AllocUnits(kLargest);
    if (ref < firstUnit) return ref;
  }
}

// Which free block is handed out after a merge decides when the arena runs full, so it must
// be the one every coder of these streams picks: blocks go back on the lists in the reverse of
// the order they left them, and adjacent ones are merged.
TEST(TVZPpmdSubAllocator, MergedFreeBlocksGoBackInTheCodersOrder) {
  TVZPpmdSubAllocator allocator;
  allocator.Allocate(1 << 20);
  allocator.Restart();
  uint32_t unit[8];
  for (uint32_t& ref : unit) ref = allocator.AllocUnits(0);
  for (int i = 1; i < 8; ++i) ASSERT_EQ(unit[i], unit[i - 1] + TVZPpmdSubAllocator::kUnitSize);

  allocator.FreeUnits(unit[3], 0);  // the 1-unit list now reads 1, 3
  allocator.FreeUnits(unit[1], 0);
  allocator.FreeUnits(unit[5], 0);  // 5 and 6 merge into one block of 2 units
  allocator.FreeUnits(unit[6], 0);
  EXPECT_GT(ExhaustUntouchedUnits(allocator, unit[0]), 0u);

  EXPECT_EQ(allocator.AllocUnits(0), unit[1]);
  EXPECT_EQ(allocator.AllocUnits(0), unit[3]);
  EXPECT_EQ(allocator.AllocUnits(1), unit[5]);
}

}  // namespace
}  // namespace vz
