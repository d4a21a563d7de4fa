// A WHERE condition as the cursor's SQL filter: the index on the compared column is used
// when the range is narrow, storage order when reading everything is cheaper, and either
// way the rows are the ones a plain scan finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/code_page.h"
#include "sql/expr/cursor_field_source.h"
#include "sql/expr/expression_filter.h"
#include "storage/interrupt.h"
#include "support/engine_error.h"
#include "table_data_fixture.h"

namespace vz::test {
namespace {

using enum TVZGetRecordMode;
using enum TVZGetRecordResult;

constexpr int32_t kRows = 1500;
constexpr int32_t kFirstDay = 737000;

class SqlFilterScanTest : public TTableDataTest {
 protected:
  void SetUp() override {
    std::vector<int32_t> days(kRows);
    for (int32_t i = 0; i < kRows; ++i) days[static_cast<size_t>(i)] = kFirstDay + i;
    CreateVerk(true, "dateorder");
    Fill("dateorder", days);
    std::shuffle(days.begin(), days.end(), std::mt19937(20240305));
    CreateVerk(true, "randomorder");
    Fill("randomorder", days);
  }
  // Fill aborts on the first failed insert, because ASSERT_TRUE returns from this function; the id
  // stored is the insert position i, so in randomorder the ids do not follow the days.
  void Fill(const std::string& tableName, const std::vector<int32_t>& days) {
    TVZTableDataCursor& writer = Open(tableName);
    writer.BeginBatchUpdate();
    for (int32_t i = 0; i < kRows; ++i) {
      // Each record buffer is reset before its fields are set, so a field left unset does not
      // carry the previous row's value.
      writer.InternalInitRecord(writer.GetCurrentRecordBuffer(), true);
      Fill1(writer, i, days[static_cast<size_t>(i)]);
      ASSERT_TRUE(writer.InternalInsert());
    }
    writer.EndBatchUpdate();
  }
  // Writes one row: its id, and its day with the extra argument Day takes, so the stored DagsTimi
  // carries a time of day and not only a date.
  static void Fill1(TVZTableDataCursor& writer, int32_t id, int32_t day) {
    TVZVariant value;
    value.SetAsInteger(id);
    SetValue(writer, kId, value);
    value.SetAsVZDateTime(Day(day, 3600000));
    SetValue(writer, kDagsTimi, value);
  }
  // The date goes to ANSI text and then to UTF-16 so it can be spliced into a filter literal; the
  // text has no time part, so as a lower bound it starts at the beginning of the day.
  static std::u16string DateText(int32_t day) {
    TVZVariant value;
    value.SetAsVZDateTime(Day(day));
    return AnsiToUnicode(value.GetAsAnsiString());
  }

