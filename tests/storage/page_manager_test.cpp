#include "storage/page_manager.h"

#include <gtest/gtest.h>

#include "storage/database_fixture.h"
#include "storage/disk_page_manager.h"
#include "storage/fetched_page.h"
#include "storage/memory_manager.h"
#include "storage/page_copy.h"
#include "support/temp_folder.h"

namespace vz {
namespace {

using namespace vz::test;

constexpr TVZPageType kRecord = TVZPageType::ptTableRecord;
constexpr TVZPageType kIndex = TVZPageType::ptTableIndex;
constexpr TVZPageType kAnyType = TVZPageType::ptAny;

// A database with a few committed record pages, opened in one page manager.
class PageCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FPages = CreateTestDatabase(FPath, 1024, 8);
    OpenForTest(FManager, FPath);
  }

  // What another process would read from the file right now.
  bool CommittedDataMatches(int32_t pageNo, int seed) {
    TVZDiskPageManager reader;
    bool readOnly = true, repairNeeded = false, multiUser = true;
    reader.OpenDatabase(FPath, {}, readOnly, repairNeeded, false, multiUser);
    TVZPage& page = reader.GetPage(0, pageNo, kRecord);
    const bool matches = PageDataMatches(page, seed);
    reader.PutPage(page);
    return matches;
  }

  void Change(int32_t session, int32_t pageNo, int seed) {
    TVZPage& page = FManager.GetPage(session, pageNo, kRecord);
    FillPageData(page, seed);
    page.SetIsDirty(true);
    FManager.PutPage(page);
  }

  bool SeesData(int32_t session, int32_t pageNo, int seed) {
    TVZPage& page = FManager.GetPage(session, pageNo, kRecord);
    const bool matches = PageDataMatches(page, seed);
    FManager.PutPage(page);
    return matches;
  }

  TTempFolder FFolder;
  std::string FPath = FFolder / "cache.db";
  std::vector<int32_t> FPages;
  TVZDiskPageManager FManager;
};

TEST_F(PageCacheTest, UseCountsAndOwnershipBetweenSessions) {
  TVZPage& first = FManager.GetPage(1, FPages[0], kRecord);
  TVZPage& again = FManager.GetPage(1, FPages[0], kAnyType);
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(first.GetUseCount(), 2);
  EXPECT_TRUE(first.GetReloaded());
  EXPECT_EQ(ErrorMessageOf([&] { FManager.GetPage(2, FPages[0], kRecord); }),
            "Page is used by other session - Native error: 20090");
  FManager.PutPage(first);
  FManager.PutPage(again);
  EXPECT_EQ(first.GetUseCount(), 0);
  EXPECT_FALSE(first.GetReloaded());
  TVZPage& other = FManager.GetPage(2, FPages[0], kRecord);
  EXPECT_EQ(&other, &first);
  FManager.PutPage(other);
  EXPECT_EQ(ErrorCodeOf([&] { FManager.GetPage(-1, FPages[0], kRecord); }), 20186);
}

TEST_F(PageCacheTest, WrongTypeIsRefusedAndNotCached) {
  EXPECT_EQ(ErrorMessageOf([&] { FManager.GetPage(0, FPages[1], kIndex); }),
            "Invalid page type. Possible data corruption. Expecting type 12, but found 10 - Native "
            "error: 20153");
  EXPECT_EQ(FManager.GetSharedPages().Find(FPages[1]), nullptr);
  EXPECT_EQ(ErrorMessageOf([&] { FManager.GetPage(0, 0, kAnyType); }),
            "Cannot delete PFS or EAM page. PageNo=0 - Native error: 30434");
  EXPECT_EQ(ErrorCodeOf([&] { FManager.RemovePage(0, 1); }), 30434);
}

