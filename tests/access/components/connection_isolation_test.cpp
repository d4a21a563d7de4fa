// Two database components of one process on one file, single-user: each connection's
// transaction is its own. What one has not committed the other neither sees nor commits,
// and a rollback takes back exactly the rolling connection's rows.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "access/local/local_session.h"
#include "component_fixture.h"
#include "support/temp_folder.h"

namespace vz {
namespace {

using Ids = std::vector<int32_t>;

class TwoConnections : public testing::Test {
 protected:
  void SetUp() override {
    test::CreateVerkDatabase(FPath, {{1, test::HostDateTime(2026, 1, 2), "a"}});
  }

  TVZDatabase& OpenDatabase(const std::string& name) {
    auto database = std::make_unique<TVZDatabase>();
    database->SetDatabaseName(name);
    database->SetDatabaseFileName(FPath);
    database->SetSilentMode(true);
    database->Open();
    FDatabases.push_back(std::move(database));
    return *FDatabases.back();
  }
  TVZTable& OpenVerk(const std::string& databaseName) {
    auto table = std::make_unique<TVZTable>();
    table->SetDatabaseName(databaseName);
    table->SetTableName("verk");
    table->Open();
    FTables.push_back(std::move(table));
    return *FTables.back();
  }
  static Ids IdsOf(TVZTable& table) {
    Ids ids;
    for (table.First(); !table.GetEof(); table.Next())
      ids.push_back(table.FieldByName("id").GetAsInteger());
    return ids;
  }

  test::TTempFolder FFolder;
  std::string FPath = FFolder / "Quillet.db";
  std::vector<std::unique_ptr<TVZDatabase>> FDatabases;
  std::vector<std::unique_ptr<TVZTable>> FTables;
};

TEST_F(TwoConnections, EachTransactionIsTheConnectionsOwn) {
  TVZDatabase& a = OpenDatabase("A");
  TVZDatabase& b = OpenDatabase("B");
  EXPECT_NE(a.GetHandle()->FSessionID, b.GetHandle()->FSessionID);
  TVZTable& verkA = OpenVerk("A");
  TVZTable& verkB = OpenVerk("B");

  b.StartTransaction();
  test::InsertVerk(verkB, {{10, std::nullopt, "b10"}, {11, std::nullopt, "b11"}});
  EXPECT_EQ(IdsOf(verkB), (Ids{1, 10, 11}));
  // A sees only what is committed, and counts only that.
  EXPECT_EQ(IdsOf(verkA), (Ids{1}));
  EXPECT_EQ(verkA.GetRecordCount(), 1);

  // A's change commits at once, and only A's.
  test::InsertVerk(verkA, {{2, std::nullopt, "a2"}});
  EXPECT_EQ(IdsOf(verkA), (Ids{1, 2}));
  EXPECT_EQ(verkA.GetRecordCount(), 2);

  b.Rollback();
  EXPECT_EQ(IdsOf(verkB), (Ids{1, 2}));
  EXPECT_EQ(verkB.GetRecordCount(), 2);
  EXPECT_EQ(IdsOf(verkA), (Ids{1, 2}));

  // B commits a transaction of its own; A sees it afterwards, and A's rollback of an empty
  // transaction takes nothing of it back.
  b.StartTransaction();
  test::InsertVerk(verkB, {{12, std::nullopt, "b12"}});
  a.StartTransaction();
  b.Commit();
  a.Rollback();
  EXPECT_EQ(IdsOf(verkA), (Ids{1, 2, 12}));
  EXPECT_EQ(verkA.GetRecordCount(), 3);

  // Both change the same rows' pages: the later commit is refused as a whole rather than
  // undoing the earlier one, and the refused transaction can still be rolled back.
  b.StartTransaction();
  test::InsertVerk(verkB, {{13, std::nullopt, "b13"}});
  test::InsertVerk(verkA, {{3, std::nullopt, "a3"}});
  EXPECT_THROW(b.Commit(), EVZException);
  b.Rollback();
  EXPECT_EQ(IdsOf(verkB), (Ids{1, 2, 12, 3}));
  EXPECT_EQ(IdsOf(verkA), (Ids{1, 2, 12, 3}));

  // The file holds exactly what was committed.
  FTables.clear();
  FDatabases.clear();
  TVZDatabase& reopened = OpenDatabase("C");
  (void)reopened;
  EXPECT_EQ(IdsOf(OpenVerk("C")), (Ids{1, 2, 12, 3}));
}

}  // namespace
}  // namespace vz
