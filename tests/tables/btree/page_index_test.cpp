#include "tables/btree/page_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "support/engine_error.h"
#include "tables/btree/btree_fixture.h"

namespace vz::test {
namespace {

constexpr int32_t kSession = TBTreeDatabase::kSession;

TEST(RecordPageIndex, CountsRecordsPerPageAndWalksPagesInOrder) {
  TBTreeDatabase database(1024);
  TVZBTreeRecordPageIndex index(database.Manager());
  index.CreateIndex(kSession);
  std::map<int32_t, int32_t> model;
  std::mt19937 random(7);
  for (int i = 0; i < 3000; ++i) {
    const int32_t pageNo = static_cast<int32_t>(random() % 120) * 3 + 1;
    if (model[pageNo] == 40) continue;
    index.AddRecord(kSession, pageNo, 1, 40);
    ++model[pageNo];
  }
  int64_t total = 0;
  for (const auto& [pageNo, count] : model) total += count;
  EXPECT_EQ(index.GetRecordCount(kSession), total);
  EXPECT_NO_THROW(index.Validate(kSession, total));
  EXPECT_EQ(ErrorCodeOf([&] { index.Validate(kSession, total + 1); }), 20292);

  // Pages in order both ways, record numbers in storage order.
  std::vector<int32_t> forward;
  for (int32_t page = index.GetFirstRecordPage(kSession); page != -1;
       page = index.GetNextRecordPage(kSession, page)) {
    forward.push_back(page);
  }
  std::vector<int32_t> expected;
  for (const auto& [pageNo, count] : model) expected.push_back(pageNo);
  EXPECT_EQ(forward, expected);
  std::vector<int32_t> backward;
  for (int32_t page = index.GetLastRecordPage(kSession); page != -1;
       page = index.GetPriorRecordPage(kSession, page)) {
    backward.push_back(page);
  }
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, expected);

  const auto second = std::next(model.begin());
  EXPECT_EQ(index.GetRecNoByRecord(kSession, second->first, 0), model.begin()->second + 1);
  int32_t pageNo = 0;
  int32_t onPage = 0;
  index.GetRecordByRecNo(kSession, model.begin()->second + 1, pageNo, onPage);
  EXPECT_EQ(pageNo, second->first);
  EXPECT_EQ(onPage, 0);
  EXPECT_EQ(ErrorCodeOf([&] { index.GetRecordByRecNo(kSession, total + 1, pageNo, onPage); }),
            20113);