TEST_F(PageCacheTest, PrivateCopiesStayPrivateUntilCommit) {
  Change(1, FPages[2], 50);
  EXPECT_TRUE(SeesData(1, FPages[2], 50));
  EXPECT_TRUE(SeesData(2, FPages[2], 0));  // read again from disk, not session 1's copy
  EXPECT_TRUE(CommittedDataMatches(FPages[2], 0));
  // Session 2 changes a page of its own; session 1's commit leaves it out.
  Change(2, FPages[3], 60);
  FManager.ApplyChanges(1);
  EXPECT_TRUE(CommittedDataMatches(FPages[2], 50));
  EXPECT_TRUE(CommittedDataMatches(FPages[3], 0));
  EXPECT_TRUE(SeesData(2, FPages[2], 50));
  EXPECT_TRUE(SeesData(3, FPages[3], 0));
  FManager.ApplyChanges(2);
  EXPECT_TRUE(CommittedDataMatches(FPages[3], 60));
  EXPECT_TRUE(SeesData(3, FPages[3], 60));
}

TEST_F(PageCacheTest, PageCopiesServeTheirSessionUntilAnyPageMayHaveChanged) {
  TVZPageCopy copy(FManager);
  const auto take = [&](int32_t session, int32_t pageNo) {
    TVZFetchedPage page(FManager, session, pageNo, kRecord);
    return copy.Take(page.Get(), session);
  };
  TVZPage* taken = take(1, FPages[0]);
  ASSERT_NE(taken, nullptr);
  EXPECT_TRUE(PageDataMatches(*taken, 0));
  EXPECT_EQ(copy.Find(1, FPages[0]), taken);
  EXPECT_EQ(copy.Find(2, FPages[0]), nullptr);  // session 2 may hold a changed version
  EXPECT_EQ(copy.Find(1, FPages[1]), nullptr);

  // Any page marked dirty, by any session, may be the copied one next time.
  Change(2, FPages[1], 7);
  EXPECT_EQ(copy.Find(1, FPages[0]), nullptr);
  ASSERT_NE(take(1, FPages[0]), nullptr);
  FManager.CancelChanges(2);
  EXPECT_EQ(copy.Find(1, FPages[0]), nullptr);

  // A page the session changed is not copied; its commit outdates the copies before it.
  ASSERT_NE(take(1, FPages[2]), nullptr);
  Change(1, FPages[0], 9);
  EXPECT_EQ(take(1, FPages[0]), nullptr);
  ASSERT_NE(take(2, FPages[0]), nullptr);  // session 2 still reads the stored page
  EXPECT_TRUE(PageDataMatches(*copy.Find(2, FPages[0]), 0));
  FManager.ApplyChanges(1);
  EXPECT_EQ(copy.Find(2, FPages[0]), nullptr);
  taken = take(2, FPages[0]);
  ASSERT_NE(taken, nullptr);
  EXPECT_TRUE(PageDataMatches(*taken, 9));

  // In multi-user mode another process may change the file under the cache.
  FManager.SetMultiUser(true);
  EXPECT_EQ(take(1, FPages[3]), nullptr);
  FManager.SetMultiUser(false);

  // Past the memory limit there is no copy, and no error: the reader uses the page itself.
  TVZPageCopy unmade(FManager);
  TVZMemoryManager& memory = VZMemoryManager();
  const int64_t limit = memory.GetMaxMemorySize();
  memory.SetMaxMemorySize(memory.TotalMemAllocated() + 1);
  {
    TVZFetchedPage page(FManager, 1, FPages[3], kRecord);
    EXPECT_EQ(unmade.Take(page.Get(), 1), nullptr);
  }
  memory.SetMaxMemorySize(limit);
}

TEST_F(PageCacheTest, CommitWithAPageStillInUseWritesNothing) {
  Change(1, FPages[0], 9);
  TVZPage& held = FManager.GetPage(1, FPages[1], kRecord);
  const std::string before = ReadWholeFile(FPath);
  EXPECT_EQ(ErrorCodeOf([&] { FManager.ApplyChanges(1); }), 20152);
  EXPECT_TRUE(ReadWholeFile(FPath) == before);
  FManager.PutPage(held);
  // A private copy still in use is refused the same way, before anything is written.
  TVZPage& copy = FManager.GetPage(1, FPages[0], kRecord);
  EXPECT_EQ(ErrorCodeOf([&] { FManager.ApplyChanges(1); }), 20086);
  EXPECT_EQ(ErrorCodeOf([&] { FManager.CancelChanges(1); }), 20088);
  EXPECT_TRUE(ReadWholeFile(FPath) == before);
  FManager.PutPage(copy);
  FManager.ApplyChanges(1);
  EXPECT_TRUE(CommittedDataMatches(FPages[0], 9));
}

