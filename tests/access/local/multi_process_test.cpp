// Two processes on one file in multi-user mode: each sees what the other committed and
// nothing of what it has not, and a table lock taken for changes keeps the other's changes
// out until the transaction ends. The list of tables follows the other's creates and drops,
// and pages cached before the other emptied a table are never served after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cursor_table.h"
#include "support/engine_error.h"
#include "support/forked_child.h"
#include "support/temp_folder.h"

namespace vz::test {
namespace {

std::vector<int32_t> Ids(TCursorTable& table) {
  std::vector<int32_t> ids;
  for (const TModelRow& row : table.Rows(TModelIndex::miId)) ids.push_back(row.Id);
  return ids;
}

TModelRow Row(int32_t id) {
  TModelRow row;
  row.Id = id;
  row.Name = "row";
  row.Memo = std::string(50 + id, 'm');
  return row;
}

std::vector<std::string> TableNames(TVZLocalSession& session) {
  std::vector<std::string> names;
  session.GetTablesList(names);
  return names;
}

void DropTable(TVZLocalSession& session, const std::string& tableName) {
  TVZLocalCursor cursor(session);
  cursor.SetTableName(tableName);
  cursor.DeleteTable();
}

void EmptyTable(TVZLocalSession& session, const std::string& tableName) {
  TVZLocalCursor cursor(session);
  cursor.SetTableName(tableName);
  cursor.EmptyTable();
}

class MultiProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TVZDatabaseDataList databases;
    TVZLocalSession creator(databases);
    creator.FDatabaseName = "QL";
    creator.FDatabaseFileName = FPath;
    creator.CreateDatabase();
    creator.SetConnected(true);
    TCursorTable::Create(creator, "shared");
  }
  // A multi-user connection of this process, on a list of its own.
  std::unique_ptr<TVZLocalSession> Connect(TVZDatabaseDataList& databases) {
    auto session = std::make_unique<TVZLocalSession>(databases);
    session->FDatabaseName = "QL";
    session->FDatabaseFileName = FPath;
    session->FMultiUser = true;
    session->SetConnected(true);
    return session;
  }

  TTempFolder FFolder;
  std::string FPath = FFolder / "shared.db";
};

