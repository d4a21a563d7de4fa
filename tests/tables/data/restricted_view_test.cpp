// Restricted views: ranges, filters, the record filter callback, DISTINCT, the record bitmap
// behind counts and record numbers, Locate and FindKey.
#include <gtest/gtest.h>

#include <functional>

#include "support/engine_error.h"
#include "table_data_fixture.h"

namespace vz::test {
namespace {

using enum TVZGetRecordMode;
using enum TVZGetRecordResult;
using enum TVZSearchCondition;

// A filter on the id column of a `verk` record.
class TIdFilter : public TVZSQLFilter {
 public:
  TIdFilter(TVZCursor& cursor, std::function<bool(int32_t)> test)
      : LCursor(cursor), FTest(std::move(test)) {}
  bool IsEmpty() const override { return false; }
  bool Matches(std::span<const uint8_t> record) override {
    const TVZFieldDef& id = LCursor.GetFieldDefs().GetFieldDef(0);
    if (IsFieldNull(record, 0)) return false;
    return FTest(static_cast<int32_t>(DecodeFixed32(record.data() + id.FMemoryOffset)));
  }

 private:
  TVZCursor& LCursor;
  std::function<bool(int32_t)> FTest;
};

class RestrictedViewTest : public TTableDataTest {
 protected:
  void SetUp() override {
    CreateVerk();
    TVZTableDataCursor& writer = Open();
    // Day 100 + (7 * id) mod 10: not in id order, two records share each day.
    for (int32_t id = 1; id <= 20; ++id) Insert(writer, {id, Day(100 + (7 * id) % 10), {}});
  }
  static std::unique_ptr<TVZSQLFilter> Ids(TVZCursor& cursor, std::function<bool(int32_t)> test) {
    return std::make_unique<TIdFilter>(cursor, std::move(test));
  }
  // A record buffer of the cursor holding the date as its key.
  static std::vector<uint8_t> DateKey(TVZTableDataCursor& cursor, int32_t day) {
    std::vector<uint8_t> key(cursor.GetRecordBufferSize());
    cursor.InternalInitKeyBuffer(key.data());
    TVZVariant value;
    value.SetAsVZDateTime(Day(day));
    cursor.SetFieldValue(value, kDagsTimi, key.data(), false);
    return key;
  }
  std::vector<int32_t> IdsOf(TVZTableDataCursor& cursor, bool backwards = false) {
    return TTableDataTest::Ids(cursor, backwards);
  }
};

TEST_F(RestrictedViewTest, RangesOnTheCurrentIndex) {
  TVZTableDataCursor& cursor = Open();
  cursor.SetIndexName("ByDate");
  struct Case {
    std::optional<int32_t> start, end;
    bool startExclusive, endExclusive;
    std::vector<int32_t> ids;
  };
  // Day 100 + d holds the ids with 7 id mod 10 = d: d=1 -> 3, 13; d=2 -> 6, 16; d=3 -> 9, 19.
  const std::vector<Case> cases = {
      {101, 103, false, false, {3, 13, 6, 16, 9, 19}},
      {101, 103, true, false, {6, 16, 9, 19}},
      {101, 103, false, true, {3, 13, 6, 16}},
      {102, 102, false, false, {6, 16}},
      {102, 102, true, false, {}},
      {{}, 101, false, false, {10, 20, 3, 13}},
      {108, {}, false, false, {4, 14, 7, 17}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> start = DateKey(cursor, c.start.value_or(0));
    const std::vector<uint8_t> end = DateKey(cursor, c.end.value_or(0));
    cursor.ApplyRange(c.start ? start.data() : nullptr, c.end ? end.data() : nullptr,
                      c.endExclusive, c.startExclusive, 1, 1);
    EXPECT_EQ(IdsOf(cursor), c.ids) << c.start.value_or(-1) << ".." << c.end.value_or(-1);
    std::vector<int32_t> reversed(c.ids.rbegin(), c.ids.rend());
    EXPECT_EQ(IdsOf(cursor, true), reversed);
    EXPECT_EQ(cursor.GetRecordCount(), static_cast<int64_t>(c.ids.size()));
  }
  cursor.ResetRange();
  EXPECT_EQ(cursor.GetRecordCount(), 20);
}

TEST_F(RestrictedViewTest, FiltersCountsAndRecordNumbers) {
  TVZTableDataCursor& cursor = Open();
  cursor.SetSQLFilter(Ids(cursor, [](int32_t id) { return id > 99; }));
  cursor.InternalFirst();
  EXPECT_EQ(cursor.GetRecordBuffer(grmNext), grrEOF);
  EXPECT_EQ(cursor.GetRecordCount(), 0);
  // Seven records: 2, 4, ..., 14.
  cursor.SetSQLFilter(Ids(cursor, [](int32_t id) { return id % 2 == 0 && id <= 14; }));
  EXPECT_EQ(IdsOf(cursor), (std::vector<int32_t>{2, 4, 6, 8, 10, 12, 14}));
  EXPECT_EQ(cursor.GetRecordCount(), 7);
  cursor.SetRecNo(10);
  EXPECT_EQ(cursor.GetRecNo(), 7);
  EXPECT_EQ(Current(cursor).Id, 14);
  cursor.SetRecNo(3);
  EXPECT_EQ(Current(cursor).Id, 6);
  ASSERT_EQ(cursor.GetRecordBuffer(grmNext), grrOK);  // through the bitmap now
  EXPECT_EQ(Current(cursor).Id, 8);
  // In index order the numbers follow the index.
  cursor.SetIndexName("ByDate");
  cursor.SetRecNo(1);
  EXPECT_EQ(Current(cursor).Id, 10);  // day 100 holds 10 and 20; 20 is filtered out
  EXPECT_EQ(cursor.GetRecNo(), 1);
  // The component filter and the record filter callback narrow it further.
  cursor.SetFilterExpression(Ids(cursor, [](int32_t id) { return id != 6; }));
  TVZPageItemID seen;
  cursor.SetFilterRecord([&](TVZCursor& self, const uint8_t* record) {
    seen.PageNo = static_cast<int32_t>(DecodeFixed32(record + self.GetBookmarkOffset()));
    const TVZFieldDef& id = self.GetFieldDefs().GetFieldDef(kId);
    return DecodeFixed32(record + id.FMemoryOffset) != 2;
  });
  cursor.SetIndexName("");
  EXPECT_EQ(IdsOf(cursor), (std::vector<int32_t>{4, 8, 10, 12, 14}));
  EXPECT_GT(seen.PageNo, 0);  // the callback saw the record's identifier as its bookmark
}

TEST_F(RestrictedViewTest, BitmapFollowsOwnEditsAndOtherCursorsChanges) {
  TVZTableDataCursor& cursor = Open();
  TVZTableDataCursor& other = Open();
  cursor.SetSQLFilter(Ids(cursor, [](int32_t id) { return id > 15; }));
  EXPECT_EQ(cursor.GetRecordCount(), 5);
  // A record the view hides is stored and indexed, but not shown.
  Insert(cursor, {3, Day(105), {}});
  EXPECT_EQ(cursor.GetRecordCount(), 5);
  Insert(cursor, {30, Day(105), {}});
  EXPECT_EQ(cursor.GetRecordCount(), 6);
  EXPECT_EQ(other.GetRecordCount(), 22);
  Insert(other, {31, Day(106), {}});
  EXPECT_EQ(cursor.GetRecordCount(), 7);
  EXPECT_EQ(IdsOf(cursor), (std::vector<int32_t>{16, 17, 18, 19, 20, 30, 31}));
}

TEST_F(RestrictedViewTest, LocateFindKeyAndDistinct) {
  TVZTableDataCursor& cursor = Open();
  cursor.SetSQLFilter(Ids(cursor, [](int32_t id) { return id > 4; }));
  TIdFilter twelve(cursor, [](int32_t id) { return id == 12; });
  TIdFilter three(cursor, [](int32_t id) { return id == 3; });
  ASSERT_TRUE(cursor.Locate(&twelve));
  EXPECT_EQ(Current(cursor).Id, 12);
  EXPECT_FALSE(cursor.Locate(&three));  // hidden by the view: the position stays
  EXPECT_EQ(Current(cursor).Id, 12);
  EXPECT_TRUE(cursor.IsAnyRecordMatchCondition(&twelve));
  ExpectEngineError([&] { cursor.Locate(nullptr); }, 10272, "Nil pointer occured");

  cursor.SetIndexName("ByDate");
  const std::vector<uint8_t> key = DateKey(cursor, 103);
  std::memcpy(cursor.GetKeyBuffer(), key.data(), key.size());
  cursor.SetKeyFieldCount(1);
  ASSERT_TRUE(cursor.FindKey(scEqual));
  EXPECT_EQ(Current(cursor).Id, 9);
  ASSERT_TRUE(cursor.FindKey(scGreater));
  EXPECT_EQ(Current(cursor).Id, 12);  // day 104 holds 2 (hidden by the view) and 12

  // One record per day: the first the view shows in index order.
  cursor.ApplyDistinct(1);
  EXPECT_EQ(IdsOf(cursor), (std::vector<int32_t>{10, 13, 6, 9, 12, 5, 8, 11, 14, 7}));
  EXPECT_EQ(cursor.GetRecordCount(), 10);
  EXPECT_EQ(IdsOf(cursor), (std::vector<int32_t>{10, 13, 6, 9, 12, 5, 8, 11, 14, 7}));
}

}  // namespace
}  // namespace vz::test