TEST_F(PageCacheTest, ACachedPageHeldTwiceRefusesTheCommitUntilItsLastRelease) {
  Change(1, FPages[0], 9);
  TVZPage& held = FManager.GetPage(1, FPages[1], kRecord);
  FManager.GetPage(1, FPages[1], kRecord);
  FManager.PutPage(held);
  EXPECT_EQ(ErrorCodeOf([&] { FManager.ApplyChanges(1); }), 20152);
  FManager.PutPage(held);
  // Taken again after its last release, it holds the commit back again.
  TVZPage& again = FManager.GetPage(1, FPages[1], kRecord);
  EXPECT_EQ(ErrorCodeOf([&] { FManager.ApplyChanges(1); }), 20152);
  FManager.PutPage(again);
  FManager.ApplyChanges(1);
  EXPECT_TRUE(CommittedDataMatches(FPages[0], 9));
}

TEST_F(PageCacheTest, RollbackDropsCopiesAndReturnsAddedPages) {
  Change(1, FPages[4], 77);
  std::vector<int32_t> added;
  for (int i = 0; i < 3; ++i) {
    TVZPage& page = FManager.AddPage(1, kRecord);
    EXPECT_TRUE(page.GetIsDirty());
    EXPECT_EQ(page.GetUseCount(), 1);
    EXPECT_TRUE(FManager.GetFreeSpaceManager().GetPageUsageFromPFS(page.GetPageNo()));
    added.push_back(page.GetPageNo());
    FManager.PutPage(page);
  }
  EXPECT_EQ(ErrorCodeOf([&] { FManager.ReleasePages(); }), 20097);
  FManager.CancelChanges(1);
  for (const int32_t pageNo : added)
    EXPECT_FALSE(FManager.GetFreeSpaceManager().GetPageUsageFromPFS(pageNo));
  EXPECT_TRUE(SeesData(1, FPages[4], 0));
  EXPECT_EQ(FManager.GetDBHeader().LastUsedPageNo, FPages.back());
  // The numbers are handed out again.
  TVZPage& reused = FManager.AddPage(1, kRecord);
  EXPECT_EQ(reused.GetPageNo(), added[0]);
  FManager.PutPage(reused);
  FManager.ApplyChanges(1);
  FManager.ReleasePages();
}

TEST_F(PageCacheTest, RemovedPageIsReleasedAtCommit) {
  FManager.RemovePage(1, FPages[7]);
  EXPECT_TRUE(FManager.GetFreeSpaceManager().GetPageUsageFromPFS(FPages[7]));
  FManager.ApplyChanges(1);
  EXPECT_FALSE(FManager.GetFreeSpaceManager().GetPageUsageFromPFS(FPages[7]));
  EXPECT_EQ(FManager.InternalReadPageState(FPages[7]), kReleasedPageState);
  EXPECT_EQ(FManager.GetDBHeader().LastUsedPageNo, FPages[6]);
}

TEST_F(PageCacheTest, PageHeldByAnotherSessionIsNotReleasedUnderIt) {
  TVZPage& held = FManager.GetPage(2, FPages[5], kRecord);
  FManager.RemovePage(1, FPages[5]);
  EXPECT_EQ(ErrorCodeOf([&] { FManager.ApplyChanges(1); }), 20090);
  EXPECT_TRUE(PageDataMatches(held, 0));
  FManager.PutPage(held);
  FManager.ApplyChanges(1);
  EXPECT_FALSE(FManager.GetFreeSpaceManager().GetPageUsageFromPFS(FPages[5]));
}

