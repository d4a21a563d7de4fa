/*
 * Tests TVZDiskRecordManager over the records fixture's database, with the map-based page index in
 * place of the B-tree, so page placement can be read straight from FIndex->FEntries. Open builds a
 * field manager from a list of base types and gives a new TMapRecordPageIndex to the record
 * manager, keeping a raw pointer to it in FIndex. It then calls Init with the memory and disk
 * record sizes. OpenNumbers reshapes the table into an Int32 and a 45-character field, 9 records
 * to a page, which the placement, numbering and navigation tests rely on. RecordsFromTheFileTest
 * commits records, reopens the session and checks reads by identifier, once with memory-view reads
 * and once without.
 */
#include "tables/records/record_manager.h"

#include <gtest/gtest.h>

#include <fstream>

#include "storage/database_file.h"
#include "storage/fetched_page.h"
#include "support/engine_error.h"
#include "tables/records/map_record_page_index.h"
#include "tables/records/records_fixture.h"

namespace vz {
namespace {

using test::ErrorCodeOf;
using enum TVZGetRecordResult;
using enum TVZGetRecordMode;

// Object id the record manager stamps on and expects of its pages; a page carrying any other id
// fails the page check.
constexpr int32_t kTableID = 77;

class RecordManagerTest : public test::TRecordsDatabase {
 protected:
  // A table of one Int32 column "n" and a 45-character text: 9 records per 512-byte page.
  void Open(const std::vector<TVZBaseFieldType>& types) {
    TVZFieldDefs fields;
    for (size_t i = 0; i < types.size(); ++i) {
      auto& field = static_cast<TVZFieldDef&>(fields.AddCreated());
      field.FName = "f" + std::to_string(i);
      // Every type gets declared size 6; the fixed types keep their natural width, as the geometry
      // tests show.
      field.SetFieldDefDataType(types[i], 6);
    }
    FFields.AssignFieldDefs(fields);
    auto index = std::make_unique<test::TMapRecordPageIndex>();
    // FRecords owns the index, so FIndex stays valid only while FRecords holds it.
    FIndex = index.get();
    FRecords =
        std::make_unique<TVZDiskRecordManager>(PageManager(), FFields, kTableID, std::move(index));
    FRecords->Init(FFields.GetMemoryRecordBufferSize(), FFields.GetDiskRecordBufferSize(),
                   fields.GetCount());
  }
  void OpenNumbers() {
    Open({TVZBaseFieldType::bftSignedInt32, TVZBaseFieldType::bftChar});
    TVZFieldDefs& fields = FFields.GetFieldDefs();
    // Widening field 1 changes the record sizes, so offsets are recalculated and Init runs again.
    // Each record is 1 + 4 + 46 = 51 bytes, and the assertion pins the resulting page capacity at
    // 9.
    fields.GetFieldDef(1).SetFieldDefDataType(TVZBaseFieldType::bftChar, 45);
    fields.RecalcFieldOffsets();
    FRecords->Init(FFields.GetMemoryRecordBufferSize(), FFields.GetDiskRecordBufferSize(), 2);
    ASSERT_EQ(FRecords->GetMaxRecordsOnPage(), 9);
  }
  std::vector<uint8_t> NumberRecord(int32_t n) {
    // Zero-filled, so the bitmap byte is 0. The number goes at offset 1, just after the 1-byte
    // bitmap of this two-field table.
    std::vector<uint8_t> record(FFields.GetMemoryRecordBufferSize(), 0);
    EncodeFixed32(&record[1], static_cast<uint32_t>(n));
    return record;
  }
  TVZPageItemID Add(int32_t n) {
    TVZPageItemID id;
    EXPECT_TRUE(FRecords->AddRecord(0, NumberRecord(n), id));
    return id;
  }
  // The numbers in storage order, walking forwards (or backwards) with navigation requests.
  std::vector<int32_t> Walk(bool forwards) {
    std::vector<int32_t> numbers;
    std::vector<uint8_t> buffer(FFields.GetMemoryRecordBufferSize());
    TVZNavigationInfo info;
    info.RecordBuffer = buffer.data();
    info.GetRecordMode = forwards ? grmNext : grmPrior;
    (forwards ? info.FirstPosition : info.LastPosition) = true;
    // The guard ends a walk that never reaches EOF or BOF, instead of looping forever.
    for (int guard = 0; guard < 1000; ++guard) {
      FRecords->GetRecordBuffer(0, info);
      if (info.GetRecordResult != grrOK) {
        EXPECT_EQ(info.GetRecordResult, forwards ? grrEOF : grrBOF);
        break;
      }
      numbers.push_back(static_cast<int32_t>(DecodeFixed32(&buffer[1])));
    }
    return numbers;
  }

