/*
 * Tests a set of held byte ranges and a database file's byte locks. Add and Remove work on
 * half-open ranges [offset, offset + count), Remove can split a range in two, and Overlaps answers
 * for a queried range. A database file must refuse to lock bytes its own handle already holds.
 */
#include "storage/held_byte_ranges.h"

#include <gtest/gtest.h>

#include "storage/database_file.h"
#include "support/temp_folder.h"

namespace vz {
namespace {

TEST(HeldByteRanges, OverlapsAfterAddsAndCuts) {
  THeldByteRanges ranges;
  ranges.Add(10, 10);  // [10, 20)
  ranges.Add(30, 5);   // [30, 35)
  struct TCase {
    int64_t Offset, Count;
    bool Overlaps;
  };
  // Ranges that touch at an edge, such as [0, 10) against [10, 20), do not overlap, and a zero
  // count never overlaps, even inside a held range.
  for (const TCase c :
       {TCase{0, 10, false}, TCase{0, 11, true}, TCase{19, 1, true}, TCase{20, 10, false},
        TCase{25, 100, true}, TCase{35, 1, false}, TCase{15, 0, false}}) {
    EXPECT_EQ(ranges.Overlaps(c.Offset, c.Count), c.Overlaps) << c.Offset << "+" << c.Count;
  }
  ranges.Remove(12, 4);  // leaves [10, 12) and [16, 20)
  EXPECT_FALSE(ranges.Overlaps(12, 4));
  EXPECT_TRUE(ranges.Overlaps(11, 1));
  EXPECT_TRUE(ranges.Overlaps(16, 1));
  // A cut wider than everything held leaves the set empty.
  ranges.Remove(0, 100);
  EXPECT_TRUE(ranges.Empty());
}

// A handle refuses to lock again what it holds, as another handle would be refused.
TEST(HeldByteRanges, ADatabaseFileRefusesToLockItsOwnBytesTwice) {
  test::TTempFolder folder;
  TVZDatabaseFile file;
  file.CreateAndOpenFile(folder / "f.db");
  ASSERT_TRUE(file.LockByte(100, 4));
  // Byte 102 lies inside the held [100, 104), so a second lock on the same handle fails.
  EXPECT_FALSE(file.LockByte(102, 1));
  EXPECT_TRUE(file.IsByteLocked(103));
  EXPECT_FALSE(file.IsByteLocked(104));
  // Unlocking the whole held range frees byte 102 for a new lock.
  EXPECT_TRUE(file.UnlockByte(100, 4));
  EXPECT_TRUE(file.LockByte(102, 1));
  file.CloseFile();
}

}  // namespace
}  // namespace vz
