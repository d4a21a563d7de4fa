// Editing records and tables: where the cursor stands after a delete, index upkeep on
// update, emptying, constraints, transactions and batches, BLOB values of copied records,
// and a rolled-back transaction that leaves no trace.
#include <gtest/gtest.h>

#include <set>

#include "support/engine_error.h"
#include "support/process.h"
#include "table_data_fixture.h"
#include "tables/records/table_records.h"

namespace vz::test {
namespace {

using enum TVZGetRecordMode;
using enum TVZGetRecordResult;

// Each test starts with the verk table created. The helpers reach through a cursor to the table
// data it shares with other cursors.
class EditingTest : public TTableDataTest {
 protected:
  void SetUp() override { CreateVerk(); }
  TVZTableData& Data(TVZTableDataCursor& cursor) { return *cursor.GetTableData(); }
  TVZIndexDef& DateIndex(TVZTableDataCursor& cursor) {
    return *Data(cursor).GetIndexDefs().GetIndexDefByName("ByDate");
  }
  // Reads a whole page raw, so a test can compare its bytes before and after a change.
  std::vector<uint8_t> Page(int32_t pageNo) {
    std::vector<uint8_t> bytes(FData.GetPageManager()->GetPageSize());
    FData.GetPageManager()->ReadPageRegion(bytes.data(), pageNo, 0,
                                           static_cast<int32_t>(bytes.size()));
    return bytes;
  }
  // Collects the page numbers the free-space map marks as used, so a rollback can be checked to
  // give back every page it took.
  std::set<int32_t> UsedPages() {
    TVZDiskPageManager& pages = *FData.GetPageManager();
    std::set<int32_t> used;
    for (int32_t pageNo = 0; pageNo < pages.GetPageCount(); ++pageNo) {
      if (pages.GetFreeSpaceManager().GetPageUsageFromPFS(pageNo)) used.insert(pageNo);
    }
    return used;
  }
  // Every index and the BLOB storage of the table are consistent with its records.
  void ExpectConsistent(TVZTableDataCursor& cursor) {
    TVZTableData& data = Data(cursor);
    // Every index tree must verify with no messages and hold exactly one entry per record. The
    // BLOB manager, opened at the table's BLOB page index root, is then checked against the same
    // records.
    for (int32_t i = 0; i < data.GetIndexDefs().GetCount(); ++i) {
      TVZBTree* tree = data.GetIndexManager().GetTree(data.GetIndexDefs().GetIndexDef(i).FObjectID);
      EXPECT_TRUE(tree->Verify(0).empty());
      EXPECT_EQ(tree->CountEntries(0), data.GetTableRecordCount());
    }
    auto& disk = static_cast<TVZDiskTableData&>(data);
    TVZTableRecords records(disk.GetTable());
    TVZDiskBlobManager blobs(*FData.GetPageManager(), data.GetFieldDefs(), disk.GetTableID());
    blobs.OpenBlobPageIndex(disk.GetTable().GetDefinition().FBlobPageIndexRoot);
    EXPECT_TRUE(blobs.Verify(0, records).empty());
  }
};

TEST_F(EditingTest, DeleteLeavesTheCursorOnTheNextThenThePreviousThenBeforeTheFirst) {
  TVZTableDataCursor& cursor = Open();
  // Dates 199, 198 and 197 for ids 1, 2 and 3 make the ByDate order 3, 2, 1, the reverse of the
  // ids.
  for (int32_t id = 1; id <= 3; ++id) Insert(cursor, {id, Day(200 - id), "t"});
  cursor.SetIndexName("ByDate");  // order 3, 2, 1
  ASSERT_TRUE(GoTo(cursor, 2));
  // Deleting the middle record (2) leaves the cursor on 1, the next in index order. Deleting 1,
  // which is then last, falls back to 3. Deleting the only remaining record leaves the cursor
  // before the first.
  ASSERT_TRUE(cursor.InternalDelete());
  ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
  EXPECT_EQ(Current(cursor).Id, 1);  // the next in index order
  ASSERT_TRUE(cursor.InternalDelete());
  ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
  EXPECT_EQ(Current(cursor).Id, 3);  // none after it: the previous
  ASSERT_TRUE(cursor.InternalDelete());
  EXPECT_TRUE(cursor.IsBeforeFirst());
  EXPECT_EQ(cursor.GetRecordBuffer(grmNext), grrEOF);
  ExpectConsistent(cursor);
}

TEST_F(EditingTest, UpdatesKeepIndexesInStepAndTouchThemOnlyWhenAKeyChanges) {
  TVZTableDataCursor& cursor = Open();
  for (int32_t id = 1; id <= 3; ++id) Insert(cursor, {id, Day(100 + id), "old"});
  // The root page bytes and the index's FTableState are taken before a text-only update.
  const int32_t rootPageNo = DateIndex(cursor).FRootPageNo;
  const std::vector<uint8_t> rootBefore = Page(rootPageNo);
  const int32_t stateBefore = DateIndex(cursor).FTableState;
  ASSERT_TRUE(GoTo(cursor, 2));
  ASSERT_TRUE(cursor.InternalEdit());
  SetText(cursor, "a much longer new text than before");
  ASSERT_TRUE(cursor.InternalPost());
  // The date key did not change, so the ByDate root page is byte-for-byte the same, yet the
  // index's FTableState still rises by one.
  EXPECT_EQ(Page(rootPageNo), rootBefore);
  EXPECT_EQ(DateIndex(cursor).FTableState, stateBefore + 1);

  // Moving record 2's date to day 50 puts it first in ByDate: dates 50, 101 and 103 give ids 2, 1,
  // 3.
  ASSERT_TRUE(cursor.InternalEdit());
  TVZVariant date;
  date.SetAsVZDateTime(Day(50));
  SetValue(cursor, kDagsTimi, date);
  ASSERT_TRUE(cursor.InternalPost());
  cursor.SetIndexName("ByDate");
  EXPECT_EQ(Ids(cursor), (std::vector<int32_t>{2, 1, 3}));
  ASSERT_TRUE(GoTo(cursor, 2));
  EXPECT_EQ(Current(cursor), (TVerkRow{2, Day(50), "a much longer new text than before"}));
  ExpectConsistent(cursor);
}

TEST_F(EditingTest, EmptyTableKeepsIndexRootsAndRestartsAutoIncrements) {
  TVZTableDefinition definition;
  auto& nr = static_cast<TVZFieldDef&>(definition.GetFieldDefs().AddCreated());
  nr.FName = "nr";
  // An auto-increment field with initial value 10 gives 11 to the first insert and 12 to the
  // second.
  nr.SetFieldDefDataType(TVZAdvancedFieldType::aftAutoIncInteger, 0);
  nr.FAutoincInitialValue = 10;
  definition.GetFieldDefs().RecalcFieldOffsets();
  auto& index = static_cast<TVZIndexDef&>(definition.GetIndexDefs().AddCreated());
  index.FName = "ByNr";
  index.AssignByNames({"nr"}, {""}, {""});
  TVZTableDataCursor creator;
  creator.SetSession(&FSession);
  creator.SetDatabaseData(&FData);
  creator.SetTableName("counted");
  creator.CreateTable(definition.GetFieldDefs(), definition.GetIndexDefs(),
                      definition.GetConstraintDefs());
  TVZTableDataCursor& cursor = Open("counted");
  // Inserts a fresh record and reads back field 0, so the test sees the value the table assigned.
  const auto insert = [&] {
    cursor.InternalInitRecord(cursor.GetCurrentRecordBuffer(), true);
    EXPECT_TRUE(cursor.InternalInsert());
    TVZVariant value;
    cursor.GetFieldValue(value, 0, false);
    return value.GetAsInteger();
  };
  EXPECT_EQ(insert(), 11);
  EXPECT_EQ(insert(), 12);
  const int32_t root = Data(cursor).GetIndexDefs().GetIndexDef(0).FRootPageNo;
  // Emptying removes the rows but keeps the index's root page number, and the counter starts again
  // at 11.
  cursor.EmptyTable();
  EXPECT_EQ(cursor.GetRecordCount(), 0);
  EXPECT_EQ(Data(cursor).GetIndexDefs().GetIndexDef(0).FRootPageNo, root);
  EXPECT_EQ(insert(), 11);
  EXPECT_EQ(cursor.GetRecordCount(), 1);
}

TEST_F(EditingTest, ConstraintsRefuseBadRecordsWithTheirErrors) {
  TVZTableDataCursor& cursor = Open();
  TVZIndexDef unique;
  unique.FName = "UniqueId";
  unique.FUnique = true;
  unique.AssignByNames({"id"}, {""}, {""});
  // Adds a unique index on id, a NOT NULL rule on DagsTimi and a 0..100 range check on id. Each
  // case below breaks exactly one of these.
  cursor.AddIndex(unique);
  TVZConstraintDefs& constraints = Data(cursor).GetConstraintDefs();
  constraints.AddNotNull("DateNeeded", "DagsTimi");
  TVZVariant low, high;
  low.SetAsInteger(0);
  high.SetAsInteger(100);
  constraints.AddCheck("IdRange", "id", low, high);
  // Stored with the table, as a table created with them would have them.
  static_cast<TVZDiskTableData&>(Data(cursor)).GetTable().SaveMetadata(0);
  FData.GetPageManager()->ApplyChanges(0);
  Insert(cursor, {1, Day(1), {}});
  struct Case {
    TVerkRow Row;
    int32_t Code;
    std::string Text;
  };
  const std::vector<Case> cases = {
      {{2, {}, {}},
       30026,
       "Constraint 'DateNeeded' violated. Value in field 'DagsTimi' cannot be null"},
      {{-1, Day(1), {}},
       30029,
       "Constraint 'IdRange' violated. Value in field 'id' cannot be lower than '0'"},
      {{101, Day(1), {}},
       30030,
       "Constraint 'IdRange' violated. Value in field 'id' cannot be greater than '100'"},
      {{1, Day(2), {}}, 30320, "Constraint unique 'C_Unique$id' violated. Duplicate found."},
  };
  for (const Case& c : cases) {
    cursor.InternalInitRecord(cursor.GetCurrentRecordBuffer(), true);
    Fill(cursor, c.Row);
    ExpectEngineError([&] { cursor.InternalInsert(); }, c.Code, c.Text);
  }
  // None of the refused inserts was stored, so only the first record is counted.
  EXPECT_EQ(cursor.GetRecordCount(), 1);
  // A record keeps its own key on update.
  ASSERT_TRUE(GoTo(cursor, 1));
  ASSERT_TRUE(cursor.InternalEdit());
  TVZVariant date;
  date.SetAsVZDateTime(Day(3));
  // Changing only the date keeps id 1, which must not count as a duplicate of the record itself.
  SetValue(cursor, kDagsTimi, date);
  EXPECT_TRUE(cursor.InternalPost());
  std::string indexName;
  // With false, IsUniqueConstraintFailed reports no failure. With true, it reports one and sets
  // indexName to UniqueId.
  EXPECT_FALSE(Data(cursor).Writer().IsUniqueConstraintFailed(cursor, false, indexName));
  EXPECT_TRUE(Data(cursor).Writer().IsUniqueConstraintFailed(cursor, true, indexName));
  EXPECT_EQ(indexName, "UniqueId");
  ExpectConsistent(cursor);
}

TEST_F(EditingTest, ACopiedRecordGetsItsOwnBlobValue) {
  TVZTableDataCursor& cursor = Open();
  const std::string longText(5000, 'x');  // on pages of its own
  Insert(cursor, {1, Day(1), longText});
  Insert(cursor, {2, Day(2), "short"});
  // Insert copies of the stored records, BLOB references included.
  for (const int32_t id : {1, 2}) {
    ASSERT_TRUE(GoTo(cursor, id));
    TVZVariant newId;
    newId.SetAsInteger(id + 10);
    SetValue(cursor, kId, newId);
    ASSERT_TRUE(cursor.InternalInsert());
  }
  // The originals are deleted. Their copies must still read the full 5000-character text, which
  // shows each copy has its own BLOB value.
  for (const int32_t id : {1, 2}) {
    ASSERT_TRUE(GoTo(cursor, id));
    ASSERT_TRUE(cursor.InternalDelete());
  }
  ASSERT_TRUE(GoTo(cursor, 11));
  EXPECT_EQ(Current(cursor).Texti, longText);
  ASSERT_TRUE(GoTo(cursor, 12));
  EXPECT_EQ(Current(cursor).Texti, "short");
  // Setting a BLOB NULL frees its value.
  ASSERT_TRUE(cursor.InternalEdit());
  SetText(cursor, {});
  ASSERT_TRUE(cursor.InternalPost());
  EXPECT_EQ(Current(cursor).Texti, std::nullopt);
  ExpectConsistent(cursor);
}

TEST_F(EditingTest, RenameFieldFollowsIntoIndexesWhateverTheCase) {
  TVZTableDataCursor& cursor = Open();
  Insert(cursor, {1, Day(1), {}});
  // RenameField refuses an unknown name (30343) and a new name that already exists (30344).
  ExpectEngineError([&] { cursor.RenameField("nosuch", "x"); }, 30343, "Field 'nosuch' not found");
  ExpectEngineError([&] { cursor.RenameField("id", "texti"); }, 30344,
                    "Cannot rename field 'id'. Field 'texti' already exists");
  // The old name matches regardless of case, and the ByDate index column follows the new name.
  cursor.RenameField("DAGSTIMI", "When");
  EXPECT_EQ(DateIndex(cursor).GetIndexColumn(0).FFieldName, "When");
  // Closing every cursor makes the reopened one read the stored definition, not the one held in
  // memory.
  FCursors.clear();  // the stored definition says the same
  TVZTableDataCursor& reopened = Open();
  EXPECT_EQ(reopened.GetFieldDefs().GetFieldDef(kDagsTimi).FName, "When");
  reopened.SetIndexName("ByDate");
  EXPECT_EQ(Ids(reopened), std::vector<int32_t>{1});
}

TEST_F(EditingTest, BatchesWaitForTheirEndAndDoNothingInsideATransaction) {
  TVZTableDataCursor& cursor = Open();
  cursor.BeginBatchUpdate();
  Insert(cursor, {1, Day(1), {}});
  Insert(cursor, {2, Day(2), {}});
  // Cancelling the batch drops both inserts, so a fresh cursor counts 0.
  cursor.CancelBatchUpdate();
  FCursors.clear();
  EXPECT_EQ(Open().GetRecordCount(), 0);

  FSession.FInTransaction = true;
  TVZTableDataCursor& inTransaction = Open();
  // While the session is in a transaction, BeginBatchUpdate does not enter batch mode.
  inTransaction.BeginBatchUpdate();
  EXPECT_FALSE(inTransaction.InBatchUpdate());
  FSession.FInTransaction = false;
}

TEST_F(EditingTest, ARolledBackTransactionLeavesNoTrace) {
  TVZTableDataCursor& cursor = Open();
  Insert(cursor, {1, Day(1), "kept"});
  const std::set<int32_t> usedBefore = UsedPages();
  const int32_t rootBefore = DateIndex(cursor).FRootPageNo;
  FSession.StartTransaction();
  for (int32_t id = 2; id <= 60; ++id)
    Insert(cursor, {id, Day(id), std::string(700 * (id % 9), 'b')});
  ASSERT_TRUE(GoTo(cursor, 1));
  ASSERT_TRUE(cursor.InternalDelete());
  EXPECT_EQ(cursor.GetRecordCount(), 59);
  // The rollback goes to the database data and to the session.
  FData.Rollback(FSession.FSessionID);
  FSession.Rollback();
  cursor.DisableRecordBitmap();
  EXPECT_EQ(cursor.GetRecordCount(), 1);
  EXPECT_EQ(Ids(cursor), std::vector<int32_t>{1});
  cursor.SetIndexName("ByDate");
  EXPECT_EQ(Ids(cursor), std::vector<int32_t>{1});
  ASSERT_TRUE(GoTo(cursor, 1));
  EXPECT_EQ(Current(cursor).Texti, "kept");
  // The ByDate root page is the same as before, and the set of used pages matches exactly: nothing
  // the transaction took stays allocated.
  EXPECT_EQ(DateIndex(cursor).FRootPageNo, rootBefore);
  EXPECT_EQ(UsedPages(), usedBefore);
  ExpectConsistent(cursor);
  // The file itself, as the maintenance tool sees it.
  FCursors.clear();
  // The session is disconnected while the external check runs on the file. A non-zero exit prints
  // the tool's output.
  FData.DisconnectSession(FSession.FConnection);
  const TProcessResult check = RunProcess({VZDB_PATH, "check", Path()},
                                          {"PATH=/usr/bin:/bin", "XDG_CONFIG_HOME=/nonexistent"});
  EXPECT_EQ(check.ExitStatus, 0) << check.Stdout;
  FData.ConnectSession(FSession.FConnection);
}

}  // namespace
}  // namespace vz::test