TEST_F(PageCacheTest, EvictionDropsLeastRecentlyUsedUnusedPages) {
  FManager.SetCacheCapacity(3);
  TVZPage& pinned = FManager.GetPage(0, FPages[0], kRecord);
  for (int i = 1; i <= 5; ++i) EXPECT_TRUE(SeesData(0, FPages[i], 0));
  const TVZSortedPageList& shared = FManager.GetSharedPages();
  EXPECT_EQ(shared.ItemCount(), 3);
  EXPECT_NE(shared.Find(FPages[0]), nullptr);  // in use: never evicted
  EXPECT_NE(shared.Find(FPages[4]), nullptr);
  EXPECT_NE(shared.Find(FPages[5]), nullptr);
  // Touching page 4 makes page 5 the least recently used one.
  EXPECT_TRUE(SeesData(0, FPages[4], 0));
  EXPECT_TRUE(SeesData(0, FPages[6], 0));
  EXPECT_EQ(shared.Find(FPages[5]), nullptr);
  EXPECT_NE(shared.Find(FPages[4]), nullptr);
  FManager.PutPage(pinned);
}

// Pages whose numbers share the low bits stand in one slot of the recent-lookup table: each
// is found as itself, and a page taken out is not found again through a stale slot.
TEST_F(PageCacheTest, SortedPageListLookupsSurviveSharedSlotsAndRemoval) {
  TVZSortedPageList list;
  const auto add = [&](int32_t pageNo) {
    auto page = std::make_unique<TVZPage>(FManager);
    page->SetPageNo(pageNo);
    return &list.Insert(std::move(page));
  };
  TVZPage* low = add(3);
  TVZPage* high = add(3 + 64);
  TVZPage* negative = add(-61);
  EXPECT_EQ(list.Find(3), low);
  EXPECT_EQ(list.Find(67), high);
  EXPECT_EQ(list.Find(3), low);
  EXPECT_EQ(list.Find(-61), negative);
  EXPECT_EQ(list.Find(131), nullptr);
  list.Delete(3);
  EXPECT_EQ(list.Find(3), nullptr);
  EXPECT_EQ(list.Find(67), high);
  std::unique_ptr<TVZPage> extracted = list.Extract(67);
  EXPECT_EQ(extracted.get(), high);
  EXPECT_EQ(list.Find(67), nullptr);
  // A page taken out is no longer the list's to reorder; one still listed becomes the newest.
  EXPECT_EQ(ErrorCodeOf([&] { list.UpdateLRU(*extracted); }), 20167);
  list.UpdateLRU(*negative);
  EXPECT_EQ(list.FirstByLRU(), negative);
  TVZPage* again = add(3);
  EXPECT_EQ(list.FirstByLRU(), negative);
  EXPECT_EQ(list.NextByLRU(), again);
  EXPECT_EQ(list.Find(3), again);
  list.Clear();
  EXPECT_EQ(list.Find(3), nullptr);
  EXPECT_EQ(list.Find(-61), nullptr);
  EXPECT_EQ(list.ItemCount(), 0);
}

TEST_F(PageCacheTest, WrittenStateCyclesAndSkipsTheReleasedMark) {
  TVZPage& page = FManager.GetPage(0, FPages[1], kRecord);
  page.SetState(0x7FFFFFFB);
  page.SetIsDirty(true);
  FManager.PutPage(page);
  FManager.ApplyChanges(0);
  EXPECT_EQ(FManager.InternalReadPageState(FPages[1]), 0x7FFFFFFC);
  Change(0, FPages[1], 3);
  FManager.ApplyChanges(0);
  EXPECT_EQ(FManager.InternalReadPageState(FPages[1]), 0);
  // A damaged state just below the released mark never turns into the mark.
  TVZPage& damaged = FManager.GetPage(0, FPages[1], kRecord);
  damaged.SetState(0x7FFFFFFE);
  damaged.SetIsDirty(true);
  FManager.PutPage(damaged);
  FManager.ApplyChanges(0);
  EXPECT_EQ(FManager.InternalReadPageState(FPages[1]), 0);
}

