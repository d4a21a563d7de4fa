#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "storage/coding.h"
#include "storage/fetched_page.h"
#include "support/engine_error.h"
#include "tables/blobs/blob_damage.h"
#include "tables/blobs/blob_entry_header.h"
#include "tables/blobs/blob_test_support.h"
#include "tables/blobs/small_blob_page.h"

namespace vz::test {
namespace {

TEST(BlobEntryHeader, EncodesLittleEndianPacked) {
  TVZBlobEntryHeader header{-2, 3, 0x0102030405, 0x1122};
  std::array<uint8_t, 32> bytes{};
  header.Encode(bytes);
  TVZBlobPageListLocator locator{0x0A0B0C0D, 0x0E0F, 7};
  locator.Encode(std::span(bytes).subspan(TVZBlobPageListLocator::kOffset));
  const std::array<uint8_t, 32> expected{
      0xFE, 0xFF,                                      // ItemNo
      0x03, 0x00, 0x00, 0x00,                          // NumBlocks
      0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x00,  // StoredSize
      0x22, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // UncompressedSize
      0x0D, 0x0C, 0x0B, 0x0A,                          // list PageNo
      0x0F, 0x0E,                                      // list Offset
      0x07, 0x00, 0x00, 0x00};                         // list PageCount
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(TVZBlobEntryHeader::Decode(bytes), header);
  EXPECT_EQ(TVZBlobPageListLocator::Decode(std::span(bytes).subspan(22)), locator);
}

TEST(BlobEntryHeader, LayoutRuleAndPageCounts) {
  EXPECT_TRUE(FitsOnSharedPage(4031, 4056));
  EXPECT_FALSE(FitsOnSharedPage(4032, 4056));
  // 4024 bytes on the first page, 4056 on each further one.
  EXPECT_EQ(OwnPagesDataPageCount(4032, 4056), 2);
  EXPECT_EQ(OwnPagesDataPageCount(8080, 4056), 2);
  EXPECT_EQ(OwnPagesDataPageCount(8081, 4056), 3);
}

using SharedBlobPage = BlobStorageTest;

// Item numbers start from the value count and skip numbers in use; the page goes with its last
// value, and its index entry with it.
TEST_F(SharedBlobPage, ItemNumbersAndFreeingTheLastValue) {
  std::vector<uint8_t> first = NewRecord(), second = NewRecord(), third = NewRecord();
  Store(first, kMemo, TextValue(100));
  Store(second, kMemo, TextValue(200));
  const int32_t pageNo = Reference(first, kMemo).PageNo;
  EXPECT_EQ(Reference(first, kMemo), (TVZPageItemID{pageNo, 0}));
  EXPECT_EQ(Reference(second, kMemo), (TVZPageItemID{pageNo, 1}));
  EXPECT_EQ(IndexEntries().at(pageNo), 22 + 100 + 22 + 200);

  FManager->DeleteBlob(kSession, first, kMemo);
  EXPECT_EQ(Reference(first, kMemo), kDeletedBlobReference);
  Store(third, kMemo, TextValue(50));
  EXPECT_EQ(Reference(third, kMemo), (TVZPageItemID{pageNo, 2}));
  EXPECT_EQ(Load(second, kMemo), TextValue(200)) << "moved down over the deleted value";
  EXPECT_EQ(Load(third, kMemo), TextValue(50));

  FManager->DeleteBlob(kSession, second, kMemo);
  FManager->DeleteBlob(kSession, third, kMemo);
  EXPECT_TRUE(IndexEntries().empty());
  FPages->ApplyChanges(kSession);
  EXPECT_FALSE(FPages->GetFreeSpaceManager().GetPageUsageFromPFS(pageNo));
}

TEST_F(SharedBlobPage, ValuesThatDoNotFitGoToAnotherPage) {
  std::vector<std::vector<uint8_t>> records(3, NewRecord());
  for (auto& record : records) Store(record, kMemo, TextValue(1500));
  EXPECT_EQ(Reference(records[0], kMemo).PageNo, Reference(records[1], kMemo).PageNo);
  EXPECT_NE(Reference(records[1], kMemo).PageNo, Reference(records[2], kMemo).PageNo);
  for (auto& record : records) EXPECT_EQ(Load(record, kMemo), TextValue(1500));
}

// A page whose contents disagree with the page index refuses a value that would run past it.
TEST_F(SharedBlobPage, AddingBeyondTheDataAreaRaises20290) {
  TVZPage& page = FPages->AddPage(kSession, TVZPageType::ptTableBlob);
  TVZFetchedPage held(*FPages, page);
  std::memset(page.PageData(), 0, page.PageDataSize());
  TVZSmallBlobPage view(page);
  TVZDiskBLOBCache blob;
  blob.BlobData = TextValue(3000);
  blob.UncompressedSize = 3000;
  view.AddBlob(blob, 0);
  const std::string message = ErrorMessageOf([&] { view.AddBlob(blob, 3022); });
  EXPECT_EQ(message,
            "Cannot add blob. Page is full: BlobCount=1, BlobOffset=3024, BlobSize=3000, "
            "PageDataSize=4056, SizeInBlobPageIndex=3022 - Native error: 20290");
  EXPECT_EQ(view.GetBlobCount(), 1);
}

// A page holding one-byte values under the given item numbers, in that order; each value's
// byte is its item number's low byte.
void FillSharedPage(TVZPage& page, const std::vector<uint16_t>& itemNumbers) {
  std::memset(page.PageData(), 0, page.PageDataSize());
  size_t offset = TVZSmallBlobPage::kCountSize;
  for (const uint16_t itemNo : itemNumbers) {
    TVZBlobEntryHeader{static_cast<int16_t>(itemNo), 0, 1, 1}.Encode(
        page.PageDataBytes().subspan(offset));
    page.PageData()[offset + TVZBlobEntryHeader::kSize] = static_cast<uint8_t>(itemNo);
    offset += TVZBlobEntryHeader::kSize + 1;
  }
  EncodeFixed16(page.PageData(), static_cast<uint16_t>(itemNumbers.size()));
  page.SetIsDirty(true);
}

// Values added in turn number 0, 1, 2, ...; after deletes and moves the count may be taken,
// and the next free number up from it is used. Every stored value stays readable by number.
TEST_F(SharedBlobPage, NewItemNumberFollowsTheNumbersInUse) {
  const struct {
    std::vector<uint16_t> InUse;
    uint16_t Expected;
  } cases[] = {
      {{}, 0},     {{0, 1, 2}, 3}, {{0, 2}, 3},       {{2, 3}, 4},    {{3}, 1},
      {{1, 0}, 2}, {{5, 1}, 2},    {{0, 1, 3, 2}, 4}, {{2, 0, 1}, 3}, {{7, 8, 9}, 3},
  };
  TVZPage& page = FPages->AddPage(kSession, TVZPageType::ptTableBlob);
  TVZFetchedPage held(*FPages, page);
  TVZSmallBlobPage view(page);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.InUse));
    FillSharedPage(page, c.InUse);
    TVZDiskBLOBCache blob;
    blob.BlobData = {0xAB};
    blob.UncompressedSize = 1;
    EXPECT_EQ(view.AddBlob(blob, 0).PageItemNo, c.Expected);
    for (const uint16_t itemNo : c.InUse) {
      TVZDiskBLOBCache read;
      ASSERT_TRUE(view.ReadBlob(read, itemNo));
      EXPECT_EQ(read.BlobData, std::vector<uint8_t>{static_cast<uint8_t>(itemNo)});
    }
    TVZDiskBLOBCache added;
    ASSERT_TRUE(view.ReadBlob(added, c.Expected));
    EXPECT_EQ(added.BlobData, blob.BlobData);
    EXPECT_FALSE(view.ReadBlob(added, 200));
  }
}