TEST_F(MultiProcessTest, CommittedRowsAreSharedAndUncommittedOnesAndLockedTablesAreNot) {
  using Ids_ = std::vector<int32_t>;
  TForkedChild child([&](TForkedChild& self) {
    TVZDatabaseDataList databases;
    auto session = Connect(databases);
    TCursorTable table(*session, "shared");
    table.Cursor().SetEditLockTryCount(1);
    TForkedChild::Check(table.Insert(Row(1)), 1);
    self.Turn();  // parent: sees 1, inserts 2 inside a transaction
    TForkedChild::Check(Ids(table) == Ids_{1}, 2);
    TForkedChild::Check(!table.Insert(Row(3)), 3);
    TForkedChild::Check(table.Cursor().GetErrorCode() == -13, 4);
    self.Turn();  // parent: commits
    TForkedChild::Check(Ids(table) == Ids_{1, 2}, 5);
    session->StartTransaction();
    TForkedChild::Check(table.Insert(Row(3)), 6);
    TForkedChild::Check(table.Delete(1), 7);
    TForkedChild::Check(Ids(table) == Ids_{2, 3}, 8);
    self.Turn();  // parent: sees 1 and 2 only, cannot change the table
    session->Rollback();
    TForkedChild::Check(Ids(table) == Ids_{1, 2}, 9);
    self.Turn();  // parent: changes the table again
    TForkedChild::Check(Ids(table) == Ids_{1, 2, 4}, 10);
  });

  ASSERT_TRUE(child.WaitForChild());
  TVZDatabaseDataList databases;
  auto session = Connect(databases);
  TCursorTable table(*session, "shared");
  table.Cursor().SetEditLockTryCount(1);
  EXPECT_EQ(Ids(table), Ids_{1});
  session->StartTransaction();
  ASSERT_TRUE(table.Insert(Row(2)));
  EXPECT_EQ(Ids(table), (Ids_{1, 2}));
  ASSERT_TRUE(child.Turn());
  session->Commit(true);
  ASSERT_TRUE(child.Turn());
  EXPECT_EQ(Ids(table), (Ids_{1, 2}));
  EXPECT_FALSE(table.Insert(Row(4)));
  EXPECT_EQ(table.Cursor().GetErrorCode(), -13);
  ASSERT_TRUE(child.Turn());
  EXPECT_TRUE(table.Insert(Row(4)));
  EXPECT_EQ(Ids(table), (Ids_{1, 2, 4}));
  child.Turn();
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(MultiProcessTest, TablesTheOtherCreatesOrDropsAreNeitherLostNorStale) {
  using Names = std::vector<std::string>;
  TForkedChild child([&](TForkedChild& self) {
    TVZDatabaseDataList databases;
    auto session = Connect(databases);
    self.Turn();  // parent: connected as well, before "t" exists
    TCursorTable::Create(*session, "t");
    TForkedChild::Check(TCursorTable(*session, "t").Insert(Row(1)), 1);
    self.Turn();  // parent: reads "t", creates "u"
    TForkedChild::Check(TableNames(*session) == Names{"shared", "t", "u"}, 2);
    TForkedChild::Check(ErrorCodeOf([&] { TCursorTable(*session, "u").Rows(); }) == 0, 3);
    DropTable(*session, "t");
    self.Turn();  // parent: "t" is gone
  });

  ASSERT_TRUE(child.WaitForChild());
  TVZDatabaseDataList databases;
  auto session = Connect(databases);
  ASSERT_TRUE(child.Turn());
  std::vector<int32_t> ids;
  EXPECT_EQ(ErrorMessageOf([&] {
              TCursorTable table(*session, "t");
              ids = Ids(table);
            }),
            "");
  EXPECT_EQ(ids, std::vector<int32_t>{1});
  TCursorTable::Create(*session, "u");
  ASSERT_TRUE(child.Turn());
  EXPECT_EQ(ErrorCodeOf([&] { TCursorTable(*session, "t").Rows(); }), 30396);
  EXPECT_EQ(TableNames(*session), (Names{"shared", "u"}));
  child.Turn();
  EXPECT_EQ(child.Wait(), 0);
}

// The locks file of a dropped table goes back to the free space: a lock byte left held there
// would lock whatever table gets the pages next, for every other process.
TEST_F(MultiProcessTest, DroppingATableReleasesEveryLockTheSessionHeldOnIt) {
  TVZDatabaseDataList databases;
  auto session = Connect(databases);
  TCursorTable::Create(*session, "t");
  session->StartTransaction();
  ASSERT_TRUE(TCursorTable(*session, "t").Insert(Row(1)));
  session->Commit(false);  // keeps a shared lock on "t" for the session
  TVZDiskDatabaseData& database = *session->GetDiskDatabaseData();
  const int32_t locksPageNo = database.OpenTable("t").LocksFilePageNo;
  const auto locksOnT = [&] {
    int count = 0;
    for (const TVZTableLockItem& item :
         database.GetTableLockManager()->GetSessionLocks(session->FSessionID))
      count += item.LocksFilePageNo == locksPageNo ? 1 : 0;
    return count;
  };
  ASSERT_GT(locksOnT(), 0);
  DropTable(*session, "t");
  EXPECT_EQ(locksOnT(), 0);
}

TEST_F(MultiProcessTest, RowsReadBeforeTheOtherEmptiedTheTableAreNotServedAgain) {
  TForkedChild child([&](TForkedChild& self) {
    TVZDatabaseDataList databases;
    auto session = Connect(databases);
    self.Turn();  // parent: stores and reads 1, 2, 3
    EmptyTable(*session, "shared");
    TCursorTable table(*session, "shared");
    for (int32_t id : {11, 12, 13}) TForkedChild::Check(table.Insert(Row(id)), id);
    self.Turn();  // parent: reads again
  });

  ASSERT_TRUE(child.WaitForChild());
  TVZDatabaseDataList databases;
  auto session = Connect(databases);
  {
    TCursorTable table(*session, "shared");
    for (int32_t id : {1, 2, 3}) ASSERT_TRUE(table.Insert(Row(id)));
    ASSERT_EQ(Ids(table), (std::vector<int32_t>{1, 2, 3}));
    ASSERT_EQ(table.Rows().size(), 3u);
  }
  ASSERT_TRUE(child.Turn());
  TCursorTable table(*session, "shared");
  EXPECT_EQ(Ids(table), (std::vector<int32_t>{11, 12, 13}));
  std::vector<TModelRow> rows = table.Rows();
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<TModelRow>{Row(11), Row(12), Row(13)}));
  child.Turn();
  EXPECT_EQ(child.Wait(), 0);
}

// A rolled-back transaction's table states come back as the other process commits: pages
// read inside the transaction must not pass for current under them.
TEST_F(MultiProcessTest, PagesReadInARolledBackTransactionAreCheckedAgain) {
  {
    TVZDatabaseDataList databases;
    auto session = Connect(databases);
    session->StartTransaction();
    TCursorTable table(*session, "shared");
    for (int32_t id = 1; id <= 250; ++id) ASSERT_TRUE(table.Insert(Row(id)));
    session->Commit(false);
  }
  TModelRow changed = Row(5);
  changed.Day = 99;
  TForkedChild child([&](TForkedChild& self) {
    TVZDatabaseDataList databases;
    auto session = Connect(databases);
    self.Turn();  // parent: reads inside a transaction, rolls it back
    TCursorTable table(*session, "shared");
    TForkedChild::Check(table.Update(5, changed), 1);
    self.Turn();  // parent: reads again
  });

  ASSERT_TRUE(child.WaitForChild());
  TVZDatabaseDataList databases;
  auto session = Connect(databases);
  {
    TCursorTable table(*session, "shared");
    session->StartTransaction();
    ASSERT_TRUE(table.Insert(Row(1000)));
    ASSERT_EQ(table.Rows().size(), 251u);
    session->Rollback();
  }
  ASSERT_TRUE(child.Turn());
  TCursorTable table(*session, "shared");
  ASSERT_TRUE(table.Seek(5));
  EXPECT_EQ(table.Current(), changed);
  child.Turn();
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace vz::test
