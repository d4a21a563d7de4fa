#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "storage/coding.h"
#include "support/engine_error.h"
#include "tables/blobs/blob_test_support.h"
#include "tables/blobs/own_blob_pages.h"

namespace vz::test {
namespace {

using enum TVZCompressionAlgorithm;
using BlobManager = BlobStorageTest;

// Uncompressed values store their bytes as they are, so sizes land exactly on the edges of the
// layouts: the shared/own boundary (s + 24 < D, D = 4056), and where the page list starts
// after the last stored byte (4024 bytes on the first page, 4056 on each further one).
TEST_F(BlobManager, RoundTripsAroundLayoutEdges) {
  const struct {
    const char* name;
    size_t size;
    size_t dataPages;  // 0: on a shared page
    size_t listPages;
  } cases[] = {
      {"one byte", 1, 0, 0},
      {"largest shared", 4031, 0, 0},
      {"smallest own", 4032, 2, 1},
      {"list fits after the last byte", 8072, 2, 1},
      {"one entry fits, one spills", 8076, 2, 2},
      {"two bytes left: list on the next page", 8078, 2, 2},
      {"last page full: list on a new page", 8080, 2, 1},
      {"list over three pages", 4024 + 1100 * 4056 - 100, 1101, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> record = NewRecord();
    const std::vector<uint8_t> value = NoiseValue(c.size, static_cast<uint32_t>(c.size));
    Store(record, kMemo, value);
    const TVZPageItemID reference = Reference(record, kMemo);
    if (c.dataPages == 0) {
      EXPECT_NE(reference.PageItemNo, kOwnPagesItemNo);
    } else {
      ASSERT_EQ(reference.PageItemNo, kOwnPagesItemNo);
      const TVZOwnBlobPagesLayout layout =
          TVZOwnBlobPages(*FPages, kSession).ReadLayout(reference.PageNo);
      EXPECT_EQ(layout.DataPages.size(), c.dataPages);
      EXPECT_EQ(layout.ListPages.size(), c.listPages);
    }
    EXPECT_FALSE(IsFieldNull(record, kMemo));
    EXPECT_TRUE(Load(record, kMemo) == value);
    Reopen();
    EXPECT_TRUE(Load(record, kMemo) == value) << "after commit and reopen";
    FManager->DeleteBlob(kSession, record, kMemo);
  }
}

// Compressed memos: each algorithm, 8-bit and wide, with the column's block size (4096, so
// longer values take several blocks), on shared pages and on pages of their own.
TEST_F(BlobManager, CompressedRoundTrips) {
  const struct {
    TVZCompressionAlgorithm algorithm;
    uint8_t mode;
  } algorithms[] = {{acaZLIB, 6}, {acaBZIP, 9}, {acaPPM, 4}};
  const struct {
    const char* name;
    std::vector<uint8_t> text;
  } values[] = {
      {"short text", TextValue(40)},
      {"text over five blocks", TextValue(20000, 3)},
      {"noise over three blocks: own pages", NoiseValue(9000)},
  };
  for (const auto& a : algorithms) {
    Compress(a.algorithm, a.mode, 4096);
    for (const auto& v : values) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(a.algorithm) << " " << v.name);
      std::vector<uint8_t> record = NewRecord();
      Store(record, kMemo, v.text);
      Store(record, kWideMemo, Widen(v.text));
      Reopen();
      Compress(a.algorithm, a.mode, 4096);
      EXPECT_TRUE(Load(record, kMemo) == v.text);
      EXPECT_TRUE(Load(record, kWideMemo) == Widen(v.text));
      TRecordList records;
      records.Records.push_back(record);
      EXPECT_TRUE(FManager->Verify(kSession, records).empty());
      FManager->DeleteBlobs(kSession, record);
    }
  }
  EXPECT_TRUE(IndexEntries().empty());
}

// Blocks are found by walking their headers, so a value reads back whatever block size the
// column names now.
TEST_F(BlobManager, ValueReadsWithAnotherColumnBlockSize) {
  Compress(acaZLIB, 1, 1000);
  std::vector<uint8_t> record = NewRecord();
  Store(record, kMemo, TextValue(5500));
  Compress(acaZLIB, 1, 102400);
  EXPECT_TRUE(Load(record, kMemo) == TextValue(5500));
}

TEST_F(BlobManager, EmptyValueMakesTheFieldNullAndFreesTheOldOne) {
  std::vector<uint8_t> record = NewRecord();
  Store(record, kMemo, NoiseValue(5000));
  const int32_t firstPage = Reference(record, kMemo).PageNo;
  Store(record, kMemo, {});
  EXPECT_TRUE(IsFieldNull(record, kMemo));
  EXPECT_EQ(Reference(record, kMemo), kDeletedBlobReference);
  EXPECT_TRUE(Load(record, kMemo).empty());
  FPages->ApplyChanges(kSession);
  EXPECT_FALSE(FPages->GetFreeSpaceManager().GetPageUsageFromPFS(firstPage));
}

// Deleting every value returns all their pages to the free space, list pages included.
TEST_F(BlobManager, DeleteReturnsEveryPage) {
  TRecordList records;
  for (const size_t size : {10, 3000, 4032, 8078, 50000}) {
    records.Records.push_back(NewRecord());
    Store(records.Records.back(), kMemo, NoiseValue(size));
    Store(records.Records.back(), kWideMemo, NoiseValue(size / 2 + 1));
  }
  Reopen();
  std::set<int32_t> pages;
  for (const auto& record : records.Records) {
    for (const int32_t fieldNo : {kMemo, kWideMemo}) {
      const TVZPageItemID reference = Reference(record, fieldNo);
      pages.insert(reference.PageNo);
      if (reference.PageItemNo != kOwnPagesItemNo) continue;
      const auto layout = TVZOwnBlobPages(*FPages, kSession).ReadLayout(reference.PageNo);
      pages.insert(layout.DataPages.begin(), layout.DataPages.end());
      pages.insert(layout.ListPages.begin(), layout.ListPages.end());
    }
  }
  for (const int32_t pageNo : pages)
    ASSERT_TRUE(FPages->GetFreeSpaceManager().GetPageUsageFromPFS(pageNo)) << pageNo;
  EXPECT_TRUE(FManager->Verify(kSession, records).empty());

  FManager->Empty(kSession, records);
  EXPECT_TRUE(IndexEntries().empty());
  FPages->ApplyChanges(kSession);
  for (const int32_t pageNo : pages)
    EXPECT_FALSE(FPages->GetFreeSpaceManager().GetPageUsageFromPFS(pageNo)) << pageNo;
}

TEST_F(BlobManager, CacheEntriesLiveWhileARecordBufferHoldsThem) {
  std::vector<uint8_t> record = NewRecord();
  Store(record, kMemo, TextValue(300));
  FManager->ReadBlob(kSession, record, kMemo);
  FManager->ReadBlob(kSession, record, kMemo);
  EXPECT_EQ(FManager->GetCacheEntryCount(), 1u);
  EXPECT_EQ(ErrorCodeOf([&] { FManager->CheckCacheReleased(); }), 20150);

  // A modified entry survives a plain clear; a copy of the buffer with a stale handle finds
  // nothing and reads the stored value.
  auto stream = FManager->CreateBlobStream(kSession, record, kMemo, TVZBLOBOpenMode::bomWrite);
  stream->Write(TextValue(10, 9));
  FManager->CopyBlobFromStreamToRecordBuffer(record, kMemo, *stream);
  std::vector<uint8_t> stale = record;
  FManager->ClearBlobInRecordBuffer(record, kMemo, false);
  EXPECT_EQ(FManager->GetCacheEntryCount(), 1u);
  FManager->ClearBlobInRecordBuffer(record, kMemo, true);
  EXPECT_EQ(FManager->GetCacheEntryCount(), 0u);
  EXPECT_TRUE(Load(stale, kMemo) == TextValue(300));
}

// Reading a value stored on a shared page takes its bytes from the page and links no cache
// entry; a value changed in the buffer and not stored yet is what a read of it sees.
TEST_F(BlobManager, ReadingSeesTheBufferedValueBeforeTheStoredOne) {
  std::vector<uint8_t> record = NewRecord();
  Store(record, kMemo, TextValue(300));
  {
    auto first = FManager->CreateBlobStream(kSession, record, kMemo, TVZBLOBOpenMode::bomRead);
    auto second = FManager->CreateBlobStream(kSession, record, kMemo, TVZBLOBOpenMode::bomRead);
    EXPECT_EQ(FManager->GetCacheEntryCount(), 0u);
    std::vector<uint8_t> value(300);
    EXPECT_EQ(second->Read(value), 300);
    EXPECT_TRUE(value == TextValue(300));
    EXPECT_EQ(first->GetSize(), 300);
  }
  auto stream = FManager->CreateBlobStream(kSession, record, kMemo, TVZBLOBOpenMode::bomWrite);
  stream->Write(TextValue(10, 9));
  FManager->CopyBlobFromStreamToRecordBuffer(record, kMemo, *stream);
  EXPECT_TRUE(Load(record, kMemo) == TextValue(10, 9));
  EXPECT_EQ(FManager->GetCacheEntryCount(), 1u) << "a modified entry stays after reading";
  FManager->WriteBlob(kSession, record, kMemo);
  EXPECT_EQ(FManager->GetCacheEntryCount(), 0u);
  EXPECT_TRUE(Load(record, kMemo) == TextValue(10, 9));
}

TEST_F(BlobManager, StreamOpeningErrors) {
  std::vector<uint8_t> record = NewRecord();
  FMemoColumn.BlockSize = 0;
  MakeManager();
  EXPECT_EQ(ErrorCodeOf([&] {
              FManager->CreateBlobStream(kSession, record, kMemo, TVZBLOBOpenMode::bomWrite);
            }),
            20149);
  EXPECT_EQ(ErrorCodeOf(
                [&] { FManager->CreateBlobStream(kSession, record, 0, TVZBLOBOpenMode::bomRead); }),
            20172)
      << "field 0 is no BLOB column";
}

// A reference whose page no longer holds the item reads as an empty value.
TEST_F(BlobManager, ItemGoneFromItsPageReadsEmpty) {
  std::vector<uint8_t> record = NewRecord(), other = NewRecord();
  Store(record, kMemo, TextValue(30));
  Store(other, kMemo, TextValue(30));
  SetReference(record, kMemo, {Reference(record, kMemo).PageNo, 9});
  EXPECT_TRUE(Load(record, kMemo).empty());
}

// Whole values are read without a stream only where that is a plain copy from a shared page;
// Load checks that such a read agrees with the stream's.
TEST_F(BlobManager, ValuesReadWithoutAStream) {
  std::vector<uint8_t> shared = NewRecord(), own = NewRecord(), empty = NewRecord();
  Store(shared, kMemo, TextValue(300));
  Store(own, kMemo, NoiseValue(5000));
  std::string bytes = "old";
  EXPECT_TRUE(FManager->ReadSharedValue(kSession, empty, kMemo, bytes));
  EXPECT_TRUE(bytes.empty()) << "a NULL field";
  EXPECT_TRUE(FManager->ReadSharedValue(kSession, shared, kMemo, bytes));
  const std::vector<uint8_t> stored = TextValue(300);
  EXPECT_TRUE(bytes == std::string(stored.begin(), stored.end()));
  EXPECT_EQ(FManager->GetCacheEntryCount(), 0u);
  EXPECT_FALSE(FManager->ReadSharedValue(kSession, own, kMemo, bytes)) << "pages of its own";
  auto stream = FManager->CreateBlobStream(kSession, shared, kMemo, TVZBLOBOpenMode::bomWrite);
  stream->Write(TextValue(10, 9));
  FManager->CopyBlobFromStreamToRecordBuffer(shared, kMemo, *stream);
  EXPECT_FALSE(FManager->ReadSharedValue(kSession, shared, kMemo, bytes)) << "a buffered value";
  FManager->ClearBlobInRecordBuffer(shared, kMemo, true);
  Compress(acaZLIB, 6, 4096);
  EXPECT_FALSE(FManager->ReadSharedValue(kSession, shared, kMemo, bytes)) << "a compressed column";
}

// A shared entry whose value length disagrees with its stored bytes reads as an uncompressed
// stream reads it: a shorter value is the first bytes, a longer one an error; a negative one is
// a damaged entry.
TEST_F(BlobManager, ValueLengthAgainstStoredBytes) {
  const struct {
    const char* name;
    int64_t length;
    int32_t error;
  } cases[] = {{"shorter", 7, 0}, {"longer", 101, 10081}, {"negative: damage", -1, 20162}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> record = NewRecord();
    Store(record, kMemo, TextValue(100));
    // The page's first entry: its header follows the 2-byte entry count; length at 14.
    const int64_t at = FPages->PageOffset(Reference(record, kMemo).PageNo) + 40 + 2 + 14;
    FPages->ApplyChanges(kSession);
    FManager.reset();
    FPages->CloseDatabase();
    std::string length(8, '\0');
    EncodeFixed64(reinterpret_cast<uint8_t*>(length.data()), static_cast<uint64_t>(c.length));
    PatchFile(FPath, at, length);
    FPages = std::make_unique<TVZDiskPageManager>();
    OpenForTest(*FPages, FPath);
    MakeManager();
    std::string bytes;
    if (c.error == 0) {
      EXPECT_TRUE(Load(record, kMemo) == TextValue(7));
      EXPECT_TRUE(FManager->ReadSharedValue(kSession, record, kMemo, bytes));
      EXPECT_EQ(bytes.size(), 7u);
    } else {
      EXPECT_EQ(ErrorCodeOf([&] { Load(record, kMemo); }), c.error);
      EXPECT_EQ(ErrorCodeOf([&] { FManager->ReadSharedValue(kSession, record, kMemo, bytes); }),
                c.error);
    }
    FManager.reset();
    FPages->CloseDatabase();
    std::filesystem::remove(FPath);
    FRootPageNo = -1;
    CreateDatabase();
  }
}

TEST_F(BlobManager, DirectBlobDataMovesStoredBytes) {
  Compress(acaZLIB, 6, 4096);
  std::vector<uint8_t> source = NewRecord(), target = NewRecord();
  Store(source, kMemo, TextValue(9000));
  std::vector<uint8_t> data;
  TVZPartialTemporaryBLOBDescriptor descriptor;
  FManager->GetDirectBlobInfoFromRecordBuffer(kSession, source, data, descriptor, kMemo);
  FManager->ClearBlobInRecordBuffer(source, kMemo, false);
  EXPECT_EQ(descriptor.NumBlocks, 3);
  EXPECT_EQ(descriptor.UncompressedSize, 9000);
  EXPECT_EQ(descriptor.CompressedSize, static_cast<int64_t>(data.size()));
  FManager->SetDirectBlobInfoFromRecordBuffer(target, data, descriptor, kMemo);
  FManager->WriteBlob(kSession, target, kMemo);
  EXPECT_TRUE(Load(target, kMemo) == TextValue(9000));
}

}  // namespace
}  // namespace vz::test