// A number used twice makes the page damaged, wherever the two stand and whichever is asked,
// also on a page read and found sound before it was changed.
TEST_F(SharedBlobPage, RepeatedItemNumbersAreDamage) {
  TVZPage& page = FPages->AddPage(kSession, TVZPageType::ptTableBlob);
  TVZFetchedPage held(*FPages, page);
  TVZSmallBlobPage view(page);
  for (const std::vector<uint16_t>& inUse :
       {std::vector<uint16_t>{0, 0}, {0, 1, 0}, {1, 2, 1}, {4, 3, 3}}) {
    SCOPED_TRACE(testing::PrintToString(inUse));
    FillSharedPage(page, {0, 1, 2, 3, 4});
    TVZDiskBLOBCache sound;
    ASSERT_TRUE(view.ReadBlob(sound, 4));
    FillSharedPage(page, inUse);
    TVZDiskBLOBCache read;
    EXPECT_THROW(view.ReadBlob(read, inUse[0]), EVZBlobDamage);
    EXPECT_THROW(view.ReadBlob(read, 9), EVZBlobDamage);
    TVZDiskBLOBCache blob;
    blob.BlobData = {1};
    EXPECT_EQ(ErrorCodeOf([&] { view.AddBlob(blob, 0); }), 20290);
    EXPECT_EQ(view.GetBlobCount(), inUse.size());
  }
}

