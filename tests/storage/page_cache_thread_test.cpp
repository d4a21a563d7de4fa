// Two threads of one process working on two tables of one database, each through its own
// session: the page cache, the free-space maps and the file are shared underneath. Built
// as its own executable so that the ThreadSanitizer build (scripts/test-tsan.sh) needs
// nothing else.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "storage/database_fixture.h"
#include "storage/disk_page_manager.h"
#include "storage/fetched_page.h"
#include "support/temp_folder.h"

namespace vz {
namespace {

using namespace vz::test;

constexpr TVZPageType kRecord = TVZPageType::ptTableRecord;

// One "table": a session and the pages it owns. Every round rewrites the table's pages
// with the round's seed, adds a page and drops the one added the round before, commits,
// takes and drops a byte lock; then checks what it reads back.
void WorkOnTable(TVZDiskPageManager& manager, int32_t session, std::vector<int32_t> pages,
                 int rounds) {
  int32_t added = -1;
  for (int round = 1; round <= rounds; ++round) {
    const int seed = session * 1000 + round;
    for (const int32_t pageNo : pages) {
      TVZFetchedPage page(manager, session, pageNo, kRecord);
      EXPECT_TRUE(PageDataMatches(page.Get(), seed - 1) || round == 1) << pageNo;
      FillPageData(page.Get(), seed);
      page.MarkDirty();
    }
    if (added != -1) manager.RemovePage(session, added);
    {
      TVZFetchedPage page(manager, manager.AddPage(session, kRecord));
      FillPageData(page.Get(), seed);
      added = page->GetPageNo();
    }
    manager.ApplyChanges(session);
    // As the internal files lock their ranges: on the file itself, past the page lock.
    TVZDatabaseFile& file = manager.GetDatabaseFile();
    const int64_t slot = manager.GetOffsetToFirstPage() + pages[0] * int64_t{1024} + session;
    EXPECT_TRUE(file.LockByte(slot, 1));
    EXPECT_TRUE(file.UnlockByte(slot, 1));
    for (const int32_t pageNo : pages) {
      TVZFetchedPage page(manager, session, pageNo, kRecord);
      EXPECT_TRUE(PageDataMatches(page.Get(), seed)) << pageNo;
    }
    TVZFetchedPage page(manager, session, added, kRecord);
    EXPECT_TRUE(PageDataMatches(page.Get(), seed));
  }
}

TEST(PageCacheThreadTest, TwoThreadsOnTwoTablesOfOneDatabase) {
  TTempFolder folder;
  const std::string path = folder / "threads.db";
  const std::vector<int32_t> pages = CreateTestDatabase(path, 1024, 8);
  TVZDiskPageManager manager;
  OpenForTest(manager, path);
  manager.SetCacheCapacity(6);  // the threads evict each other's pages
  constexpr int kRounds = 60;
  std::thread first(WorkOnTable, std::ref(manager), 1,
                    std::vector<int32_t>(pages.begin(), pages.begin() + 4), kRounds);
  std::thread second(WorkOnTable, std::ref(manager), 2,
                     std::vector<int32_t>(pages.begin() + 4, pages.end()), kRounds);
  first.join();
  second.join();
  manager.CloseDatabase();

  TVZDiskPageManager reader;
  OpenForTest(reader, path);
  for (size_t i = 0; i < pages.size(); ++i) {
    TVZFetchedPage page(reader, 0, pages[i], kRecord);
    EXPECT_TRUE(PageDataMatches(page.Get(), (i < 4 ? 1000 : 2000) + kRounds)) << pages[i];
  }
  EXPECT_FALSE(reader.TakeDeferredError().has_value());
}

}  // namespace
}  // namespace vz
