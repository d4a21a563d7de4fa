// Two processes on one file in multi-user mode: each sees what the other committed and
// nothing of what it has not, and a table lock taken for changes keeps the other's changes
// out until the transaction ends.
#include <gtest/gtest.h>

#include <memory>

#include "cursor_table.h"
#include "forked_child.h"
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
    table.Cursor().FEditLockTryCount = 1;
    TForkedChild::Check(table.Insert(Row(1)), 1);
    self.Turn();  // parent: sees 1, inserts 2 inside a transaction
    TForkedChild::Check(Ids(table) == Ids_{1}, 2);
    TForkedChild::Check(!table.Insert(Row(3)), 3);
    TForkedChild::Check(table.Cursor().FErrorCode == -13, 4);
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
  table.Cursor().FEditLockTryCount = 1;
  EXPECT_EQ(Ids(table), Ids_{1});
  session->StartTransaction();
  ASSERT_TRUE(table.Insert(Row(2)));
  EXPECT_EQ(Ids(table), (Ids_{1, 2}));
  ASSERT_TRUE(child.Turn());
  session->Commit(true);
  ASSERT_TRUE(child.Turn());
  EXPECT_EQ(Ids(table), (Ids_{1, 2}));
  EXPECT_FALSE(table.Insert(Row(4)));
  EXPECT_EQ(table.Cursor().FErrorCode, -13);
  ASSERT_TRUE(child.Turn());
  EXPECT_TRUE(table.Insert(Row(4)));
  EXPECT_EQ(Ids(table), (Ids_{1, 2, 4}));
  child.Turn();
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace vz::test
