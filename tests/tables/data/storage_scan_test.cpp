// A forward read in storage order takes the rest of a record page with the step that enters
// it and hands those rows out without going back to the table: whatever changes between two
// steps (made by the reading cursor, another cursor of its session, in its own transaction,
// or committed by another connection) must show exactly as a row by row read shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "storage/coding.h"
#include "table_data_fixture.h"
#include "tables/records/record_manager.h"

namespace vz::test {
namespace {

using enum TVZGetRecordMode;
using enum TVZGetRecordResult;

struct TScanRow {
  TVZPageItemID RecordID;
  TVerkRow Row;
};

bool Before(const TVZPageItemID& left, const TVZPageItemID& right) {
  return std::tie(left.PageNo, left.PageItemNo) < std::tie(right.PageNo, right.PageItemNo);
}

class StorageScanTest : public TTableDataTest {
 protected:
  StorageScanTest() {
    FData.ConnectSession(FOther.FConnection);
    FOther.FSessionID = FOther.FConnection.SessionID;
  }
  ~StorageScanTest() override {
    FCursors.clear();
    FData.DisconnectSession(FOther.FConnection);
  }

  TVZTableDataCursor& OpenAs(TTestSession& session, const std::string& table) {
    auto cursor = std::make_unique<TVZTableDataCursor>();
    cursor->SetSession(&session);
    cursor->SetDatabaseData(&FData);
    cursor->SetTableName(table);
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    FCursors.push_back(std::move(cursor));
    return *FCursors.back();
  }
  static int32_t SlotsPerPage(TVZTableDataCursor& cursor) {
    return static_cast<TVZDiskRecordManager&>(cursor.GetTableData()->GetRecordManager())
        .GetMaxRecordsOnPage();
  }
  // The id of a record a filter is given.
  static int32_t IdOf(TVZCursor& cursor, const uint8_t* record) {
    return static_cast<int32_t>(
        DecodeFixed32(record + cursor.GetFieldDefs().GetFieldDef(kId).FMemoryOffset));
  }
  static TVerkRow RowOf(int32_t id) { return {id, Day(id), "text " + std::to_string(id)}; }
  // `table` with `pages` full record pages of rows 1, 2, ...; the slots of a page.
  int32_t FillPages(const std::string& table, int32_t pages) {
    CreateVerk(false, table);
    TVZTableDataCursor& writer = Open(table);
    const int32_t slots = SlotsPerPage(writer);
    // One commit for all (a commit each takes a flush each).
    FSession.StartTransaction();
    for (int32_t id = 1; id <= pages * slots; ++id) Insert(writer, RowOf(id));
    FData.Commit(FSession.FSessionID, false);
    FSession.Commit(false);
    return slots;
  }
  static std::vector<TScanRow> Scan(TVZTableDataCursor& cursor) {
    std::vector<TScanRow> rows;
    cursor.InternalFirst();
    while (cursor.GetRecordBuffer(grmNext) == grrOK)
      rows.push_back({cursor.GetCurrentRecordID(), Current(cursor)});
    return rows;
  }
  static void Delete(TVZTableDataCursor& cursor, int32_t id) {
    ASSERT_TRUE(GoTo(cursor, id));
    ASSERT_TRUE(cursor.InternalDelete());
  }
  static void Update(TVZTableDataCursor& cursor, int32_t id, const TVerkRow& row) {
    ASSERT_TRUE(GoTo(cursor, id));
    ASSERT_TRUE(cursor.InternalEdit());
    Fill(cursor, row);
    ASSERT_TRUE(cursor.InternalPost());
  }

