// The in-memory and temporary page managers: pages kept and handed back through the page
// cache, numbers freed and reused, the spill of pages beyond the memory budget to a file,
// the stream form of the memory page manager, and B-tree indexes built on them.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sql/temporary/memory_page_manager.h"
#include "sql/temporary/private_tmpdir.h"
#include "sql/temporary/record_id_number.h"
#include "sql/temporary/temporary_page_manager.h"
#include "storage/coding.h"
#include "storage/compression/memory_stream.h"
#include "storage/fetched_page.h"
#include "storage/page_copy.h"
#include "support/engine_error.h"
#include "tables/btree/btree.h"
#include "tables/btree/key_shapes.h"

namespace vz::test {
namespace {

// Session number 0, passed to every manager and page call; all tests here work in this one
// session.
constexpr int32_t kSession = 0;
// Page size in bytes; each page's data area is expected to be kPage - 40 = 4056 bytes, and the
// memory budgets below are given as multiples of it.
constexpr int64_t kPage = 4096;

// One parameter of the PageManagers suite: the test name suffix, a factory that builds a fresh
// manager for each test, and the engine error code expected when a page that is not allocated is
// read.
struct TManagerCase {
  std::string Name;
  std::function<std::unique_ptr<TVZPageManager>()> Make;
  int32_t ReadErrorCode;  // reading a page that is not allocated
};

// Four managers share the same tests. The budget of 1000 pages is far above the 14 pages a test
// adds. The two cases with a budget of 3 pages differ only in the first constructor flag.
std::vector<TManagerCase> ManagerCases() {
  return {
      {"Memory", [] { return std::make_unique<TVZMemoryPageManager>(); }, 10392},
      {"TemporaryInMemory",
       [] { return std::make_unique<TVZTemporaryPageManager>(false, 1000 * kPage); }, 10396},
      {"TemporarySpilled",
       [] { return std::make_unique<TVZTemporaryPageManager>(false, 3 * kPage); }, 10396},
      {"TemporaryFilesDisabled",
       [] { return std::make_unique<TVZTemporaryPageManager>(true, 3 * kPage); }, 10396},
  };
}

// Allocates a page, fills its whole data area with one byte and marks it dirty so that
// ApplyChanges keeps it. The fetched page is released on return, and the number the manager chose
// is answered.
int32_t AddPageWith(TVZPageManager& manager, uint8_t fill) {
  TVZFetchedPage page(manager, manager.AddPage(kSession, TVZPageType::ptTableIndex));
  std::fill(page->PageData(), page->PageData() + page->PageDataSize(), fill);
  page.MarkDirty();
  return page->GetPageNo();
}

// Reads the page afresh from the manager's storage, not from its cache.
std::vector<uint8_t> StoredData(TVZPageManager& manager, int32_t pageNo) {
  // With no cache, the fetch below must go to storage. The capacity stays 0 for every later call
  // on this manager.
  manager.SetCacheCapacity(0);
  TVZFetchedPage page(manager, kSession, pageNo, TVZPageType::ptTableIndex);
  return {page->PageData(), page->PageData() + page->PageDataSize()};
}

// TMPDIR points at a private folder for the whole test, so any spill file a case creates lands in
// a folder of its own.
class PageManagers : public ::testing::TestWithParam<TManagerCase> {
 protected:
  TPrivateTmpDir FTmp;
};

TEST_P(PageManagers, KeepPagesReuseFreedNumbersAndNeverHandOutPageZero) {
  auto manager = GetParam().Make();
  // No cache from the start, so each page goes straight to storage.
  manager->SetCacheCapacity(0);
  std::map<int32_t, uint8_t> pages;
  // Keying by page number means the size check below also proves that the 12 numbers are distinct.
  for (uint8_t fill = 1; fill <= 12; ++fill) pages[AddPageWith(*manager, fill)] = fill;
  manager->ApplyChanges(kSession);
  ASSERT_EQ(pages.size(), 12u);
  // The smallest number handed out is 1, so page 0 is never allocated.
  EXPECT_EQ(pages.begin()->first, 1);

  for (const auto& [pageNo, fill] : pages) {
    // Each stored page is 4096 - 40 = 4056 bytes, each equal to its fill byte.
    EXPECT_EQ(StoredData(*manager, pageNo), std::vector<uint8_t>(kPage - 40, fill)) << pageNo;
  }
  // Two freed numbers come back for the next pages, with fresh content.
  manager->RemovePage(kSession, 2);
  manager->RemovePage(kSession, 9);
  manager->ApplyChanges(kSession);
  EXPECT_EQ(AddPageWith(*manager, 0xA2), 2);
  EXPECT_EQ(AddPageWith(*manager, 0xA9), 9);
  manager->ApplyChanges(kSession);
  EXPECT_EQ(StoredData(*manager, 9), std::vector<uint8_t>(kPage - 40, 0xA9));
  // Page 12 is untouched by the reuse of 2 and 9.
  EXPECT_EQ(StoredData(*manager, 12), std::vector<uint8_t>(kPage - 40, 12));
}

TEST_P(PageManagers, RollbackForgetsChangesAndGivesAddedPagesBack) {
  auto manager = GetParam().Make();
  manager->SetCacheCapacity(0);
  const int32_t kept = AddPageWith(*manager, 7);
  manager->ApplyChanges(kSession);
  {
    TVZFetchedPage page(*manager, kSession, kept, TVZPageType::ptTableIndex);
    page->PageData()[0] = 99;
    page.MarkDirty();
  }
  const int32_t added = AddPageWith(*manager, 8);
  // Cancelling drops both the unapplied edit of the kept page and the page added after the last
  // ApplyChanges.
  manager->CancelChanges(kSession);
  EXPECT_EQ(StoredData(*manager, kept)[0], 7);
  // The added page's number is no longer allocated, so reading it fails with the case's code. Page
  // 0 fails the same way.
  ExpectEngineError([&] { StoredData(*manager, added); }, GetParam().ReadErrorCode,
                    "Page allocation not released");
  ExpectEngineError([&] { StoredData(*manager, 0); }, GetParam().ReadErrorCode,
                    "Page allocation not released");
}

// Each case's Name becomes its test name suffix, e.g. PageManagers/All.KeepPages...Zero/Memory.
INSTANTIATE_TEST_SUITE_P(All, PageManagers, ::testing::ValuesIn(ManagerCases()),
                         [](const auto& info) { return info.param.Name; });

TEST(TemporaryPageManager, PagesBeyondTheBudgetGoToAFileWithoutName) {
  TPrivateTmpDir tmp;
  {
    TVZTemporaryPageManager manager(false, 4 * kPage);
    // A budget of 4 * 4096 bytes holds 4 pages.
    EXPECT_EQ(manager.GetMaxMemoryPageCount(), 4);
    std::vector<int32_t> pageNos;
    for (uint8_t fill = 1; fill <= 3; ++fill) pageNos.push_back(AddPageWith(manager, fill));
    manager.ApplyChanges(kSession);
    // Three pages fit the 4-page budget, so no file exists yet.
    EXPECT_FALSE(manager.GetTempPageFile().IsCreated());
    for (uint8_t fill = 4; fill <= 20; ++fill) pageNos.push_back(AddPageWith(manager, fill));
    manager.ApplyChanges(kSession);
    ASSERT_TRUE(manager.GetTempPageFile().IsCreated());
    // The file was made under the TMPDIR set by TPrivateTmpDir, with a name starting "VOR".
    EXPECT_EQ(manager.GetTempPageFile().GetFileName().rfind(tmp.Path() + "/VOR", 0), 0u);
    EXPECT_TRUE(manager.IsFilePage(pageNos.back()));
    // One handle is open while the folder lists no entries, so the open file has no name in the
    // folder.
    EXPECT_EQ(tmp.OpenVorFiles(), 1);
    EXPECT_TRUE(tmp.Entries().empty());
    // Page numbers were pushed in fill order, so the page at index i holds fill i + 1, whether in
    // memory or in the file.
    for (size_t i = 0; i < pageNos.size(); ++i) {
      EXPECT_EQ(StoredData(manager, pageNos[i]),
                std::vector<uint8_t>(kPage - 40, static_cast<uint8_t>(i + 1)));
    }
    // The file grows ahead of its pages rather than page by page.
    EXPECT_GE(manager.GetTempPageFile().Size(), 17 * kPage);
  }
  // Destroying the manager closes its file handle.
  EXPECT_EQ(tmp.OpenVorFiles(), 0);
}

TEST(MemoryPageManager, StreamFormKeepsPagesAndMapAndRefusesDamage) {
  TVZMemoryPageManager source;
  for (uint8_t fill = 1; fill <= 5; ++fill) AddPageWith(source, fill);
  source.ApplyChanges(kSession);
  // With page 3 removed, 4 pages remain and the last page number is still 5.
  source.RemovePage(kSession, 3);
  source.ApplyChanges(kSession);
  TVZMemoryStream stream;
  source.SaveToStream(stream);
  const std::vector<uint8_t> saved(stream.Memory().begin(), stream.Memory().end());
  // A 35-byte head (20 + 8 + 7) is followed by the 4 remaining page images: 35 + 4 * 4096 = 16419
  // bytes. The removed page takes no space.
  ASSERT_EQ(saved.size(), 20u + 8 + 7 + 4 * kPage);
  EXPECT_EQ(DecodeFixed32(saved.data()), 4u);      // pages
  EXPECT_EQ(DecodeFixed32(saved.data() + 4), 5u);  // last page number
  // The page size is a 16-bit value at offset 12; the "page size" damage below changes its byte at
  // 13.
  EXPECT_EQ(DecodeFixed16(saved.data() + 12), kPage);

  // The target has a page 1 of its own (fill 9) before the load replaces its contents.
  TVZMemoryPageManager copy;
  AddPageWith(copy, 9);
  copy.ApplyChanges(kSession);
  // A page copy taken before the load must not stand for the page loaded in its place.
  TVZPageCopy kept(copy);
  {
    TVZFetchedPage page(copy, kSession, 1, TVZPageType::ptAny);
    // The copy of page 1 is taken while the old contents are still in place.
    ASSERT_NE(kept.Take(page.Get(), kSession), nullptr);
  }
  stream.SetPosition(0);
  copy.LoadFromStream(stream);
  // After the load, the old copy of page 1 is no longer found.
  EXPECT_EQ(kept.Find(kSession, 1), nullptr);
  EXPECT_EQ(copy.GetAllocatedPageCount(), 4);
  EXPECT_FALSE(copy.IsPageAllocated(3));
  EXPECT_EQ(StoredData(copy, 5), std::vector<uint8_t>(kPage - 40, 5));
  // The loaded map still has 3 free, so the next AddPage takes number 3.
  EXPECT_EQ(AddPageWith(copy, 33), 3);

  // One corruption of the saved stream: the byte at Offset is set to Value, then Cut bytes are
  // taken off the end.
  struct TDamage {
    const char* What;
    size_t Offset;
    uint8_t Value;
    size_t Cut;  // bytes taken off the end
  };
  // Five cases change one byte of the head or map. The last case only drops one page's worth of
  // bytes, 4096, from the end.
  const TDamage damages[] = {
      {"page count", 0, 9, 0}, {"last page", 4, 60, 0},   {"page size", 13, 0x20, 0},
      {"set bits", 24, 1, 0},  {"map byte", 28, 0x3F, 0}, {"cut short", 0, 4, kPage},
  };
  // Each damaged load must fail with 30620 and leave the target's own page 1 (fill 44) as it was,
  // so a failed load changes nothing.
  for (const TDamage& damage : damages) {
    std::vector<uint8_t> bytes = saved;
    bytes[damage.Offset] = damage.Value;
    bytes.resize(bytes.size() - damage.Cut);
    TVZMemoryStream damaged(bytes);
    TVZMemoryPageManager target;
    AddPageWith(target, 44);
    target.ApplyChanges(kSession);
    EXPECT_EQ(ErrorCodeOf([&] { target.LoadFromStream(damaged); }), 30620) << damage.What;
    EXPECT_EQ(StoredData(target, 1)[0], 44) << damage.What;
  }
}

// An index on a temporary table whose pages mostly live in the file.
TEST(TemporaryPageManager, BTreeIndexWorksOnSpilledPages) {
  TPrivateTmpDir tmp;
  // A budget of 8 pages; a 20000-entry tree needs many more, so most pages go to the file.
  TVZTemporaryPageManager manager(false, 8 * kPage);
  TKeyShape shape(TShapeKind::skInteger);
  TVZBTree tree(manager, shape.KeyRef());
  tree.CreateIndex(kSession);
  // The fixed seed makes the random keys the same on every run.
  std::mt19937 random(7);
  // Maps each entry's order string to its record number; the multimap's order is the order the
  // tree walk must follow.
  std::multimap<std::string, int64_t> model;
  std::vector<std::vector<uint8_t>> records;
  std::vector<uint8_t> key = shape.KeyRef().AllocShortKeyBuffer();
  // The six-byte reference is the 32-bit page number then the 16-bit item number of
  // RecordIDFromNumber(number).
  uint8_t reference[6];
  auto encodeReference = [&](int64_t number) {
    const TVZPageItemID id = RecordIDFromNumber(number);
    EncodeFixed32(reference, static_cast<uint32_t>(id.PageNo));
    EncodeFixed16(reference + 4, id.PageItemNo);
  };
  // Appends the low 48 bits of the number as six bytes, highest first, so equal keys sort by
  // ascending number. For example, 258 gives 00 00 00 00 01 02.
  auto orderKey = [](const std::string& model, int64_t number) {
    std::string suffix;
    for (int shift = 40; shift >= 0; shift -= 8)
      suffix.push_back(static_cast<char>(number >> shift));
    return model + suffix;
  };
  constexpr int kCount = 20000;
  for (int64_t number = 0; number < kCount; ++number) {
    std::string order;
    records.push_back(shape.MakeRecord(random, order));
    shape.KeyRef().MakeShortKeyFromRecordBuffer(records.back().data(), key.data());
    encodeReference(number);
    tree.InsertEntry(kSession, key.data(), reference);
    model.emplace(orderKey(order, number), number);
    // Changes are applied after numbers 999, 1999 and so on, so spills happen while the tree
    // grows.
    if (number % 1000 == 999) manager.ApplyChanges(kSession);
  }
  manager.ApplyChanges(kSession);
  ASSERT_TRUE(manager.GetTempPageFile().IsCreated());
  // With 8 memory pages, more than 24 allocated pages means the file holds most of the tree.
  EXPECT_GT(manager.GetAllocatedPageCount(), 3 * manager.GetMaxMemoryPageCount());

  // Verify must report no problems. The walk from the first position then decodes each entry's
  // reference back to a number and compares it with the model in order, and the tree and model
  // must run out together.
  auto expectTreeMatchesModel = [&] {
    EXPECT_TRUE(tree.Verify(kSession).empty());
    TVZKeyPath path;
    auto expected = model.begin();
    bool more = tree.GetFirstPosition(kSession, path);
    for (; more && expected != model.end(); ++expected) {
      uint8_t found[6];
      tree.ReadEntry(kSession, path, nullptr, found);
      ASSERT_EQ(NumberFromRecordID(
                    {static_cast<int32_t>(DecodeFixed32(found)), DecodeFixed16(found + 4)}),
                expected->second);
      more = tree.Next(kSession, path);
    }
    EXPECT_FALSE(more);
    EXPECT_EQ(expected, model.end());
  };
  expectTreeMatchesModel();

  // Deleting every other record frees pages, which the next inserts take again.
  for (int64_t number = 0; number < kCount; number += 2) {
    // The key is rebuilt from the stored record, and the reference picks which entry with that key
    // to delete.
    shape.KeyRef().MakeShortKeyFromRecordBuffer(records[static_cast<size_t>(number)].data(),
                                                key.data());
    encodeReference(number);
    ASSERT_TRUE(tree.DeleteEntry(kSession, key.data(), reference));
    // Applies at numbers 0, 2000, 4000 and so on, so freed pages become available while deletes
    // continue.
    if (number % 2000 == 0) manager.ApplyChanges(kSession);
  }
  manager.ApplyChanges(kSession);
  // The model drops the even numbers just deleted from the tree.
  for (auto entry = model.begin(); entry != model.end();)
    entry = entry->second % 2 == 0 ? model.erase(entry) : std::next(entry);
  expectTreeMatchesModel();
}

}  // namespace
}  // namespace vz::test