  TVZBaseFieldManager FFields;
  test::TMapRecordPageIndex* FIndex = nullptr;
  std::unique_ptr<TVZDiskRecordManager> FRecords;
};

TEST_F(RecordManagerTest, EveryBaseTypeAndNullRoundTrips) {
  using enum TVZBaseFieldType;
  const std::vector<TVZBaseFieldType> types = {
      bftChar,          bftWideChar,    bftVarchar,     bftWideVarchar,  bftSignedInt8,
      bftSignedInt16,   bftSignedInt32, bftSignedInt64, bftUnsignedInt8, bftUnsignedInt16,
      bftUnsignedInt32, bftSingle,      bftDouble,      bftExtended,     bftDate,
      bftTime,          bftDateTime,    bftBlob,        bftClob,         bftWideClob,
      bftLogical,       bftCurrency,    bftBytes,       bftVarBytes};
  Open(types);
  const int32_t size = FFields.GetMemoryRecordBufferSize();
  std::vector<std::vector<uint8_t>> written;
  for (int variant = 0; variant < 3; ++variant) {
    std::vector<uint8_t> record(size);
    // The uint8_t cast keeps the low byte of i*31+variant, giving a different fill for each
    // variant.
    for (int32_t i = 0; i < size; ++i) record[i] = static_cast<uint8_t>(i * 31 + variant);
    // Variant 0: no NULLs; 1: every other field NULL; 2: all NULL.
    const int32_t bitmapSize = FFields.GetFieldDefs().GetNullBitmapSize();
    for (int32_t b = 0; b < bitmapSize; ++b) record[b] = 0;
    for (int32_t f = 0; f < static_cast<int32_t>(types.size()); ++f) {
      SetFieldNull(record, f, variant == 2 || (variant == 1 && f % 2 == 1));
    }
    // BLOB fields keep only their 6-byte reference on disk.
    for (int32_t f = 0; f < static_cast<int32_t>(types.size()); ++f) {
      const TVZFieldDef& field = FFields.GetFieldDefs().GetFieldDef(f);
      // Only the 6-byte reference of a BLOB field is stored, so the other 4 of its 10 memory bytes
      // come back as zero and are cleared before writing.
      if (field.IsBlob()) std::fill_n(record.begin() + field.FMemoryOffset + 6, 4, 0);
    }
    TVZPageItemID id;
    ASSERT_TRUE(FRecords->AddRecord(0, record, id));
    // Filled with 0xAA so any byte the read fails to write shows up as a mismatch.
    std::vector<uint8_t> back(size, 0xAA);
    TVZNavigationInfo info;
    info.RecordID = id;
    info.RecordBuffer = back.data();
    FRecords->GetRecordBuffer(0, info);
    ASSERT_EQ(info.GetRecordResult, grrOK);
    EXPECT_EQ(back, record) << variant;
  }
  // Three adds give three records and a table state of 3.
  EXPECT_EQ(FRecords->GetRecordCount(), 3);
  EXPECT_EQ(FRecords->GetTableState(), 3);
}

TEST_F(RecordManagerTest, StorageOrderAcrossPagesBothWays) {
  OpenNumbers();
  std::vector<int32_t> expected;
  for (int32_t n = 0; n < 30; ++n) {
    Add(n);
    expected.push_back(n);
  }
  EXPECT_EQ(FIndex->FEntries.size(), 4u);  // 9 + 9 + 9 + 3
  EXPECT_EQ(Walk(true), expected);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(Walk(false), expected);
  FRecords->ValidateRecordPageIndex(0);
}

TEST_F(RecordManagerTest, DeletedSlotIsReusedAndEmptyPagesAreFreed) {
  OpenNumbers();
  std::vector<TVZPageItemID> ids;
  for (int32_t n = 0; n < 12; ++n) ids.push_back(Add(n));
  const int32_t firstPage = ids[0].PageNo;
  const int32_t secondPage = ids[9].PageNo;
  ASSERT_TRUE(FRecords->DeleteRecord(0, ids[3]));
  EXPECT_FALSE(FRecords->DeleteRecord(0, ids[3]));
  EXPECT_FALSE(FRecords->UpdateRecord(0, NumberRecord(1), ids[3]));
  // The room search starts at the last page, which has room.
  EXPECT_EQ(Add(100).PageNo, secondPage);
  // Fill the second page; the next record goes into the first page's slot 3.
  for (int32_t n = 0; n < 5; ++n) Add(200 + n);
  // Both pages now hold 9 after 3 + 1 + 5 adds on the second. The search from the last page skips
  // it and takes the first page, which has 8, and the freed slot 3 is reused.
  const TVZPageItemID reused = Add(300);
  EXPECT_EQ(reused.PageNo, firstPage);
  EXPECT_EQ(reused.PageItemNo, 3);

  // Emptying the second page frees it and drops its entry.
  for (int32_t slot = 0; slot < 9; ++slot) {
    // Removing the last record of the page makes DeleteRecord report 0 to the index, which erases
    // the entry.
    ASSERT_TRUE(FRecords->DeleteRecord(0, {secondPage, static_cast<uint16_t>(slot)}));
  }
  EXPECT_EQ(FIndex->FEntries.count(secondPage), 0u);
  // 9 remain: the first page's 8 plus the reused slot.
  EXPECT_EQ(FRecords->GetRecordCount(), 9);
  FRecords->ValidateRecordPageIndex(0);
  for (int32_t slot = 0; slot < 9; ++slot) {
    ASSERT_TRUE(FRecords->DeleteRecord(0, {firstPage, static_cast<uint16_t>(slot)}));
  }
  TVZNavigationInfo info;
  info.GetRecordMode = grmNext;
  info.FirstPosition = true;
  FRecords->GetRecordBuffer(0, info);
  EXPECT_EQ(info.GetRecordResult, grrEOF);
  EXPECT_TRUE(FIndex->FEntries.empty());
}

TEST_F(RecordManagerTest, RecordNumbersAndPositions) {
  OpenNumbers();
  std::vector<TVZPageItemID> ids;
  for (int32_t n = 0; n < 20; ++n) ids.push_back(Add(n));
  // The pages hold records 0-8, 9-17 and 18-19, and deleting ids[2] leaves 8 on the first. Numbers
  // are 1-based, so ids[0] is 1, ids[9] is 8+1 = 9 and ids[19] is 8+9+2 = 19.
  ASSERT_TRUE(FRecords->DeleteRecord(0, ids[2]));
  // The first record of the second page follows the 8 left on the first.
  EXPECT_EQ(FRecords->GetRecNo(0, ids[9]), 9);
  EXPECT_EQ(FRecords->GetRecNo(0, ids[0]), 1);
  EXPECT_EQ(FRecords->GetRecNo(0, ids[19]), 19);
  for (int64_t recNo : {1, 3, 9, 19}) {
    TVZPageItemID id;
    FRecords->SetRecNo(0, id, recNo);
    EXPECT_EQ(FRecords->GetRecNo(0, id), recNo);
  }
  TVZPageItemID id;
  // Only 19 records remain, and numbering starts at 1, so both 20 and 0 are out of range.
  EXPECT_EQ(ErrorCodeOf([&] { FRecords->SetRecNo(0, id, 20); }), 20113);
  EXPECT_EQ(ErrorCodeOf([&] { FRecords->SetRecNo(0, id, 0); }), 20113);
  EXPECT_EQ(FRecords->GetApproximateRecNo(), 9);

  const int64_t position = FRecords->RecordIDToPosition(ids[10]);
  // A position is page number times the page capacity plus the slot, so it converts back to the
  // same identifier.
  EXPECT_EQ(position, int64_t{ids[10].PageNo} * 9 + ids[10].PageItemNo);
  EXPECT_EQ(FRecords->PositionToRecordID(position), ids[10]);
  // The maximum position is the first position past the last page, (last page + 1) * 9.
  EXPECT_EQ(FRecords->GetMaxPosition(0), (int64_t{ids[19].PageNo} + 1) * 9);
  EXPECT_EQ(TVZDiskRecordManager::CompareRecordID(ids[1], ids[10]), -1);
  EXPECT_EQ(TVZDiskRecordManager::CompareRecordID(ids[10], ids[10]), 0);
}

TEST_F(RecordManagerTest, NavigationEdges) {
  OpenNumbers();
  const TVZPageItemID first = Add(1);
  const TVZPageItemID last = Add(2);
  struct Case {
    TVZGetRecordMode mode;
    bool firstPosition, lastPosition;
    TVZPageItemID from;
    TVZGetRecordResult expected;
  };
  // A first- or last-position request with grmCurrent has no current record and answers grrError.
  // So do the empty slot 5 and the negative page number.
  const Case cases[] = {
      {grmPrior, true, false, {}, grrBOF},
      {grmCurrent, true, false, {}, grrError},
      {grmNext, false, true, {}, grrEOF},
      {grmCurrent, false, true, {}, grrError},
      {grmNext, false, false, last, grrEOF},
      {grmPrior, false, false, first, grrBOF},
      {grmCurrent, false, false, {first.PageNo, 5}, grrError},
      {grmCurrent, false, false, {-3, 0}, grrError},
      {grmCurrent, false, false, first, grrOK},
  };
  for (const Case& c : cases) {
    TVZNavigationInfo info;
    info.GetRecordMode = c.mode;
    info.FirstPosition = c.firstPosition;
    info.LastPosition = c.lastPosition;
    info.RecordID = c.from;
    FRecords->GetRecordBuffer(0, info);
    EXPECT_EQ(info.GetRecordResult, c.expected) << static_cast<int>(c.mode);
  }
}

TEST_F(RecordManagerTest, AForeignOrReleasedPageFailsTheCheckAndValidationCounts) {
  OpenNumbers();
  const TVZPageItemID id = Add(1);
  {
    TVZFetchedPage page(PageManager(), 0, id.PageNo, TVZPageType::ptAny);
    // The page now claims another table's object id, so the page check refuses it.
    page->SetObjectID(kTableID + 1);
    page.MarkDirty();
  }
  TVZNavigationInfo info;
  info.GetRecordMode = grmNext;
  info.FirstPosition = true;
  FRecords->GetRecordBuffer(0, info);
  EXPECT_EQ(info.GetRecordResult, grrError);
  // With page checks off, the same request reads the record despite the foreign id.
  FRecords->SetPageCheck(false);
  FRecords->GetRecordBuffer(0, info);
  EXPECT_EQ(info.GetRecordResult, grrOK);

  // The index now claims 5 records on a page that holds 1, which validation reports as 20292.
  FIndex->FEntries[id.PageNo] = 5;
  EXPECT_EQ(ErrorCodeOf([&] { FRecords->ValidateRecordPageIndex(0); }), 20292);
  {
    TVZFetchedPage page(PageManager(), 0, id.PageNo, TVZPageType::ptAny);
    page->SetObjectID(kTableID);
    page.MarkDirty();
  }
  // With the page's own id restored and a predicate that accepts every page, the rebuild recounts
  // from the page and gives one entry of 1.
  FRecords->RebuildRecordPageIndex(0, [](int32_t) { return true; });
  EXPECT_EQ(FRecords->GetRecordCount(), 1);
  EXPECT_EQ(FIndex->FEntries, (std::map<int32_t, int32_t>{{id.PageNo, 1}}));
}

// Files opened from now on are read through a memory view from their first read on (1),
// or never (0).
class TReadsBeforeView {
 public:
  explicit TReadsBeforeView(int32_t reads) { TVZDatabaseFile::SetReadsBeforeView(reads); }
  ~TReadsBeforeView() { TVZDatabaseFile::SetReadsBeforeView(kDefaultReadsBeforeView); }
};

// Listed first, so its constructor runs before RecordManagerTest's and its destructor after,
// keeping the read setting in force for the whole fixture's life.
class RecordsFromTheFileTest : public TReadsBeforeView,
                               public RecordManagerTest,
                               public ::testing::WithParamInterface<int32_t> {
 protected:
  RecordsFromTheFileTest() : TReadsBeforeView(GetParam()) {}

  // Committed, then read by a newly opened file.
  std::vector<TVZPageItemID> CommittedNumbers(int32_t count) {
    OpenNumbers();
    std::vector<TVZPageItemID> ids;
    for (int32_t n = 0; n < count; ++n) ids.push_back(Add(n));
    // Changes are applied to the file before the manager is dropped. The session is then
    // reconnected so records must be read anew.
    PageManager().ApplyChanges(0);
    TVZTableDefinition definition;
    FRecords->SaveMostUpdated(definition);
    // The map index keeps nothing in the file, so its entries are copied here and put back into
    // the new index to stand for the stored page index.
    const std::map<int32_t, int32_t> entries = FIndex->FEntries;
    FRecords.reset();
    FData.DisconnectSession(FSession);
    FData.ConnectSession(FSession);
    auto index = std::make_unique<test::TMapRecordPageIndex>();
    index->FEntries = entries;
    FIndex = index.get();
    FRecords =
        std::make_unique<TVZDiskRecordManager>(PageManager(), FFields, kTableID, std::move(index));
    FRecords->Init(FFields.GetMemoryRecordBufferSize(), FFields.GetDiskRecordBufferSize(), 2);
    // Restores the counts saved by SaveMostUpdated into the rebuilt manager.
    FRecords->LoadMostUpdated(definition);
    return ids;
  }
  TVZGetRecordResult ReadByID(const TVZPageItemID& id, int32_t& number) {
    std::vector<uint8_t> buffer(FFields.GetMemoryRecordBufferSize());
    TVZNavigationInfo info;
    info.GetRecordMode = grmCurrent;
    info.RecordID = id;
    info.RecordBuffer = buffer.data();
    FRecords->GetRecordBuffer(0, info);
    number = static_cast<int32_t>(DecodeFixed32(&buffer[1]));
    return info.GetRecordResult;
  }
  // True when the page is in the shared page cache, that is, when the read fetched the page.
  bool Cached(int32_t pageNo) { return PageManager().GetSharedPages().Find(pageNo) != nullptr; }
};

// A record found by its identifier on a page nobody cached or changed is read from the file
// without the page, unless the page was asked for just before; what it gives is what the
// page gives, and the checks of the page hold.
TEST_P(RecordsFromTheFileTest, RecordsReadByIdentifierAgreeWithTheirPages) {
  // 34 records fill pages of 9, 9, 9 and 7. ids 0, 9, 18 and 27 are the first slot of each page,
  // and 1 and 10 are second slots.
  const std::vector<TVZPageItemID> ids = CommittedNumbers(34);  // 9 a page, 7 on the last
  int32_t number = -1;
  for (const size_t n : {0, 9, 18, 27, 1, 10}) {
    ASSERT_EQ(ReadByID(ids[n], number), grrOK);
    EXPECT_EQ(number, static_cast<int32_t>(n));
    EXPECT_FALSE(Cached(ids[n].PageNo)) << "record " << n << " read from the file";
  }
  // ids[10] was read just before from the same page, so this second request in a row fetches the
  // page into the cache.
  ASSERT_EQ(ReadByID(ids[11], number), grrOK);
  EXPECT_EQ(number, 11);
  EXPECT_TRUE(Cached(ids[11].PageNo)) << "asked for twice in a row: fetched";
  // A record the session changed is read from its changed page.
  ASSERT_TRUE(FRecords->UpdateRecord(0, NumberRecord(500), ids[3]));
  ASSERT_EQ(ReadByID(ids[3], number), grrOK);
  EXPECT_EQ(number, 500);
  // Discards the update to ids[3] so the later reads see committed data.
  PageManager().CancelChanges(0);
  // A free slot and a page of another table answer grrError, as for a fetched page.
  TVZPageItemID freeSlot = ids[27];
  // Slot 8 of the last page, which holds only slots 0 to 6, so the slot is free.
  freeSlot.PageItemNo = static_cast<uint16_t>(FRecords->GetMaxRecordsOnPage() - 1);
  EXPECT_EQ(ReadByID(freeSlot, number), grrError);
  {
    std::fstream file(Path(), std::ios::in | std::ios::out | std::ios::binary);
    // Pages here are 512 bytes, so the page's object id field lies at the offset to the first page
    // plus pageNo * 512 plus kObjectID. Writing kTableID + 1 there makes it a foreign page.
    file.seekp(PageManager().GetOffsetToFirstPage() + int64_t{ids[18].PageNo} * 512 +
               TVZPageHeaderOffsets::kObjectID);
    file.put(static_cast<char>(kTableID + 1));
  }
  // The page was never cached, so this read goes to the file, sees the foreign id and fails
  // without caching the page. The next page still reads.
  EXPECT_EQ(ReadByID(ids[18], number), grrError);
  EXPECT_FALSE(Cached(ids[18].PageNo));
  ASSERT_EQ(ReadByID(ids[28], number), grrOK);
  EXPECT_EQ(number, 28);
}

// Runs every test once with memory-view reads from the first read (1) and once with none (0).
INSTANTIATE_TEST_SUITE_P(ViewOrNot, RecordsFromTheFileTest, ::testing::Values(1, 0));

}  // namespace
}  // namespace vz
