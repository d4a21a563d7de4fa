#include <gtest/gtest.h>

#include <filesystem>

#include "storage/coding.h"
#include "storage/fetched_page.h"
#include "support/engine_error.h"
#include "tables/blobs/blob_test_support.h"
#include "tables/blobs/own_blob_pages.h"

namespace vz::test {
namespace {

using BlobCorruption = BlobStorageTest;

// Damage chosen bytes of committed BLOB pages on disk, then read and delete: each gives its
// engine error, the verification walk reports the page, and the file is not changed.
TEST_F(BlobCorruption, DamagedPagesGiveEngineErrors) {
  struct TStored {
    int32_t sharedPage;  // page of the small value
    int32_t ownFirst;    // first page of the large value
    int32_t ownSecond;   // its second data page
    int32_t listPage;    // the page that carries the list's spilled entries
  };
  const struct {
    const char* name;
    bool onSharedPage;
    int32_t TStored::*page;
    int32_t offset;  // in the page data
    std::vector<uint8_t> bytes;
    int32_t readError;
    int32_t deleteError;
  } cases[] = {
      {"value count too high", true, &TStored::sharedPage, 0, {0x40, 0}, 20162, 20171},
      {"stored size beyond the page",
       true,
       &TStored::sharedPage,
       2 + 6,
       {0xFF, 0x7F},
       20162,
       20171},
      {"negative stored size", true, &TStored::sharedPage, 2 + 13, {0x80}, 20162, 20171},
      {"page list count wrong", false, &TStored::ownFirst, 28, {0x09}, 20162, 20171},
      {"stored size beyond the file", false, &TStored::ownFirst, 6, {0, 0, 0, 0x10}, 20162, 20171},
      {"list starts beyond the page", false, &TStored::ownFirst, 26, {0xFF, 0x0F}, 20162, 20171},
      {"list names page 0", false, &TStored::listPage, 0, {0, 0, 0, 0}, 20162, 20171},
      {"list names a page beyond the file",
       false,
       &TStored::listPage,
       0,
       {0, 0, 0, 0x7F},
       20162,
       20171},
      {"list names the first page twice", false, &TStored::listPage, 0, {}, 20162, 20171},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> small = NewRecord(), large = NewRecord();
    Store(small, kMemo, TextValue(100));
    Store(large, kMemo, NoiseValue(8076));  // two data pages, list spilling onto a third
    TStored stored{Reference(small, kMemo).PageNo, Reference(large, kMemo).PageNo};
    const auto layout = TVZOwnBlobPages(*FPages, kSession).ReadLayout(stored.ownFirst);
    ASSERT_EQ(layout.ListPages.size(), 2u);
    stored.ownSecond = layout.DataPages[1];
    stored.listPage = layout.ListPages[1];
    FPages->ApplyChanges(kSession);
    const int64_t at = FPages->PageOffset(stored.*c.page) + 40 + c.offset;
    FManager.reset();
    FPages->CloseDatabase();
    std::vector<uint8_t> bytes = c.bytes;
    if (bytes.empty()) {  // the list's second entry (first on the spill page) names page 1 again
      bytes.resize(4);
      EncodeFixed32(bytes.data(), static_cast<uint32_t>(stored.ownFirst));
    }
    PatchFile(FPath, at, std::string(bytes.begin(), bytes.end()));
    const std::string before = ReadWholeFile(FPath);
    FPages = std::make_unique<TVZDiskPageManager>();
    OpenForTest(*FPages, FPath);
    MakeManager();

    std::vector<uint8_t>& record = c.onSharedPage ? small : large;
    EXPECT_EQ(ErrorCodeOf([&] { Load(record, kMemo); }), c.readError);
    TRecordList records;
    records.Records = {small, large};
    const auto findings = FManager->Verify(kSession, records);
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings.front().PageNo, Reference(record, kMemo).PageNo) << findings.front().What;
    EXPECT_EQ(ErrorCodeOf([&] { FManager->DeleteBlob(kSession, record, kMemo); }), c.deleteError);
    FPages->CancelChanges(kSession);
    FManager.reset();
    FPages->CloseDatabase();
    EXPECT_TRUE(ReadWholeFile(FPath) == before);
    std::filesystem::remove(FPath);
    FRootPageNo = -1;
    CreateDatabase();
  }
}

// A list page whose NextPageNo leads back to itself must end as damage, not loop.
TEST_F(BlobCorruption, LoopingListChainEnds) {
  std::vector<uint8_t> record = NewRecord();
  Store(record, kMemo, NoiseValue(4024 + 1100 * 4056 - 100));
  const auto layout =
      TVZOwnBlobPages(*FPages, kSession).ReadLayout(Reference(record, kMemo).PageNo);
  ASSERT_EQ(layout.ListPages.size(), 3u);
  {
    TVZFetchedPage page(*FPages, kSession, layout.ListPages[1], TVZPageType::ptTableBlob);
    page->SetNextPageNo(layout.ListPages[0]);
    page.MarkDirty();
  }
  EXPECT_EQ(ErrorCodeOf([&] { Load(record, kMemo); }), 20162);
  EXPECT_EQ(ErrorCodeOf([&] { FManager->DeleteBlob(kSession, record, kMemo); }), 20171);
}

TEST_F(BlobCorruption, WrongPageTypePassesThePageError) {
  std::vector<uint8_t> record = NewRecord();
  Store(record, kMemo, TextValue(100));
  {
    TVZFetchedPage page(*FPages, kSession, Reference(record, kMemo).PageNo,
                        TVZPageType::ptTableBlob);
    page->SetPageType(TVZPageType::ptTableRecord);
    page.MarkDirty();
  }
  Reopen();
  EXPECT_EQ(ErrorCodeOf([&] { Load(record, kMemo); }), 20153);
}

// A damaged compressed block is caught by the stream's checksum when the value is read.
TEST_F(BlobCorruption, DamagedCompressedBlock) {
  Compress(TVZCompressionAlgorithm::acaZLIB, 6, 4096);
  std::vector<uint8_t> record = NewRecord();
  Store(record, kMemo, TextValue(3000));
  {
    TVZFetchedPage page(*FPages, kSession, Reference(record, kMemo).PageNo,
                        TVZPageType::ptTableBlob);
    page->PageData()[2 + 22 + 8] ^= 0x01;  // the block header's Crc32
    page.MarkDirty();
  }
  EXPECT_EQ(ErrorCodeOf([&] { Load(record, kMemo); }), 10089);
  FManager->ClearBlobInRecordBuffer(record, kMemo, false);
  TRecordList records;
  records.Records.push_back(record);
  EXPECT_EQ(FManager->Verify(kSession, records).size(), 1u);
}

}  // namespace
}  // namespace vz::test