// The first read of a page checks every entry, not only those up to the one asked for:
// damage anywhere on it is reported, naming the entry, and nothing past the page is read.
TEST_F(SharedBlobPage, DamageAfterTheWantedEntryIsFoundByTheFirstRead) {
  TVZPage& page = FPages->AddPage(kSession, TVZPageType::ptTableBlob);
  TVZFetchedPage held(*FPages, page);
  TVZSmallBlobPage view(page);
  // Entries are 23 bytes (header and one byte) from offset 2: the third starts at 48.
  constexpr size_t kThird = TVZSmallBlobPage::kCountSize + 2 * (TVZBlobEntryHeader::kSize + 1);
  const struct {
    const char* Name;
    std::function<void(uint8_t*)> Damage;
    std::string Message;
  } cases[] = {
      {"count beyond the entries", [](uint8_t* data) { EncodeFixed16(data, 400); },
       "value count beyond the data area (entry"},
      {"stored size beyond the page",
       [](uint8_t* data) { EncodeFixed64(data + kThird + 6, 1u << 20); },
       "stored size beyond the data area (entry 2: 1048576)"},
      {"negative stored size",
       [](uint8_t* data) { EncodeFixed64(data + kThird + 6, ~uint64_t{0}); },
       "stored size beyond the data area (entry 2: -1)"},
      {"negative value size",
       [](uint8_t* data) { EncodeFixed64(data + kThird + 14, ~uint64_t{0}); },
       "negative block count or value size (entry 2: -1)"},
      {"negative block count",
       [](uint8_t* data) { EncodeFixed32(data + kThird + 2, ~uint32_t{0}); },
       "negative block count or value size (entry 2: 1)"},
      {"item number 65535", [](uint8_t* data) { EncodeFixed16(data + kThird, 0xFFFF); },
       "item number 65535 (entry 2: 65535)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FillSharedPage(page, {0, 1, 2, 3});
    c.Damage(page.PageData());
    page.SetIsDirty(true);
    TVZDiskBLOBCache read;
    try {
      view.ReadBlob(read, 0);
      ADD_FAILURE() << "no damage reported";
    } catch (const EVZBlobDamage& damage) {
      EXPECT_EQ(damage.PageNo(), page.GetPageNo());
      EXPECT_NE(std::string(damage.what()).find(c.Message), std::string::npos) << damage.what();
    }
    EXPECT_TRUE(read.BlobData.empty());
  }
}

// Reads of a page found sound go by the offsets found then, but the entry read is checked
// again: bytes changed behind the page's back give damage, never a read past the page.
TEST_F(SharedBlobPage, EntryReadFromACheckedPageIsCheckedAgain) {
  TVZPage& page = FPages->AddPage(kSession, TVZPageType::ptTableBlob);
  TVZFetchedPage held(*FPages, page);
  TVZSmallBlobPage view(page);
  FillSharedPage(page, {0, 1});
  TVZDiskBLOBCache read;
  ASSERT_TRUE(view.ReadBlob(read, 1));
  const size_t second = TVZSmallBlobPage::kCountSize + TVZBlobEntryHeader::kSize + 1;
  EncodeFixed64(page.PageData() + second + 6, 5000);
  EXPECT_THROW(view.ReadBlob(read, 1), EVZBlobDamage);
  ASSERT_TRUE(view.ReadBlob(read, 0));
  EXPECT_EQ(read.BlobData, std::vector<uint8_t>{0});
}

// Item number 255 may name either layout; the page decides which reading comes first and the
// other is tried when it fails.
TEST_F(SharedBlobPage, ItemNumber255ReadsEitherLayout) {
  std::vector<uint8_t> own = NewRecord();
  Store(own, kMemo, NoiseValue(9000));
  SetReference(own, kMemo, {Reference(own, kMemo).PageNo, kAmbiguousItemNo});
  EXPECT_TRUE(Load(own, kMemo) == NoiseValue(9000));

  std::vector<uint8_t> shared = NewRecord();
  Store(shared, kMemo, TextValue(70));
  const int32_t pageNo = Reference(shared, kMemo).PageNo;
  {
    TVZFetchedPage page(*FPages, kSession, pageNo, TVZPageType::ptTableBlob);
    EncodeFixed16(page->PageData() + 2, kAmbiguousItemNo);
    page.MarkDirty();
  }
  SetReference(shared, kMemo, {pageNo, kAmbiguousItemNo});
  EXPECT_TRUE(Load(shared, kMemo) == TextValue(70));

  FManager->DeleteBlob(kSession, own, kMemo);
  FManager->DeleteBlob(kSession, shared, kMemo);
  EXPECT_TRUE(IndexEntries().empty());
}

}  // namespace
}  // namespace vz::test
