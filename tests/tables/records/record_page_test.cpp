/*
 * Checks how many fixed-size records fit on a page, and how TVZSmallRecordPage keeps them. The
 * page data starts with a bitmap of one bit per slot, and the tests write into its bytes directly.
 * They check that adding takes the lowest free slot, that deleting frees it, and that navigation
 * and ordinal lookups skip free slots. Padding bits past the last slot are checked separately, and
 * so is a geometry that does not fit.
 */
#include "tables/records/record_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "storage/fetched_page.h"
#include "support/engine_error.h"
#include "tables/records/records_fixture.h"

namespace vz {
namespace {

using test::ErrorCodeOf;

TEST(RecordSlotsPerPage, Boundaries) {
  struct Case {
    int32_t pageDataSize, diskRecordSize, expected;
  };
  const Case cases[] = {
      {4056, 24, 168},  // 4055 / 24.125
      {4056, 1, 3604},  // 4055 / 1.125
      {472, 470, 1},    // the largest record that fits a 512-byte page
      {472, 471, 0},    //
      {472, 52, 9},     // 471 / 52.125 = 9.03
      {472, 51, 9},     //
      {472, 46, 10},    // 471 / 46.125 = 10.2
  };
  for (const Case& c : cases) {
    // A record too large for even one slot must throw, not return zero slots.
    if (c.expected == 0) {
      EXPECT_EQ(ErrorCodeOf([&] { RecordSlotsPerPage(c.pageDataSize, c.diskRecordSize); }), 20174);
    } else {
      const int32_t slots = RecordSlotsPerPage(c.pageDataSize, c.diskRecordSize);
      EXPECT_EQ(slots, c.expected) << c.diskRecordSize;
      // Whatever the count, the bitmap bytes rounded up plus the records must stay within the page
      // data. For example, 9 slots of 52 bytes need 2 + 468 = 470 of 472 bytes.
      EXPECT_LE((slots + 7) / 8 + slots * c.diskRecordSize, c.pageDataSize);
    }
  }
}

// This is a fresh database with 512-byte pages and one session, and the fixture's destructor
// cancels the page changes.
class RecordPageTest : public test::TRecordsDatabase {};

TEST_F(RecordPageTest, SlotsFillLowestFirstAndNavigateBothWays) {
  TVZFetchedPage page(PageManager(), PageManager().AddPage(0, TVZPageType::ptTableRecord));
  const int32_t slots = RecordSlotsPerPage(page->PageDataSize(), 50);
  TVZSmallRecordPage view(page.Get(), slots, 50);
  std::vector<uint8_t> record(50);
  TVZPageItemID id;
  EXPECT_EQ(ErrorCodeOf([&] { view.GetFirstRecordID(); }), 20143);
  EXPECT_EQ(ErrorCodeOf([&] { view.GetLastRecordID(); }), 20144);
  // Slots are handed out 0, 1, 2 … in order. Byte 0 tags each record with its slot so that its
  // contents can be checked later.
  for (int32_t i = 0; i < slots; ++i) {
    record[0] = static_cast<uint8_t>(i);
    view.AddRecord(record, id);
    EXPECT_EQ(id.PageItemNo, i);
  }
  EXPECT_EQ(ErrorCodeOf([&] { view.AddRecord(record, id); }), 20141);
  EXPECT_TRUE(view.DeleteRecord({id.PageNo, 3}));
  EXPECT_FALSE(view.DeleteRecord({id.PageNo, 3}));
  EXPECT_FALSE(view.UpdateRecord(record, {id.PageNo, 3}));
  // A freed slot and the index one past the last slot both read as empty rather than throwing.
  EXPECT_TRUE(view.RecordBytes({id.PageNo, 3}).empty());
  EXPECT_TRUE(view.RecordBytes({id.PageNo, static_cast<uint16_t>(slots)}).empty());
  EXPECT_EQ(view.GetRecordCount(), slots - 1);

  TVZPageItemID walk{id.PageNo, 2};
  // From slot 2, next skips the freed slot 3 and lands on 4. Prior from 4 goes back to 2.
  ASSERT_TRUE(view.GetNextRecordID(walk));
  EXPECT_EQ(walk.PageItemNo, 4);
  ASSERT_TRUE(view.GetPriorRecordID(walk));
  EXPECT_EQ(walk.PageItemNo, 2);
  // The record number counts used slots only, so slot 4 is record 3 while slot 3 is free.
  // GetRecordID is the inverse.
  EXPECT_EQ(view.GetRecNoOnPage({id.PageNo, 4}), 3);
  EXPECT_EQ(view.GetRecordID(3).PageItemNo, 4);
  // Only slots - 1 records remain, numbered 0 to slots - 2.
  EXPECT_EQ(ErrorCodeOf([&] { view.GetRecordID(slots - 1); }), 20146);

  view.AddRecord(record, id);  // the freed slot is taken again
  EXPECT_EQ(id.PageItemNo, 3);
  walk = view.GetLastRecordID();
  EXPECT_FALSE(view.GetNextRecordID(walk));
  const std::span<const uint8_t> stored = view.RecordBytes({id.PageNo, 7});
  ASSERT_FALSE(stored.empty());
  // Slot 7 still holds the tag written by the fill loop.
  EXPECT_EQ(stored[0], 7);
}

// Slot counts that end inside a bitmap byte or on its edge, with free slots and used ones
// around byte boundaries: the lowest free slot is taken, padding bits past the last slot never
// count, and navigation crosses empty bytes.
TEST_F(RecordPageTest, BitmapSearchesAtByteBoundaries) {
  TVZFetchedPage page(PageManager(), PageManager().AddPage(0, TVZPageType::ptTableRecord));
  std::vector<uint8_t> record(8);
  for (const int32_t slots : {1, 7, 8, 9, 13, 16, 17, 40}) {
    SCOPED_TRACE(slots);
    // The same page is reused for every slot count, so the bitmap is cleared. Otherwise bits from
    // the previous run would count.
    std::memset(page->PageData(), 0, page->PageDataSize());
    TVZSmallRecordPage view(page.Get(), slots, 8);
    TVZPageItemID id;
    for (int32_t i = 0; i < slots; ++i) view.AddRecord(record, id);
    EXPECT_EQ(ErrorCodeOf([&] { view.AddRecord(record, id); }), 20141);
    // Padding bits set by damage in the last byte neither give nor take a slot.
    page->PageData()[(slots - 1) / 8] |= static_cast<uint8_t>(0xFF << ((slots - 1) % 8));
    EXPECT_EQ(ErrorCodeOf([&] { view.AddRecord(record, id); }), 20141);
    EXPECT_EQ(view.GetLastRecordID().PageItemNo, slots - 1);

    // A set removes repeats, for example slots - 1 = 8 when there are 9 slots, because a second
    // delete of the same slot returns false.
    for (const int32_t freed : std::set<int32_t>{slots - 1, 0, 7, 8, 15, 16}) {
      if (freed >= slots) continue;
      ASSERT_TRUE(view.DeleteRecord({id.PageNo, static_cast<uint16_t>(freed)}));
    }
    for (const int32_t expected : {0, 7, 8, 15, 16, slots - 1}) {
      // Re-adds must come back in ascending order. A repeat such as slot 7 with 8 slots is already
      // refilled and is skipped.
      if (expected >= slots || view.IsSlotUsed(expected)) continue;
      view.AddRecord(record, id);
      EXPECT_EQ(id.PageItemNo, expected);
    }
    EXPECT_EQ(view.GetRecordCount(), slots);

    // Every slot but the first and the last freed: both walks cross the empty bytes.
    for (int32_t slot = 1; slot < slots - 1; ++slot)
      view.DeleteRecord({id.PageNo, static_cast<uint16_t>(slot)});
    TVZPageItemID walk = view.GetFirstRecordID();
    EXPECT_EQ(walk.PageItemNo, 0);
    // With one slot there is no next record, and the walk stays on slot 0, which is also slots -
    // 1.
    EXPECT_EQ(view.GetNextRecordID(walk), slots > 1);
    EXPECT_EQ(walk.PageItemNo, slots - 1);
    walk = view.GetLastRecordID();
    EXPECT_EQ(view.GetPriorRecordID(walk), slots > 1);
    EXPECT_EQ(walk.PageItemNo, 0);
    EXPECT_FALSE(view.GetPriorRecordID(walk));
  }
}

TEST_F(RecordPageTest, AGeometryThatDoesNotFitIsRefused) {
  TVZFetchedPage page(PageManager(), PageManager().AddPage(0, TVZPageType::ptTableRecord));
  // Ten records of 50 bytes take 500 bytes plus a 2-byte bitmap.
  EXPECT_EQ(ErrorCodeOf([&] { TVZSmallRecordPage(page.Get(), 10, 50); }), 20140);
  EXPECT_EQ(ErrorCodeOf([&] { TVZSmallRecordPage(page.Get(), 0, 50); }), 20140);
  // This matches the {472, 52, 9} case above.
  EXPECT_EQ(ErrorCodeOf([&] { TVZSmallRecordPage(page.Get(), 9, 52); }), 0);
}

}  // namespace
}  // namespace vz