  // Ids and Days are parallel, one entry per row read; IndexID keeps -1 when no row was read,
  // because it is only set inside the read loop.
  struct TScan {
    std::vector<int32_t> Ids;
    std::vector<int32_t> Days;
    int32_t IndexID = -1;
  };
  // The ids the WHERE condition selects from the table, and the index the scan took.
  TScan Where(const std::string& tableName, int32_t fromDay, int32_t toDay) {
    TVZTableDataCursor& cursor = Open(tableName);
    TVZCursorFieldSource fields(cursor);
    TVZExpression condition;
    condition.ParseForFilter(&fields,
                             u"DagsTimi >= '" + DateText(fromDay) + u"' AND DagsTimi <= '" +
                                 DateText(toDay) + u" 23:59:59'",
                             false, false);
    // The filter is set before InternalFirst, so the scan plan is chosen for this condition before
    // the first step.
    cursor.SetSQLFilter(std::make_unique<TVZExpressionFilter>(condition));
    TScan scan;
    cursor.InternalFirst();
    while (cursor.GetRecordBuffer(grmNext) == grrOK) {
      const TVerkRow row = Current(cursor);
      scan.Ids.push_back(*row.Id);
      scan.Days.push_back(row.DagsTimi->Date);
      // The plan is read after a row was fetched; an IndexID of -1 means the rows came in storage
      // order.
      scan.IndexID = cursor.GetScanPlan().IndexID;
    }
    // Clearing the filter lets later reads on this cursor see every row.
    cursor.SetSQLFilter(nullptr);
    return scan;
  }
  // The same rows by reading every record and comparing the day.
  std::vector<int32_t> PlainScan(const std::string& tableName, int32_t fromDay, int32_t toDay) {
    TVZTableDataCursor& cursor = Open(tableName);
    std::vector<int32_t> ids;
    cursor.InternalFirst();
    while (cursor.GetRecordBuffer(grmNext) == grrOK) {
      const TVerkRow row = Current(cursor);
      if (row.DagsTimi->Date >= fromDay && row.DagsTimi->Date <= toDay) ids.push_back(*row.Id);
    }
    return ids;
  }
};

// Only one interrupt is requested: the first fetch raises error 30610, and after InternalFirst the
// next fetch returns grrOK, so the request is consumed by that first fetch.
TEST_F(SqlFilterScanTest, AnInterruptStopsAFilteredScanOnceAndTheNextScanRuns) {
  TVZTableDataCursor& cursor = Open("randomorder");
  TVZCursorFieldSource fields(cursor);
  TVZExpression condition;
  condition.ParseForFilter(&fields, u"DagsTimi >= '" + DateText(kFirstDay) + u"'", false, false);
  cursor.SetSQLFilter(std::make_unique<TVZExpressionFilter>(condition));
  cursor.InternalFirst();
  RequestInterrupt();
  ExpectEngineError([&] { cursor.GetRecordBuffer(grmNext); }, 30610, "Statement interrupted");
  cursor.InternalFirst();
  EXPECT_EQ(cursor.GetRecordBuffer(grmNext), grrOK);
  cursor.SetSQLFilter(nullptr);
}

TEST_F(SqlFilterScanTest, NarrowRangesFollowTheIndexWideOnesReadInStorageOrder) {
  struct Case {
    std::string TableName;
    int32_t From, To;
    bool UsesIndex;
    size_t Rows;
  };
  // There is one row per day for days 0..1499 after kFirstDay; for example, 700..712 selects 13
  // rows, 50..1450 selects 1401, 1499..1600 finds only day 1499, and 2000..2100 lies past every
  // day, so it finds 0.
  const std::vector<Case> cases = {
      {"randomorder", kFirstDay + 700, kFirstDay + 712, true, 13},
      {"dateorder", kFirstDay + 700, kFirstDay + 712, true, 13},
      {"randomorder", kFirstDay + 50, kFirstDay + 1450, false, 1401},
      {"randomorder", kFirstDay + 1499, kFirstDay + 1600, true, 1},
      {"randomorder", kFirstDay + 2000, kFirstDay + 2100, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.TableName + " " + std::to_string(c.From - kFirstDay));
    const TScan scan = Where(c.TableName, c.From, c.To);
    // An empty result leaves IndexID at -1 whatever plan was chosen, so the plan can only be
    // checked when rows were found.
    if (!scan.Ids.empty()) {
      EXPECT_EQ(scan.IndexID != -1, c.UsesIndex);
    }
    std::vector<int32_t> expected = PlainScan(c.TableName, c.From, c.To);
    std::vector<int32_t> found = scan.Ids;
    // Index order is date order.
    if (c.UsesIndex) {
      EXPECT_TRUE(std::is_sorted(scan.Days.begin(), scan.Days.end()));
    }
    // Both lists are sorted because a storage-order read of randomorder returns rows in insert
    // order, not date order.
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(found.size(), c.Rows);
  }
}

// A fifth of the days of a table larger than the page cache: read through the index where
// the rows lie in date order, but in storage order where they lie at random, which would
// cost a page a row through the index.
TEST_F(SqlFilterScanTest, ARangeOfScatteredRowsReadsInStorageOrderSooner) {
  // With 8 cache pages the table no longer fits in the cache, so reading the scattered rows of
  // randomorder through the index would cost about a page read per row.
  FData.GetPageManager()->SetCacheCapacity(8);
  for (const auto& [tableName, usesIndex] :
       {std::pair{"dateorder", true}, {"randomorder", false}}) {
    SCOPED_TRACE(tableName);
    // Days 600..899 inclusive are 300 rows, a fifth of the 1500.
    const TScan scan = Where(tableName, kFirstDay + 600, kFirstDay + 899);
    EXPECT_EQ(scan.IndexID != -1, usesIndex);
    EXPECT_EQ(scan.Ids.size(), 300U);
  }
}

TEST_F(SqlFilterScanTest, EqualitiesOnTheNextIndexColumnsNarrowTheBound) {
  // Ten rows a day; an index on (DagsTimi, id).
  CreateVerk(false, "daily");
  TVZTableDataCursor& writer = Open("daily");
  for (int32_t i = 0; i < 300; ++i) {
    writer.InternalInitRecord(writer.GetCurrentRecordBuffer(), true);
    // Ten rows a day, using i / 10: day kFirstDay+12 holds ids 120..129.
    Fill1(writer, i, kFirstDay + i / 10);
    ASSERT_TRUE(writer.InternalInsert());
  }
  TVZIndexDef index;
  index.FName = "ByDayAndId";
  index.AssignByNames({"DagsTimi", "id"}, {"", ""}, {"", ""});
  // The index is added after the rows exist, so AddIndex must cover rows already stored.
  writer.AddIndex(index);

  struct Case {
    std::u16string IdCondition;
    int32_t KeyFieldCount;
    std::vector<int32_t> Ids;
  };
  // An equality on id extends the key bound to both fields, even for id 135, which lies on day 13
  // and so gives no row; a range or an OR on id leaves the bound on DagsTimi alone and is tested
  // per row.
  const std::vector<Case> cases = {
      {u"id = 125", 2, {125}},
      {u"id = 135", 2, {}},  // another day's id
      {u"id >= 127", 1, {127, 128, 129}},
      {u"(id = 125 OR id = 126)", 1, {125, 126}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.IdCondition));
    TVZTableDataCursor& cursor = Open("daily");
    TVZCursorFieldSource fields(cursor);
    TVZExpression condition;
    condition.ParseForFilter(
        &fields, u"DagsTimi = '" + DateText(kFirstDay + 12) + u" 01:00:00' AND " + c.IdCondition,
        false, false);
    cursor.SetSQLFilter(std::make_unique<TVZExpressionFilter>(condition));
    std::vector<int32_t> ids;
    cursor.InternalFirst();
    while (cursor.GetRecordBuffer(grmNext) == grrOK) ids.push_back(*Current(cursor).Id);
    EXPECT_EQ(ids, c.Ids);
    EXPECT_NE(cursor.GetScanPlan().IndexID, -1);
    EXPECT_EQ(cursor.GetScanPlan().Start.KeyFieldCount, c.KeyFieldCount);
    cursor.SetSQLFilter(nullptr);
  }
}

// Ranges and comparisons of columns with constants are tested on the record's bytes, not
// through the expression's values: each must pass exactly the rows the expression passes
// (an OR keeps a condition on the expression's own path), NULLs and mixed types included.
TEST_F(SqlFilterScanTest, ComparisonsOnRecordBytesPassWhatTheExpressionPasses) {
  // Every row with i % 7 == 0 (0, 7, ..., 196) keeps DagsTimi NULL; the other rows cycle over 20
  // days.
  CreateVerk(false, "somenull");
  TVZTableDataCursor& writer = Open("somenull");
  for (int32_t i = 0; i < 200; ++i) {
    writer.InternalInitRecord(writer.GetCurrentRecordBuffer(), true);
    TVZVariant value;
    value.SetAsInteger(i);
    SetValue(writer, kId, value);
    if (i % 7 != 0) {
      value.SetAsVZDateTime(Day(kFirstDay + i % 20, i * 1000));
      SetValue(writer, kDagsTimi, value);
    }
    ASSERT_TRUE(writer.InternalInsert());
  }
  // Each call opens a fresh cursor, so no scan state is shared between conditions.
  const auto ids = [&](const std::u16string& where) {
    TVZTableDataCursor& cursor = Open("somenull");
    TVZCursorFieldSource fields(cursor);
    TVZExpression condition;
    condition.ParseForFilter(&fields, where, false, false);
    cursor.SetSQLFilter(std::make_unique<TVZExpressionFilter>(condition));
    std::vector<int32_t> found;
    cursor.InternalFirst();
    while (cursor.GetRecordBuffer(grmNext) == grrOK) found.push_back(*Current(cursor).Id);
    cursor.SetSQLFilter(nullptr);
    std::sort(found.begin(), found.end());
    return found;
  };
  const std::u16string day5 = u"'" + DateText(kFirstDay + 5) + u"'";
  const std::u16string day12 = u"'" + DateText(kFirstDay + 12) + u" 23:59:59'";
  const std::u16string conditions[] = {
      u"DagsTimi >= " + day5 + u" AND DagsTimi <= " + day12,
      day5 + u" <= DagsTimi AND id > 100",
      u"DagsTimi <> " + day5,
      u"DagsTimi < " + day12 + u" AND DagsTimi > " + day5 + u" AND id <> 33",
      u"id = 42",
      u"id >= 150.5",
      u"150 < id",
      u"id <= 3 AND DagsTimi = NULL",
  };
  for (const std::u16string& condition : conditions) {
    SCOPED_TRACE(Utf16ToUtf8(condition));
    const std::vector<int32_t> direct = ids(condition);
    // Ids run 0..199, so OR id < -1 adds no row; it only keeps the whole condition on the
    // expression's own path, and both results must match.
    EXPECT_EQ(direct, ids(u"(" + condition + u") OR id < -1"));
    // A condition without NULL must select at least one row, so an empty result on both paths
    // cannot pass as a match.
    EXPECT_FALSE(direct.empty() && condition.find(u"NULL") == std::u16string::npos);
  }
}

}  // namespace
}  // namespace vz::test