  TTestSession FOther;
};

// Pages of S slots, ids in storage order; before the read the row of slot S-3 of the second
// page goes, so that a new row of the table fills that slot. The read stops on slot 2 of
// the second page (row T = S + 3), where the case changes the table; its rows ahead on that
// page were read with the step that entered it.
TEST_F(StorageScanTest, ChangesBetweenStepsShowAsARowByRowReadShowsThem) {
  struct TContext {
    TVZTableDataCursor& Reader;  // the reading cursor
    TVZTableDataCursor& Editor;  // another cursor of its session
    TVZTableDataCursor& Other;   // a cursor of another connection
    int32_t Slots;
    int32_t T;  // the row the reader stands on
  };
  struct TCase {
    const char* Name;
    std::function<void(TContext&)> Before;  // before the read starts
    std::function<void(TContext&)> Change;  // while the reader stands on row T
    std::function<void(TContext&)> After;   // once the read has ended
  };
  const auto none = [](TContext&) {};
  const auto ahead = [](TContext& c) { return c.T + 3; };
  const TVerkRow added{1000, Day(5), "added"};
  const TVerkRow changed{2000, Day(6), "changed"};
  const TCase cases[] = {
      {"another cursor inserts ahead on the page", none,
       [&](TContext& c) { Insert(c.Editor, added); }, none},
      {"another cursor deletes a row ahead", none, [&](TContext& c) { Delete(c.Editor, ahead(c)); },
       none},
      {"another cursor updates a row ahead", none,
       [&](TContext& c) { Update(c.Editor, ahead(c), changed); }, none},
      {"another cursor deletes the reader's row", none, [&](TContext& c) { Delete(c.Editor, c.T); },
       none},
      {"the reader updates its row", none,
       [&](TContext& c) {
         ASSERT_TRUE(c.Reader.InternalEdit());
         Fill(c.Reader, changed);
         ASSERT_TRUE(c.Reader.InternalPost());
       },
       none},
      {"the reader inserts", none, [&](TContext& c) { Insert(c.Reader, added); }, none},
      {"the reader deletes its row", none,
       [&](TContext& c) { ASSERT_TRUE(c.Reader.InternalDelete()); }, none},
      {"its transaction inserts ahead", [&](TContext&) { FSession.StartTransaction(); },
       [&](TContext& c) { Insert(c.Editor, added); },
       [&](TContext&) {
         FData.Rollback(FSession.FSessionID);
         FSession.Rollback();
       }},
      // The page was changed already when the read entered it.
      {"its transaction changed the page before and again between the steps",
       [&](TContext& c) {
         FSession.StartTransaction();
         Update(c.Editor, c.T + 5, changed);
       },
       [&](TContext& c) { Delete(c.Editor, ahead(c)); },
       [&](TContext&) {
         FData.Commit(FSession.FSessionID, false);
         FSession.Commit(false);
       }},
      {"its transaction rolls back a delete ahead made before the read",
       [&](TContext& c) {
         FSession.StartTransaction();
         Delete(c.Editor, ahead(c));
       },
       [&](TContext&) {
         FData.Rollback(FSession.FSessionID);
         FSession.Rollback();
       },
       none},
      {"another connection commits an insert ahead", none,
       [&](TContext& c) { Insert(c.Other, added); }, none},
      {"another connection commits a delete ahead", none,
       [&](TContext& c) { Delete(c.Other, ahead(c)); }, none},
      {"another connection commits an update ahead", none,
       [&](TContext& c) { Update(c.Other, ahead(c), changed); }, none},
      {"another connection's uncommitted delete stays unseen", none,
       [&](TContext& c) {
         FOther.StartTransaction();
         Delete(c.Other, ahead(c));
       },
       [&](TContext&) {
         FData.Rollback(FOther.FSessionID);
         FOther.Rollback();
       }},
  };
  int32_t caseNo = 0;
  // A filtered read (hiding the two rows after T) takes its steps under one table lock per
  // row shown, testing the rows ahead in between.
  for (const bool filtered : {false, true}) {
    for (const TCase& test : cases) {
      SCOPED_TRACE(std::string(test.Name) + (filtered ? ", filtered" : ""));
      const std::string table = "verk" + std::to_string(++caseNo);
      const int32_t slots = FillPages(table, 3);
      ASSERT_GE(slots, 10);
      TContext context{Open(table), Open(table), OpenAs(FOther, table), slots, slots + 3};
      Delete(context.Editor, slots + slots - 2);  // slot S-3 of the second page
      const auto filter = [&](TVZTableDataCursor& cursor) {
        if (!filtered) return;
        cursor.SetFilterRecord([&context](TVZCursor& self, const uint8_t* record) {
          const int32_t id = IdOf(self, record);
          return id != context.T + 1 && id != context.T + 2;
        });
      };
      test.Before(context);
      TVZTableDataCursor& reader = context.Reader;
      filter(reader);
      std::vector<TVerkRow> rows;
      reader.InternalFirst();
      bool changed = false;
      while (reader.GetRecordBuffer(grmNext) == grrOK) {
        rows.push_back(Current(reader));
        if (changed || rows.back().Id != context.T) continue;
        changed = true;
        test.Change(context);
        if (HasFatalFailure()) return;
        // The rows read so far, then those a fresh read shows past where the reader stands.
        std::vector<TVerkRow> expected = rows;
        TVZTableDataCursor& fresh = Open(table);
        filter(fresh);
        for (const TScanRow& row : Scan(fresh)) {
          if (!reader.IsAfterLast() &&
              (reader.IsBeforeFirst() || Before(reader.GetCurrentRecordID(), row.RecordID)))
            expected.push_back(row.Row);
        }
        while (reader.GetRecordBuffer(grmNext) == grrOK) rows.push_back(Current(reader));
        EXPECT_EQ(rows, expected);
      }
      EXPECT_TRUE(changed);
      test.After(context);
    }
  }
}

// Deleted slots on the first and the last page, and a page of which none is left.
TEST_F(StorageScanTest, StepsBothWaysAndPositioningOverDeletedSlots) {
  const int32_t slots = FillPages("verk", 4);
  TVZTableDataCursor& cursor = Open();
  std::vector<int32_t> deleted = {1, 2, slots - 1, 4 * slots};
  for (int32_t id = 2 * slots + 1; id <= 3 * slots; ++id) deleted.push_back(id);
  for (const int32_t id : deleted) Delete(cursor, id);
  std::vector<int32_t> ids;
  for (int32_t id = 1; id <= 4 * slots; ++id) {
    if (std::find(deleted.begin(), deleted.end(), id) == deleted.end()) ids.push_back(id);
  }
  EXPECT_EQ(Ids(cursor), ids);
  std::vector<int32_t> backwards(ids.rbegin(), ids.rend());
  EXPECT_EQ(Ids(cursor, true), backwards);

  // Each step against the list: n next, p prior, r a record number.
  const auto expectSteps = [&](const std::string& steps, int64_t recNo) {
    SCOPED_TRACE(steps);
    cursor.InternalFirst();
    int64_t at = -1;  // index into ids
    for (const char step : steps) {
      if (step == 'r') {
        cursor.SetRecNo(recNo);
        at = recNo - 1;
        ASSERT_EQ(Current(cursor).Id, ids[static_cast<size_t>(at)]);
        continue;
      }
      at += step == 'n' ? 1 : -1;
      ASSERT_EQ(cursor.GetRecordBuffer(step == 'n' ? grmNext : grmPrior), grrOK);
      ASSERT_EQ(Current(cursor).Id, ids[static_cast<size_t>(at)]);
      EXPECT_EQ(cursor.GetRecNo(), at + 1);
    }
  };
  expectSteps("nnnpnnpp", 0);
  expectSteps("nnrnnpn", slots - 3);  // to the last rows of the first page and over
  expectSteps("nrnnnpnn", 2 * slots - 5);
  expectSteps("rpnn", slots - 2);  // the first row of the second page
}

TEST_F(StorageScanTest, AFilterThatRejectsEveryRowOfAPage) {
  const int32_t slots = FillPages("verk", 3);
  TVZTableDataCursor& cursor = Open();
  cursor.SetFilterRecord([&](TVZCursor& self, const uint8_t* record) {
    const int32_t id = IdOf(self, record);
    return id <= slots || id > 2 * slots;
  });
  std::vector<int32_t> ids;
  for (int32_t id = 1; id <= 3 * slots; ++id) {
    if (id <= slots || id > 2 * slots) ids.push_back(id);
  }
  EXPECT_EQ(Ids(cursor), ids);
  EXPECT_EQ(Ids(cursor, true), std::vector<int32_t>(ids.rbegin(), ids.rend()));
}

// The filter runs the caller's code between two rows of one step: a change it makes to
// rows ahead on the page shows in the rows it is asked about next.
TEST_F(StorageScanTest, AFilterThatChangesRowsAheadSeesThemChanged) {
  FillPages("verk", 2);
  TVZTableDataCursor& cursor = Open();
  TVZTableDataCursor& editor = Open();
  bool done = false;
  // At the third row: the step that entered the page has read the rows ahead.
  cursor.SetFilterRecord([&](TVZCursor& self, const uint8_t* record) {
    if (IdOf(self, record) == 3 && !std::exchange(done, true)) {
      Delete(editor, 6);
      Update(editor, 7, {2000, Day(7), "changed"});
    }
    return true;
  });
  cursor.InternalFirst();
  std::vector<TVerkRow> rows;
  for (int32_t i = 0; i < 6 && cursor.GetRecordBuffer(grmNext) == grrOK; ++i)
    rows.push_back(Current(cursor));
  const std::vector<TVerkRow> expected = {RowOf(1), RowOf(2), RowOf(3),
                                          RowOf(4), RowOf(5), {2000, Day(7), "changed"}};
  EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace vz::test
