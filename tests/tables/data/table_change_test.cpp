// Changing tables through cursors: temporary indexes, adding and deleting indexes, and
// deleting and renaming tables while other cursors use them.
#include <gtest/gtest.h>

#include <regex>

#include "support/engine_error.h"
#include "table_data_fixture.h"

namespace vz::test {
namespace {

// Each test starts from `verk` holding five rows and no open cursor, so every test opens its own
// cursors.
class TableChangeTest : public TTableDataTest {
 protected:
  void SetUp() override {
    CreateVerk();
    TVZTableDataCursor& writer = Open();
    // All five rows share Day(10), so ByDate does not order them. The text is "m" + (6 - id), so
    // id 1 gets "m5" and id 5 gets "m1", the reverse of id order.
    for (int32_t id = 1; id <= 5; ++id) Insert(writer, {id, Day(10), "m" + std::to_string(6 - id)});
    // Drops the writing cursor. Per the comment in the first test, the table data then goes, so
    // each test reopens it from storage.
    FCursors.clear();
  }
};

TEST_F(TableChangeTest, TemporaryIndexesServeTheirSessionAndAreNeverStored) {
  TVZTableDataCursor& cursor = Open();
  std::string name;
  bool created = true;
  // DagsTimi ascending is what the stored ByDate index already covers, so its name comes back and
  // nothing is created.
  cursor.FindOrCreateIndex({"DagsTimi"}, name, created, {"CASE"}, {"ASC"});
  EXPECT_EQ(name, "ByDate");
  EXPECT_FALSE(created);
  // Counted before any temporary index exists, so that after reopening it shows the temporary
  // index was not added to the stored definition.
  const size_t indexCount = static_cast<size_t>(cursor.GetIndexDefs().GetCount());

  // No stored index orders by id descending, so a new one is made.
  cursor.FindOrCreateIndex({"id"}, name, created, {"CASE"}, {"DESC"});
  EXPECT_TRUE(created);
  // The name is TEMPORARY_INDEX_ followed by an uppercase, braced GUID.
  EXPECT_TRUE(std::regex_match(
      name,
      std::regex(
          R"(TEMPORARY_INDEX_\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})")))
      << name;
  cursor.SetIndexName(name);
  EXPECT_EQ(Ids(cursor), (std::vector<int32_t>{5, 4, 3, 2, 1}));
  // Kept up to date by edits, and asked for again it is found, not made again.
  Insert(cursor, {9, Day(1), {}});
  // Id 9 comes first although it was inserted last, so the temporary index took in the insert.
  EXPECT_EQ(Ids(cursor), (std::vector<int32_t>{9, 5, 4, 3, 2, 1}));
  std::string again;
  cursor.FindOrCreateIndex({"id"}, again, created, {"CASE"}, {"DESC"});
  EXPECT_EQ(again, name);
  EXPECT_FALSE(created);

  // A rolled-back change is gone from the temporary index too.
  FSession.StartTransaction();
  Insert(cursor, {7, Day(1), {}});
  // The table data is rolled back for this session first; the test session's own Rollback only
  // clears its transaction flag.
  FData.Rollback(FSession.FSessionID);
  FSession.Rollback();
  EXPECT_EQ(Ids(cursor), (std::vector<int32_t>{9, 5, 4, 3, 2, 1}));

  // Closing every cursor ends the session that the temporary index belonged to.
  FCursors.clear();  // the table data goes with its last cursor
  TVZTableDataCursor& reopened = Open();
  EXPECT_EQ(static_cast<size_t>(reopened.GetIndexDefs().GetCount()), indexCount);
  EXPECT_EQ(reopened.GetIndexDefs().GetIndexDefByName(name), nullptr);
}

TEST_F(TableChangeTest, AddedAndDeletedIndexesReachTheStoredDefinition) {
  TVZTableDataCursor& cursor = Open();
  TVZIndexDef byText;
  byText.FName = "ById";
  byText.FPrimary = true;
  byText.AssignByNames({"id"}, {"DESC"}, {""});
  cursor.AddIndex(byText);
  FCursors.clear();
  TVZTableDataCursor& reopened = Open();
  reopened.SetIndexName("ById");
  EXPECT_EQ(Ids(reopened), (std::vector<int32_t>{5, 4, 3, 2, 1}));
  // Adding an index marked primary also added a constraint to the table.
  EXPECT_EQ(reopened.GetConstraintDefs().GetCount(), 1);  // the primary key's constraint
  reopened.DeleteIndex("ById");
  // Deleting the index the cursor was using leaves it with no current index (-1) and removes the
  // primary key's constraint.
  EXPECT_EQ(reopened.GetIndexID(), -1);
  EXPECT_EQ(reopened.GetConstraintDefs().GetCount(), 0);
  FCursors.clear();
  EXPECT_EQ(Open().GetIndexDefs().GetIndexDefByName("ById"), nullptr);
}

TEST_F(TableChangeTest, AnIndexAddedInARolledBackTransactionIsGone) {
  TVZTableDataCursor& cursor = Open();
  FSession.StartTransaction();
  TVZIndexDef byId;
  byId.FName = "ById";
  byId.AssignByNames({"id"}, {""}, {""});
  cursor.AddIndex(byId);
  // As in the first test, the data rollback goes before the session's.
  FData.Rollback(FSession.FSessionID);
  FSession.Rollback();
  TVZTableData& data = *cursor.GetTableData();
  EXPECT_EQ(data.GetIndexDefs().GetIndexDefByName("ById"), nullptr);
  // Edits after it must not reach the dropped index's pages.
  Insert(cursor, {6, Day(3), {}});
  // ByDate is the only stored index, so it is definition 0; its tree is found by the index's
  // object id.
  TVZBTree* byDate = data.GetIndexManager().GetTree(data.GetIndexDefs().GetIndexDef(0).FObjectID);
  EXPECT_TRUE(byDate->Verify(0).empty());
  // Six entries are the five rows from SetUp plus id 6.
  EXPECT_EQ(byDate->CountEntries(0), 6);
}

TEST_F(TableChangeTest, DeleteAndRenameRefuseTablesOtherCursorsUse) {
  TVZTableDataCursor& first = Open();
  TVZTableDataCursor& second = Open();
  // Deleting and renaming raise different codes (20017 and 10150) but messages of the same form.
  ExpectEngineError([&] { first.DeleteTable(); }, 20017,
                    "Cannot delete table 'verk'. Table is open by another dataset");
  ExpectEngineError([&] { first.RenameTable("done"); }, 10150,
                    "Cannot rename table 'verk'. Table is open by another dataset");
  // With the second cursor closed, the first is the only user, so the rename goes through.
  second.CloseTable();
  first.RenameTable("done");
  EXPECT_EQ(first.GetRecordCount(), 5);
  FCursors.clear();
  // The old name no longer opens; only the code 30396 is checked.
  ExpectEngineError([&] { Open("verk"); }, 30396, "");
  // The table was renamed to "done" but opens as "DONE", so this lookup ignores letter case.
  TVZTableDataCursor& renamed = Open("DONE");
  EXPECT_EQ(renamed.GetRecordCount(), 5);
  renamed.DeleteTable();
  EXPECT_FALSE(FData.TableExists("done"));
}

}  // namespace
}  // namespace vz::test