TEST_F(PageCacheTest, EnlargedBufferKeepsItsContent) {
  TVZPage& page = FManager.GetPage(0, FPages[2], kRecord);
  EXPECT_EQ(ErrorCodeOf([&] { page.EnlargePageBuffer(100); }), 20039);
  page.EnlargePageBuffer(4000);
  EXPECT_TRUE(PageDataMatches(page, 0));
  page.GetPageBuffer()[3999] = 1;
  FManager.PutPage(page);
}

TEST_F(PageCacheTest, CommitReplacesTheCopyAnotherSessionHeld) {
  Change(1, FPages[0], 11);
  TVZPage& held = FManager.GetPage(2, FPages[0], kRecord);  // the pre-commit version
  FManager.ApplyChanges(1);
  EXPECT_TRUE(PageDataMatches(held, 0));  // the holder keeps what it read
  FManager.PutPage(held);
  EXPECT_TRUE(SeesData(1, FPages[0], 11));
  EXPECT_TRUE(SeesData(2, FPages[0], 11));
  // A change on top of it keeps the committed one.
  TVZPage& page = FManager.GetPage(1, FPages[0], kRecord);
  page.PageData()[0] = 0xEE;
  page.SetIsDirty(true);
  FManager.PutPage(page);
  FManager.ApplyChanges(1);
  TVZDiskPageManager reader;
  OpenForTest(reader, FPath);
  TVZPage& committed = reader.GetPage(0, FPages[0], kRecord);
  EXPECT_EQ(committed.PageData()[0], 0xEE);
  committed.PageData()[0] = static_cast<uint8_t>(FPages[0] * 7 + 11);
  EXPECT_TRUE(PageDataMatches(committed, 11));
  reader.PutPage(committed);
}

TEST_F(PageCacheTest, ChangesToAnOutdatedCopyAreRefused) {
  // Session 2 changes the copy it held across session 1's commit.
  Change(1, FPages[1], 21);
  TVZPage& held = FManager.GetPage(2, FPages[1], kRecord);
  FManager.ApplyChanges(1);
  FillPageData(held, 22);
  held.SetIsDirty(true);
  FManager.PutPage(held);
  // Session 3 changed its own private copy before session 1 committed.
  Change(3, FPages[2], 31);
  Change(1, FPages[2], 32);
  FManager.ApplyChanges(1);
  for (const int32_t session : {2, 3}) {
    EXPECT_EQ(ErrorCodeOf([&] { FManager.ApplyChanges(session); }), 30473) << session;
    FManager.CancelChanges(session);
  }
  EXPECT_TRUE(CommittedDataMatches(FPages[1], 21));
  EXPECT_TRUE(CommittedDataMatches(FPages[2], 32));
  EXPECT_TRUE(SeesData(2, FPages[2], 32));
}

TEST_F(PageCacheTest, PageChangedByAnotherSessionIsNotRemoved) {
  Change(2, FPages[5], 40);
  FManager.RemovePage(1, FPages[5]);
  EXPECT_EQ(ErrorMessageOf([&] { FManager.ApplyChanges(1); }),
            "Cannot remove page " + std::to_string(FPages[5]) +
                ": session 2 has changed it - Native error: 30471");
  EXPECT_TRUE(FManager.GetFreeSpaceManager().GetPageUsageFromPFS(FPages[5]));
  FManager.ApplyChanges(2);
  EXPECT_TRUE(CommittedDataMatches(FPages[5], 40));
  FManager.ApplyChanges(1);  // nobody else has it now
  EXPECT_FALSE(FManager.GetFreeSpaceManager().GetPageUsageFromPFS(FPages[5]));
}

