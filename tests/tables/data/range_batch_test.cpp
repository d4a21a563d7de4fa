// Forward reads of an index range in batches: whatever the batch size, the rows, their
// order and their memos are those of the index walked row by row; rows changed between
// batches are seen as changed; and rows stored out of index order cost each page once per
// batch instead of once per row.
#include "tables/data/range_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "storage/page_manager.h"
#include "table_data_fixture.h"

namespace vz::test {
namespace {

using enum TVZGetRecordMode;
using enum TVZGetRecordResult;

constexpr int32_t kFirstDay = 737000;

// Batches of at most `rows` rows for the scope.
class TBatchRows {
 public:
  explicit TBatchRows(int32_t rows) { TVZRangeBatch::SetRowLimitForTests(rows); }
  ~TBatchRows() { TVZRangeBatch::SetRowLimitForTests(0); }
  TBatchRows(const TBatchRows&) = delete;
  TBatchRows& operator=(const TBatchRows&) = delete;
};

struct TReadRow {
  int32_t Id = 0;
  std::string Memo;
  bool operator==(const TReadRow&) const = default;
};

class RangeBatchTest : public TTableDataTest {
 protected:
  // `count` rows, seven to a day (runs of equal keys), stored in shuffled order, each with a
  // memo naming its id.
  void FillShuffled(const std::string& tableName, int32_t count) {
    std::vector<int32_t> ids(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) ids[static_cast<size_t>(i)] = i;
    std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
    TVZTableDataCursor& writer = Open(tableName);
    writer.BeginBatchUpdate();
    for (const int32_t id : ids) Insert(writer, {id, Day(DayOf(id), 3600000), MemoOf(id)});
    writer.EndBatchUpdate();
  }
  static int32_t DayOf(int32_t id) { return kFirstDay + id / 7; }
  static std::string MemoOf(int32_t id) {
    return "memo " + std::to_string(id) + std::string(static_cast<size_t>(id % 40), 'x');
  }
  static std::vector<uint8_t> DateKey(TVZTableDataCursor& cursor, int32_t day) {
    std::vector<uint8_t> key(static_cast<size_t>(cursor.GetRecordBufferSize()));
    cursor.InternalInitKeyBuffer(key.data());
    TVZVariant value;
    value.SetAsVZDateTime(Day(day, 3600000));
    cursor.SetFieldValue(value, kDagsTimi, key.data(), false);
    return key;
  }
  // The cursor's current row, its memo read as a reader of rows reads it.
  static TReadRow ReadCurrent(TVZTableDataCursor& cursor) {
    TReadRow row;
    TVZVariant value;
    cursor.GetFieldValue(value, kId, false);
    row.Id = value.GetAsInteger();
    EXPECT_TRUE(cursor.GetTableData()->ReadBlobValue(cursor, kTexti, row.Memo));
    return row;
  }
  // The rows of days [from, to] through the range on `index`.
  std::vector<TReadRow> ReadRange(const std::string& tableName, const std::string& index,
                                  int32_t from, int32_t to) {
    TVZTableDataCursor& cursor = Open(tableName);
    cursor.SetIndexName(index);
    const std::vector<uint8_t> start = DateKey(cursor, from);
    const std::vector<uint8_t> end = DateKey(cursor, to);
    const bool descending = index != "ByDate";
    cursor.ApplyRange(descending ? end.data() : start.data(),
                      descending ? start.data() : end.data(), false, false, 1, 1);
    std::vector<TReadRow> rows;
    cursor.InternalFirst();
    while (cursor.GetRecordBuffer(grmNext) == grrOK) rows.push_back(ReadCurrent(cursor));
    return rows;
  }
  // The same rows from the whole index walked row by row, memos read through streams.
  std::vector<TReadRow> WalkIndex(const std::string& tableName, const std::string& index,
                                  int32_t from, int32_t to) {
    TVZTableDataCursor& cursor = Open(tableName);
    cursor.SetIndexName(index);
    std::vector<TReadRow> rows;
    cursor.InternalFirst();
    while (cursor.GetRecordBuffer(grmNext) == grrOK) {
      const TVerkRow row = Current(cursor);
      if (row.DagsTimi->Date >= from && row.DagsTimi->Date <= to)
        rows.push_back({*row.Id, row.Texti.value_or("")});
    }
    return rows;
  }
};

TEST_F(RangeBatchTest, BatchesOfAnySizeGiveTheRowsAndMemosOfTheIndexAscendingAndDescending) {
  CreateVerk();
  FillShuffled("verk", 700);
  TVZTableDataCursor& writer = Open();
  TVZIndexDef descending;
  descending.FName = "ByDateDown";
  descending.AssignByNames({"DagsTimi"}, {"DESC"}, {""});
  writer.AddIndex(descending);
  // Batches that end inside a run of seven equal keys, at its end, and hold the range whole.
  for (const int32_t rows : {1, 3, 7, 10, 0}) {
    const TBatchRows batchRows(rows);
    for (const std::string index : {"ByDate", "ByDateDown"}) {
      SCOPED_TRACE(index + " in batches of " + std::to_string(rows));
      const std::vector<TReadRow> expected =
          WalkIndex("verk", index, kFirstDay + 10, kFirstDay + 40);
      ASSERT_EQ(expected.size(), 31U * 7);
      EXPECT_EQ(ReadRange("verk", index, kFirstDay + 10, kFirstDay + 40), expected);
    }
  }
}

TEST_F(RangeBatchTest, RowsChangedBetweenBatchesInTheSessionsOwnTransactionAreSeenChanged) {
  const TBatchRows batchRows(4);
  // After the last row of a batch (the first of day 3), and inside one (its second).
  for (const size_t changeAfter : {8U, 9U}) {
    SCOPED_TRACE("changed after row " + std::to_string(changeAfter));
    const std::string table = "verk" + std::to_string(changeAfter);
    CreateVerk(true, table);
    FillShuffled(table, 140);  // days 0..19
    TVZTableDataCursor& cursor = Open(table);
    cursor.SetIndexName("ByDate");
    const std::vector<uint8_t> start = DateKey(cursor, kFirstDay + 2);
    const std::vector<uint8_t> end = DateKey(cursor, kFirstDay + 15);
    cursor.ApplyRange(start.data(), end.data(), false, false, 1, 1);
    TVZTableDataCursor& editor = Open(table);
    FSession.StartTransaction();
    std::vector<TReadRow> rows;
    cursor.InternalFirst();
    while (cursor.GetRecordBuffer(grmNext) == grrOK) {
      rows.push_back(ReadCurrent(cursor));
      if (rows.size() != changeAfter) continue;
      // A row ahead gets a new memo, one ahead goes, one read already moves ahead, and a
      // new one comes ahead.
      ASSERT_TRUE(GoTo(editor, 80));  // day 11
      ASSERT_TRUE(editor.InternalEdit());
      SetText(editor, "changed 80");
      ASSERT_TRUE(editor.InternalPost());
      ASSERT_TRUE(GoTo(editor, 50));  // day 7
      ASSERT_TRUE(editor.InternalDelete());
      ASSERT_TRUE(GoTo(editor, 15));  // day 2
      ASSERT_TRUE(editor.InternalEdit());
      TVZVariant date;
      date.SetAsVZDateTime(Day(kFirstDay + 12, 3600000));
      SetValue(editor, kDagsTimi, date);
      ASSERT_TRUE(editor.InternalPost());
      Insert(editor, {1000, Day(kFirstDay + 9, 3600000), "new 1000"});
    }
    FSession.Commit(false);
    // The rows read before the change, then the index as it is now past the last of them.
    std::vector<TReadRow> expected(rows.begin(), rows.begin() + changeAfter);
    const std::vector<TReadRow> now = WalkIndex(table, "ByDate", kFirstDay + 3, kFirstDay + 15);
    auto last = std::find(now.begin(), now.end(), rows[changeAfter - 1]);
    ASSERT_NE(last, now.end());
    expected.insert(expected.end(), last + 1, now.end());
    EXPECT_EQ(rows, expected);
    const auto find = [&](int32_t id) {
      return std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.Id == id; });
    };
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const auto& row) { return row.Id == 15; }),
              2);
    EXPECT_EQ(find(50), rows.end());
    ASSERT_NE(find(80), rows.end());
    EXPECT_EQ(find(80)->Memo, "changed 80");
    ASSERT_NE(find(1000), rows.end());
    EXPECT_EQ(find(1000)->Memo, "new 1000");
  }
}

TEST_F(RangeBatchTest, RowsStoredOutOfIndexOrderReadEachPageOncePerBatch) {
  CreateVerk();
  FillShuffled("verk", 2100);
  // A cache far smaller than the rows' pages: a page read row by row is mostly read again.
  FData.GetPageManager()->SetCacheCapacity(8);
  const uint64_t before = TVZPageManager::GetPagesReadCount();
  const std::vector<TReadRow> rows = ReadRange("verk", "ByDate", kFirstDay + 50, kFirstDay + 249);
  const uint64_t pagesRead = TVZPageManager::GetPagesReadCount() - before;
  ASSERT_EQ(rows.size(), 1400U);
  // Row by row that is more than a page a row; in batches (of 64, 128, ... rows) each of the
  // table's 150 record and memo pages is read once per batch at most.
  EXPECT_LT(pagesRead, rows.size() * 2 / 3) << pagesRead << " pages";
}

}  // namespace
}  // namespace vz::test