  // A full page is refused; emptying a page removes it.
  const int32_t full = std::find_if(model.begin(), model.end(), [](const auto& entry) {
                         return entry.second == 40;
                       })->first;
  EXPECT_EQ(ErrorCodeOf([&] { index.AddRecord(kSession, full, 1, 40); }), 20106);
  for (auto& [page, count] : model) {
    index.DeleteRecord(kSession, page, 0);
  }
  EXPECT_EQ(index.GetFirstRecordPage(kSession), -1);
  EXPECT_TRUE(index.Verify(kSession).empty());
}

TEST(RecordPageIndex, RoomSearchLooksAtTheLastLeafThenTheFirst) {
  TBTreeDatabase database;
  TVZBTreeRecordPageIndex index(database.Manager());
  index.CreateIndex(kSession);
  int32_t pageNo = 0;
  EXPECT_FALSE(index.FindPageForNewRecord(kSession, 10, pageNo));
  index.AddRecord(kSession, 100, 1, 10);
  for (int i = 0; i < 10; ++i) index.AddRecord(kSession, 200, 1, 10);
  ASSERT_TRUE(index.FindPageForNewRecord(kSession, 10, pageNo));
  EXPECT_EQ(pageNo, 100);
  index.DeleteRecord(kSession, 100, 10);
  EXPECT_FALSE(index.FindPageForNewRecord(kSession, 10, pageNo));
}

// Within the last leaf the page nearest its end wins; within the first leaf, the page
// nearest its start; a page with room in a middle leaf is never offered.
TEST(RecordPageIndex, RoomSearchTakesTheLastLeafsLastPageThenTheFirstLeafsFirst) {
  TBTreeDatabase database(1024);
  TVZBTreeRecordPageIndex index(database.Manager());
  index.CreateIndex(kSession);
  constexpr int32_t kFull = 3;
  constexpr int32_t kPages = 3000;  // several leaves of 1 KiB pages
  for (int32_t pageNo = 1; pageNo <= kPages; ++pageNo) {
    for (int i = 0; i < kFull; ++i) index.AddRecord(kSession, pageNo, 1, kFull);
  }
  int32_t found = 0;
  const auto roomAfterFreeing = [&](std::initializer_list<int32_t> pages) {
    for (const int32_t pageNo : pages) index.DeleteRecord(kSession, pageNo, 1);
    const bool hasRoom = index.FindPageForNewRecord(kSession, kFull, found);
    for (const int32_t pageNo : pages) index.DeleteRecord(kSession, pageNo, kFull);
    return hasRoom ? found : -1;
  };
  EXPECT_EQ(roomAfterFreeing({}), -1);
  EXPECT_EQ(roomAfterFreeing({kPages - 7, kPages - 3}), kPages - 3);
  EXPECT_EQ(roomAfterFreeing({kPages - 7, kPages}), kPages);
  EXPECT_EQ(roomAfterFreeing({5, 9, kPages - 2}), kPages - 2);
  EXPECT_EQ(roomAfterFreeing({9, 5}), 5);
  EXPECT_EQ(roomAfterFreeing({1, kPages / 2}), 1);
  EXPECT_EQ(roomAfterFreeing({kPages / 2}), -1);
}

// A count change right after a room search starts from where the search found the page;
// searches followed by changes to that page, to other pages, and removals must leave every
// count where a plain map puts it, across several leaves and both ends of the search.
TEST(RecordPageIndex, CountsChangedAfterARoomSearchLandOnTheirPages) {
  TBTreeDatabase database(1024);
  TVZBTreeRecordPageIndex index(database.Manager());
  index.CreateIndex(kSession);
  constexpr int32_t kFull = 6;
  std::map<int32_t, int32_t> model;
  std::mt19937 random(11);
  for (int i = 0; i < 6000; ++i) {
    const int32_t other = static_cast<int32_t>(random() % 400) * 2 + 1;
    int32_t found = 0;
    const bool hasRoom = index.FindPageForNewRecord(kSession, kFull, found);
    if (hasRoom) {
      ASSERT_TRUE(model.contains(found));
      ASSERT_LT(model[found], kFull);
    }
    switch (random() % 4) {
      case 0:  // another page changes first, then the found one
        if (model[other] < kFull) {
          index.AddRecord(kSession, other, 1, kFull);
          ++model[other];
        }
        [[fallthrough]];
      case 1:
        if (hasRoom && model[found] < kFull) {
          index.AddRecord(kSession, found, 1, kFull);
          ++model[found];
        }
        break;
      case 2:  // the found page emptied
        if (hasRoom) {
          index.DeleteRecord(kSession, found, 0);
          model.erase(found);
        }
        break;
      default:
        if (model[other] < kFull) {
          index.AddRecord(kSession, other, 1, kFull);
          ++model[other];
        }
    }
    std::erase_if(model, [](const auto& entry) { return entry.second == 0; });
  }
  std::map<int32_t, int32_t> stored;
  index.ForEachEntry(kSession, [&stored](int32_t pageNo, int32_t count) {
    stored[pageNo] = count;
    return true;
  });
  EXPECT_EQ(stored, model);
  EXPECT_TRUE(index.Verify(kSession).empty());
}

// A room search whose store is then given up, its changes cancelled, leaves a hint to a
// leaf that exists no more; the next count change still finds (or lists) its page.
TEST(RecordPageIndex, CountChangeAfterCancelledChangesIgnoresTheRoomSearchsLeaf) {
  TBTreeDatabase database(1024);
  TVZBTreeRecordPageIndex index(database.Manager());
  index.CreateIndex(kSession);
  constexpr int32_t kFull = 4;
  for (int32_t pageNo = 1; pageNo <= 300; ++pageNo) index.AddRecord(kSession, pageNo, kFull, kFull);
  database.Commit();
  ASSERT_TRUE(index.Verify(kSession).empty());
  // New pages at the end fill new last leaves, seen only by this session's changes.
  for (int32_t pageNo = 301; pageNo <= 600; ++pageNo) index.AddRecord(kSession, pageNo, 1, kFull);
  int32_t found = 0;
  ASSERT_TRUE(index.FindPageForNewRecord(kSession, kFull, found));
  EXPECT_GT(found, 300);
  database.Manager().CancelChanges(kSession);
  index.AddRecord(kSession, found, 1, kFull);
  EXPECT_EQ(index.GetCounter(kSession, found), 1);
  EXPECT_EQ(index.GetRecordCount(kSession), 300 * kFull + 1);
  EXPECT_TRUE(index.Verify(kSession).empty());
}

TEST(BlobPageIndex, TracksUsedBytesAndFindsRoom) {
  TBTreeDatabase database;
  TVZBTreeBlobPageIndex index(database.Manager());
  index.CreateIndex(kSession);
  const int32_t dataSize = database.Manager().GetPageDataSize();
  index.AddBlob(kSession, 1000, 50);
  index.AddBlob(kSession, 2000, 50);
  EXPECT_EQ(index.GetBlobPageAllocatedSpace(kSession, 50), 3000);
  EXPECT_EQ(index.GetBlobPageAllocatedSpace(kSession, 51), -1);
  int32_t pageNo = 0;
  EXPECT_TRUE(index.FindPageForNewBlob(kSession, dataSize - 3000 - 3, pageNo));
  EXPECT_EQ(pageNo, 50);
  EXPECT_FALSE(index.FindPageForNewBlob(kSession, dataSize - 3000 - 2, pageNo));
  index.DeleteBlob(kSession, 1000, 50);
  EXPECT_EQ(ErrorCodeOf([&] { index.DeleteBlob(kSession, 2001, 50); }), 20078);
  EXPECT_EQ(ErrorCodeOf([&] { index.DeleteBlob(kSession, 10, 51); }), 20078);
  int32_t used = 0;
  ASSERT_TRUE(index.FindPageForNewBlob(kSession, 10, pageNo, used));
  EXPECT_EQ(used, 2000);
  // A count past its 2 bytes is refused and leaves the entry as it was.
  EXPECT_EQ(ErrorCodeOf([&] { index.AddBlob(kSession, 65536 - 2000, 50); }), 20106);
  EXPECT_EQ(index.GetBlobPageAllocatedSpace(kSession, 50), 2000);
  index.AddBlob(kSession, 65535 - 2000, 50);
  EXPECT_EQ(index.GetBlobPageAllocatedSpace(kSession, 50), 65535);
  index.DeleteBlob(kSession, 65535 - 2000, 50);
  index.DeleteBlob(kSession, 2000, 50);
  EXPECT_EQ(index.GetBlobPageAllocatedSpace(kSession, 50), -1);
}

}  // namespace
}  // namespace vz::test