TEST_F(PageCacheTest, GuardsReportOverrunsInsteadOfThrowingFromDestructors) {
  FManager.SetCacheCapacity(1);
  {
    TVZFetchedPage page(FManager, 1, FPages[0], kRecord);
    page->GetPageBuffer()[page->PageSize()] = 0x5A;  // one byte past the page
  }
  // Releasing it (eviction, then the close) frees the buffer and finds the overrun.
  EXPECT_TRUE(SeesData(1, FPages[1], 0));
  EXPECT_TRUE(SeesData(1, FPages[2], 0));
  FManager.CloseDatabase();
  const std::optional<EVZException> error = FManager.TakeDeferredError();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->NativeError(), 30137);
  EXPECT_FALSE(FManager.TakeDeferredError().has_value());
}

TEST_F(PageCacheTest, DeferredErrorIsRaisedByTheNextCommit) {
  FManager.RecordDeferredError(EVZException(20167, "Page not found"));
  FManager.RecordDeferredError(EVZException(30137, "Memory overrun detected"));  // first stays
  Change(1, FPages[3], 5);
  EXPECT_EQ(ErrorCodeOf([&] { FManager.ApplyChanges(1); }), 20167);
  FManager.ApplyChanges(1);
  EXPECT_TRUE(CommittedDataMatches(FPages[3], 5));
}

// Two page managers on one file stand for two processes in multi-user mode.
TEST(MultiUserCacheTest, StaleCachedPagesAreReadAgainUnlessTheTableStateVouchesForThem) {
  TTempFolder folder;
  const std::string path = folder / "mu.db";
  const std::vector<int32_t> pages = CreateTestDatabase(path, 1024, 2);
  TVZDiskPageManager a, b;
  for (TVZDiskPageManager* manager : {&a, &b}) {
    bool readOnly = false, repairNeeded = false, multiUser = true;
    manager->OpenDatabase(path, {}, readOnly, repairNeeded, false, multiUser);
    EXPECT_TRUE(manager->GetMultiUser());
  }
  auto read = [&](TVZDiskPageManager& manager, int seed) {
    TVZPage& page = manager.GetPage(0, pages[0], kRecord);
    const bool matches = PageDataMatches(page, seed);
    manager.PutPage(page);
    return matches;
  };
  auto write = [&](int seed) {
    TVZPage& page = b.GetPage(0, pages[0], kRecord);
    FillPageData(page, seed);
    page.SetIsDirty(true);
    b.PutPage(page);
    b.ApplyChanges(0);
  };
  TVZDiskTablePagesCacheManager& tables = a.GetTablePagesCacheManager();
  tables.BeginWorkWithTable(0, 42);
  tables.TableIsSLocked(0, 42);
  tables.SetIsMostUpdatedLoaded(0, 42, 5);
  EXPECT_TRUE(read(a, 0));  // cached with table state 5

  write(1);
  EXPECT_TRUE(read(a, 0));  // the table state still says 5: the cached copy is trusted

  tables.TableIsSUnlocked(0, 42);  // all locks gone: the state is forgotten
  EXPECT_TRUE(read(a, 1));         // so the page is checked against the disk and read again

  tables.TableIsSLocked(0, 42);
  tables.SetIsMostUpdatedLoaded(0, 42, 6);
  tables.SetIsMostUpdatedLoaded(0, 42, 7);  // the first value stays until forgotten
  int32_t table = 0;
  int32_t state = 0;
  ASSERT_TRUE(tables.GetWorkTableState(0, table, state));
  EXPECT_EQ(table, 42);
  EXPECT_EQ(state, 6);
  tables.EndWorkWithTable(0);
  EXPECT_FALSE(tables.GetWorkTableState(0, table, state));

  // Another table at the state the page was cached under: the page may have been freed by
  // the first table and reused by this one, so it is checked against the disk.
  tables.BeginWorkWithTable(0, 42);
  EXPECT_TRUE(read(a, 1));  // cached with table 42's state 6
  tables.EndWorkWithTable(0);
  write(2);
  tables.BeginWorkWithTable(0, 43);
  tables.TableIsSLocked(0, 43);
  tables.SetIsMostUpdatedLoaded(0, 43, 6);
  EXPECT_TRUE(read(a, 2));
}

}  // namespace
}  // namespace vz
