/*
 * Tests the free-space maps of a database file. PFS pages hold one used bit per page, and EAM
 * pages track extents; both sit at fixed periods among the data pages. A fixture creates a fresh
 * database through a disk page manager and takes pages one at a time from its free-space manager.
 * The tests check map geometry, which pages are kept for the maps, reuse and freeing, growing and
 * shrinking the file, and map page types read back from disk. They also cover writes failed
 * through a faulty opener and two managers sharing one file.
 */
#include "storage/free_space_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "storage/database_fixture.h"
#include "storage/disk_page_manager.h"
#include "storage/faulty_file.h"
#include "support/temp_folder.h"

namespace vz {
namespace {

using namespace vz::test;

constexpr TVZPageType kRecord = TVZPageType::ptTableRecord;

class FreeSpaceTest : public ::testing::Test {
 protected:
  // Each call makes fs.db in the fixture's folder; page size and extent page count set the map
  // periods checked below.
  void Create(uint16_t pageSize, uint16_t extentPageCount) {
    FManager.CreateAndOpenDatabase(FFolder / "fs.db", {}, pageSize, extentPageCount);
  }
  TVZDatabaseFreeSpaceManager& Map() { return FManager.GetFreeSpaceManager(); }
  // Asks for count pages one at a time and keeps the numbers in the order they were handed out,
  // which some tests compare against.
  std::vector<int32_t> Allocate(int count) {
    std::vector<int32_t> pages;
    for (int i = 0; i < count; ++i) pages.push_back(Map().GetPage(-1));
    return pages;
  }
  // Reads the 40-byte page header and decodes the 16-bit page type stored at byte 8; map pages
  // read 3 for PFS and 2 for EAM in these tests.
  uint16_t PageTypeOnDisk(int32_t pageNo) {
    uint8_t header[40];
    FManager.ReadPageRegion(header, pageNo, 0, 40);
    return DecodeFixed16(header + 8);
  }
  // The tests expect this to be 380 bytes ahead of the first page plus TotalPageCount whole pages.
  int64_t FileSize() { return FManager.GetDatabaseFile().GetSize(); }

  TTempFolder FFolder;
  TVZDiskPageManager FManager;
};

TEST_F(FreeSpaceTest, MapGeometryForFourKilobytePages) {
  Create(4096, 8);
  // With 4096-byte pages and a 40-byte header, 4056 data bytes give 4056 * 8 = 32448 bits, one per
  // page, so a PFS page comes every 32448 pages. An EAM page covers 16224 extents of 8 pages,
  // which is 129792 pages, or 4 * 32448.
  EXPECT_EQ(Map().GetPFSPagePagesAddressed(), 32448);
  EXPECT_EQ(Map().GetEAMPageExtentsAddressed(), 16224);
  EXPECT_EQ(Map().GetEAMPagePagesAddressed(), 129792);
  EXPECT_EQ(Map().EAMPageNo(0), 1);
  // Page 129792 is a multiple of both periods and is already a PFS page, so the second EAM page
  // moves one past it, to 129793.
  EXPECT_EQ(Map().EAMPageNo(1), 129793);
  // The list holds PFS pages at multiples of 32448, EAM pages 1 and 129793, and 259585, which is
  // one past 259584 = 2 * 129792.
  for (const int32_t pageNo : {0, 1, 32448, 64896, 97344, 129792, 129793, 259584, 259585}) {
    EXPECT_TRUE(Map().IsSystemPage(pageNo)) << pageNo;
    // Every reserved page is also refused by CheckPageNoForSystemPages with 30434, the same code
    // GetPage raises for page 0.
    EXPECT_EQ(ErrorCodeOf([&] { Map().CheckPageNoForSystemPages(pageNo); }), 30434);
  }
  // Neighbours of reserved pages stay ordinary: 32447 and 32449 around a PFS page, and 129794
  // after an EAM page.
  for (const int32_t pageNo : {2, 32447, 32449, 129794, 64897})
    EXPECT_FALSE(Map().IsSystemPage(pageNo)) << pageNo;
}

// The map pages for any extent size: multiples of P and of E, and one past a multiple of both.
// The check that refuses them agrees page by page, whichever pages it was asked about before.
TEST_F(FreeSpaceTest, SystemPagesForEvenAndOddExtentSizes) {
  for (const uint16_t extentPageCount : {uint16_t{8}, uint16_t{3}}) {
    SCOPED_TRACE(extentPageCount);
    TVZDiskPageManager manager;
    // Each extent size gets its own file in the shared folder, so the two runs do not touch each
    // other's database.
    manager.CreateAndOpenDatabase(FFolder / ("x" + std::to_string(extentPageCount) + ".db"), {},
                                  1024, extentPageCount);
    const TVZDatabaseFreeSpaceManager& map = manager.GetFreeSpaceManager();
    const int64_t p = map.GetPFSPagePagesAddressed();
    const int64_t e = map.GetEAMPagePagesAddressed();
    // Walks every page up to 4e + 2, past four EAM periods, and compares both calls with the
    // period formula page by page.
    for (int32_t pageNo = 0; pageNo < 4 * e + 3; ++pageNo) {
      const bool expected = pageNo % p == 0 || pageNo % e == 0 ||
                            (pageNo > 0 && (pageNo - 1) % p == 0 && (pageNo - 1) % e == 0);
      ASSERT_EQ(map.IsSystemPage(pageNo), expected) << pageNo;
      ASSERT_EQ(ErrorCodeOf([&] { map.CheckPageNoForSystemPages(pageNo); }), expected ? 30434 : 0)
          << pageNo;
    }
    // Walks downward in steps of 7 from the top, an order unlike the ascending pass, and the check
    // must still agree with IsSystemPage.
    for (int32_t pageNo = static_cast<int32_t>(4 * e + 2); pageNo >= 0; pageNo -= 7) {
      ASSERT_EQ(ErrorCodeOf([&] { map.CheckPageNoForSystemPages(pageNo); }),
                map.IsSystemPage(pageNo) ? 30434 : 0)
          << pageNo;
    }
  }
}

TEST_F(FreeSpaceTest, FirstAllocationOfANewDatabase) {
  Create(4096, 8);
  // A new database first grows by 6 pages; pages 0 and 1 are the maps, so page 2 is the first one
  // handed out.
  EXPECT_EQ(Map().AddPagesStep(), 6);
  EXPECT_EQ(Map().GetPage(-1), 2);
  EXPECT_EQ(FManager.GetDBHeader().TotalPageCount, 6);
  EXPECT_EQ(FManager.GetDBHeader().LastUsedPageNo, 2);
  // 380 bytes ahead of the first page plus 6 pages of 4096 bytes.
  EXPECT_EQ(FileSize(), 380 + 6 * 4096);
  uint8_t pfs[44];
  FManager.ReadPageRegion(pfs, 0, 0, 44);
  // Page 0 is typed 3 (PFS) and page 1 is typed 2 (EAM); map data starts at byte 40, right after
  // the header.
  EXPECT_EQ(DecodeFixed16(pfs + 8), 3);
  EXPECT_EQ(pfs[40], 0b111);  // pages 0, 1 and 2
  uint8_t eam[44];
  FManager.ReadPageRegion(eam, 1, 0, 44);
  EXPECT_EQ(DecodeFixed16(eam + 8), 2);
  EXPECT_EQ(eam[40], 1);  // extent 0 has room
  // The header on disk carries the counters.
  FManager.CloseDatabase();
  // A separate read-only manager opens the closed file, so the counters checked come from disk and
  // not from FManager's memory.
  TVZDiskPageManager reader;
  bool readOnly = true, repairNeeded = false, multiUser = true;
  reader.OpenDatabase(FFolder / "fs.db", {}, readOnly, repairNeeded, false, multiUser);
  EXPECT_EQ(reader.GetDBHeader().TotalPageCount, 6);
  EXPECT_EQ(reader.GetDBHeader().LastUsedPageNo, 2);
}

// Tiny pages (8 data bytes) put a PFS page every 64 pages and an EAM page every 128,
// so many map pages are crossed quickly.
TEST_F(FreeSpaceTest, AllocationSkipsMapPagesAndMarksFullExtents) {
  Create(48, 4);
  // (48 - 40) * 8 = 64 pages per PFS page, and 128 pages per EAM page with extents of 4 pages.
  ASSERT_EQ(Map().GetPFSPagePagesAddressed(), 64);
  ASSERT_EQ(Map().GetEAMPagePagesAddressed(), 128);
  // 700 allocations cross many PFS and EAM positions, so the skipping of map pages is exercised
  // again and again.
  const std::vector<int32_t> pages = Allocate(700);
  std::set<int32_t> distinct(pages.begin(), pages.end());
  EXPECT_EQ(distinct.size(), pages.size());
  for (const int32_t pageNo : pages) {
    ASSERT_FALSE(Map().IsSystemPage(pageNo)) << pageNo;
    ASSERT_TRUE(Map().GetPageUsageFromPFS(pageNo)) << pageNo;
  }
  const int32_t total = FManager.GetDBHeader().TotalPageCount;
  EXPECT_EQ(FileSize(), 380 + int64_t{total} * 48);
  // Every multiple of 64 below the total must be a PFS page on disk, and every EAMPageNo below it
  // an EAM page; both were written as the file grew.
  for (int32_t pfs = 0; pfs < total; pfs += 64) EXPECT_EQ(PageTypeOnDisk(pfs), 3) << pfs;
  for (int64_t index = 0; Map().EAMPageNo(index) < total; ++index) {
    EXPECT_EQ(PageTypeOnDisk(static_cast<int32_t>(Map().EAMPageNo(index))), 2) << index;
  }
  // Extents 1 .. 15 (pages 4 .. 63) are full: EAM page 0, data bytes 0..3.
  uint8_t eam[48];
  FManager.ReadPageRegion(eam, 1, 0, 48);
  EXPECT_EQ(eam[41], 0xFF);
  EXPECT_EQ(eam[42], 0xFF);
}

TEST_F(FreeSpaceTest, FreedPagesAreReusedAndDoubleFreeIsRefused) {
  Create(48, 4);
  const std::vector<int32_t> pages = Allocate(100);
  // Freeing clears the page's PFS bit at once; a second free of the same page throws 30427 with
  // the page number in the message.
  Map().FreePage(pages[10]);
  EXPECT_FALSE(Map().GetPageUsageFromPFS(pages[10]));
  EXPECT_EQ(ErrorMessageOf([&] { Map().FreePage(pages[10]); }),
            "Page: " + std::to_string(pages[10]) + " already free - Native error: 30427");
  // The freed page is the lowest free one, so the next allocation returns it instead of growing
  // the file.
  EXPECT_EQ(Map().GetPage(-1), pages[10]);
  // Page 1 << 20 lies far past the file's pages and is refused with 30430.
  EXPECT_EQ(ErrorCodeOf([&] { Map().FreePage(1 << 20); }), 30430);
}

// Free pages just before, on and after the edges of the 8-byte words the map is searched by
// come back lowest first, and then the file grows again.
TEST_F(FreeSpaceTest, FreedPagesAroundMapWordEdgesAreFoundLowestFirst) {
  Create(1024, 8);
  const std::vector<int32_t> pages = Allocate(2000);
  // With 1024-byte pages the next PFS page after page 0 is at (1024 - 40) * 8 = 7872, so the 2000
  // pages form the unbroken run 2 .. 2001.
  ASSERT_EQ(pages.front(), 2);
  ASSERT_EQ(pages.back(), 2001);
  // 63/64/65 and 127/128 straddle the edges of 64-bit words, 511/512 straddle an edge eight words
  // further on, and 1000 and 1999 lie inside words.
  const std::vector<int32_t> freed = {63, 64, 65, 127, 128, 511, 512, 1000, 1999};
  for (const int32_t pageNo : freed) Map().FreePage(pageNo);
  // The freed list is written in ascending order, which is the order allocation must return the
  // pages in.
  EXPECT_EQ(Allocate(static_cast<int>(freed.size())), freed);
  EXPECT_EQ(Map().GetPage(-1), 2002);
}

TEST_F(FreeSpaceTest, FreeingTheTopShrinksTheFileInWholeSteps) {
  Create(48, 4);
  const std::vector<int32_t> pages = Allocate(400);
  const int32_t totalBefore = FManager.GetDBHeader().TotalPageCount;
  std::vector<int32_t> sorted = pages;
  std::sort(sorted.begin(), sorted.end());
  // Frees the 150 highest pages from the top down, so the top of the used range moves down with
  // each one.
  for (size_t i = 0; i < 150; ++i) Map().FreePage(sorted[sorted.size() - 1 - i]);
  const TVZDBHeader& header = FManager.GetDBHeader();
  // LastUsedPageNo drops to the highest page still allocated, the 151st from the top.
  EXPECT_EQ(header.LastUsedPageNo, sorted[sorted.size() - 151]);
  EXPECT_LT(header.TotalPageCount, totalBefore);
  // The file is cut back in DelPagesStep units, so what stays beyond the last used page is less
  // than one step.
  EXPECT_LT(header.TotalPageCount - header.LastUsedPageNo - 1, Map().DelPagesStep());
  EXPECT_EQ(FileSize(), 380 + int64_t{header.TotalPageCount} * 48);
  // Growing again after the cut rewrites the map pages that were cut off.
  const std::vector<int32_t> again = Allocate(150);
  // Regrowth after the cut must not hand out map positions, which shows the cut-off map pages were
  // written again.
  for (const int32_t pageNo : again) ASSERT_FALSE(Map().IsSystemPage(pageNo));
  EXPECT_EQ(std::set<int32_t>(again.begin(), again.end()).size(), again.size());
  // TruncateDatabase removes the slack, leaving exactly pages 0 .. LastUsedPageNo.
  FManager.TruncateDatabase();
  EXPECT_EQ(FManager.GetDBHeader().TotalPageCount, FManager.GetDBHeader().LastUsedPageNo + 1);
}

TEST_F(FreeSpaceTest, DamagedMapPageTypeIsReported) {
  Create(4096, 8);
  Allocate(3);
  // The bytes {10, 0} read as type 10, the record page type named in the message below, at the
  // type field PageTypeOnDisk reads.
  const uint8_t wrongType[2] = {10, 0};
  FManager.WritePageRegion(wrongType, 1, 8, 2);  // EAM page 0 now claims to be a record page
  EXPECT_EQ(
      ErrorMessageOf([&] { Map().GetPage(-1); }),
      "Wrong page type. Found 'TableRecord Page', but expecting: 'EAM Page' - Native error: 30423");
}

// One write failing anywhere in a run of allocations (the growths included) costs that
// one allocation: counters, maps and file size stay consistent, and so do later ones.
TEST(FreeSpaceFailureTest, FailedWriteWhileAllocatingLeavesTheMapsUsable) {
  constexpr uint16_t kPageSize = 1024;
  // Each pass lets failingWrite writes through and then fails every write, so the failure lands at
  // a different step of allocation or growth each time.
  for (int failingWrite = 0; failingWrite < 40; ++failingWrite) {
    SCOPED_TRACE(failingWrite);
    TTempFolder folder;
    const std::string path = folder / "grow.db";
    test::TFaultyOpener opener;
    TVZDiskPageManager manager(opener);
    manager.CreateAndOpenDatabase(path, {}, kPageSize, 8);
    TVZDatabaseFreeSpaceManager& map = manager.GetFreeSpaceManager();
    // Set after creation so the database is created without faults; while the count is 0, every
    // write answers EIO until it is reset.
    opener.Faults.WritesBeforeFailure = failingWrite;
    std::set<int32_t> pages;
    int failures = 0;
    // Stops at 20 pages, or after a second failure, which would mean the maps stayed broken after
    // the first one.
    while (pages.size() < 20 && failures < 2) {
      int32_t pageNo = -1;
      if (ErrorCodeOf([&] { pageNo = map.GetPage(-1); }) != 0) {
        ++failures;
        // -1 switches the failure off, so later allocations are expected to succeed.
        opener.Faults.WritesBeforeFailure = -1;
        continue;
      }
      EXPECT_FALSE(map.IsSystemPage(pageNo)) << pageNo;
      EXPECT_TRUE(pages.insert(pageNo).second) << "handed out twice: " << pageNo;
    }
    // When failingWrite exceeds the writes that 20 allocations need, no failure happens at all.
    EXPECT_LE(failures, 1);
    ASSERT_EQ(pages.size(), 20u);
    for (const int32_t pageNo : pages) EXPECT_TRUE(map.GetPageUsageFromPFS(pageNo)) << pageNo;
    manager.CloseDatabase();

    // The reopened manager uses the plain opener and reads counters and maps from disk.
    TVZDiskPageManager reopened;
    OpenForTest(reopened, path);
    const TVZDBHeader& header = reopened.GetDBHeader();
    // The failed allocation must not have raised LastUsedPageNo above the highest page actually
    // handed out.
    EXPECT_EQ(header.LastUsedPageNo, *pages.rbegin());
    // The file may be longer than the header's page count, but never shorter.
    EXPECT_GE(static_cast<int64_t>(ReadWholeFile(path).size()),
              380 + int64_t{header.TotalPageCount} * kPageSize);
    // Allocations after reopening must avoid every page handed out before, which shows that the
    // PFS bits reached disk.
    for (int i = 0; i < 5; ++i) {
      const int32_t pageNo = reopened.GetFreeSpaceManager().GetPage(-1);
      EXPECT_EQ(pages.count(pageNo), 0u) << pageNo;
    }
  }
}

// Two handles sharing a file each keep what they read of the maps only while they hold the
// header lock: every allocation sees the other's, whichever extent and map page it lands in.
TEST_F(FreeSpaceTest, HandlesSharingAFileSeeEachOthersAllocations) {
  // 48-byte pages make the 300 allocations cross many extents and map pages.
  Create(48, 4);
  Allocate(3);
  FManager.CloseDatabase();
  TVZDiskPageManager first;
  TVZDiskPageManager second;
  // The fixture's manager is closed first, so both managers open the same file fresh.
  OpenForTest(first, FFolder / "fs.db");
  OpenForTest(second, FFolder / "fs.db");
  std::set<int32_t> handedOut;
  std::vector<int32_t> mine;
  for (int i = 0; i < 300; ++i) {
    // Every third allocation goes to the second manager, interleaving the two, so each must see
    // the other's changes through the file.
    TVZDiskPageManager& manager = i % 3 == 0 ? second : first;
    const int32_t pageNo = manager.GetFreeSpaceManager().GetPage(-1);
    EXPECT_TRUE(handedOut.insert(pageNo).second) << "handed out twice: " << pageNo;
    if (i % 3 == 0) mine.push_back(pageNo);
  }
  // The second manager frees its own pages, and the first must see them as free.
  for (const int32_t pageNo : mine) second.GetFreeSpaceManager().FreePage(pageNo);
  for (const int32_t pageNo : mine)
    EXPECT_FALSE(first.GetFreeSpaceManager().GetPageUsageFromPFS(pageNo)) << pageNo;
  // Freed pages leave the set, so the first manager may hand them out again without a duplicate
  // report.
  for (const int32_t pageNo : mine) handedOut.erase(pageNo);
  for (int i = 0; i < 50; ++i) {
    const int32_t pageNo = first.GetFreeSpaceManager().GetPage(-1);
    EXPECT_TRUE(handedOut.insert(pageNo).second) << "handed out twice: " << pageNo;
  }
}

TEST_F(FreeSpaceTest, RemovedPagesGoBackThroughTheCache) {
  Create(1024, 8);
  // AddPage takes a page from the maps for session 0; PutPage drops the hold and ApplyChanges
  // commits the page.
  TVZPage& page = FManager.AddPage(0, kRecord);
  const int32_t pageNo = page.GetPageNo();
  FManager.PutPage(page);
  FManager.ApplyChanges(0);
  // RemovePage only marks the page; the following ApplyChanges clears its map bit.
  FManager.RemovePage(0, pageNo);
  FManager.ApplyChanges(0);
  EXPECT_FALSE(Map().GetPageUsageFromPFS(pageNo));
  // With no data page left, LastUsedPageNo reads -1; map pages 0 and 1 do not count.
  EXPECT_EQ(FManager.GetDBHeader().LastUsedPageNo, -1);
}

}  // namespace
}  // namespace vz
