/*
 * Checks that TVZDiskDatabaseData keeps one table-data object per table, made by a
 * TVZTableDataFactory, shared by every cursor and freed when the last cursor closes.
 * TFakeTableDataFactory builds TFakeTableData objects that count their cursors. On destruction
 * each one records its name and whether the page manager still existed. TableDataTest plays the
 * cursors: Open calls FindOrCreateTableData and raises the count, and Close lowers the count and
 * calls ReleaseTableData, both under FData.Lock().
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "storage/system_files/disk_database_data.h"
#include "support/engine_error.h"
#include "support/temp_folder.h"
#include "system_files_fixture.h"

namespace vz {
namespace {

using namespace vz::test;

// Stands in for the tables layer: a table data that loads its table's list entry, counts
// cursors, and notes when it is freed and whether the page manager was still there.
struct TFreed {
  std::string TableName;
  // Taken in the destructor; false would mean the object outlived its database's page manager.
  bool PageManagerPresent = false;
};

// IsInUse reports only FCursorCount, which only the fixture changes, so the fixture's counts
// decide when ReleaseTableData frees the object.
class TFakeTableData : public TVZBaseTableData {
 public:
  TFakeTableData(TVZDiskDatabaseData& databaseData, TVZTableListItem item,
                 std::vector<TFreed>& freed)
      : LDatabaseData(databaseData), FItem(std::move(item)), LFreed(freed) {}
  ~TFakeTableData() override {
    // Writes into the factory's list, which lives on after this object is freed.
    LFreed.push_back({FItem.TableName, LDatabaseData.GetPageManager() != nullptr});
  }
  const std::string& GetTableName() const override { return FItem.TableName; }
  bool IsInUse() const override { return FCursorCount > 0; }

  // These members are references: the database data and the freed list must outlive this object.
  TVZDiskDatabaseData& LDatabaseData;
  TVZTableListItem FItem;
  std::vector<TFreed>& LFreed;
  int FCursorCount = 0;
};

class TFakeTableDataFactory : public TVZTableDataFactory {
 public:
  std::unique_ptr<TVZBaseTableData> CreateTableData(TVZDatabaseData& baseData,
                                                    const std::string& tableName) override {
    // Counted before OpenTable runs, so a creation that throws still counts as one.
    ++FCreated;
    auto& databaseData = static_cast<TVZDiskDatabaseData&>(baseData);
    // An unknown table raises here, as loading a definition would.
    return std::make_unique<TFakeTableData>(databaseData, databaseData.OpenTable(tableName),
                                            FFreed);
  }
  int FCreated = 0;
  std::vector<TFreed> FFreed;
};

class TableDataTest : public ::testing::Test {
 protected:
  // Every test starts connected, with two tables: verk (id 7) and flokkar (id 8).
  void SetUp() override {
    CreateSystemDatabase(FPath);
    FData.ConnectSession(FSession);
    FData.AddTable(7, "verk", 10, 11, 12);
    FData.AddTable(8, "flokkar", 20, 21, 22);
  }
  void TearDown() override { FData.DisconnectSession(FSession); }

  TFakeTableData& Open(const std::string& tableName) {
    // The lookup or creation and the cursor count change happen under the same FData.Lock() that
    // Close takes.
    const auto lock = FData.Lock();
    auto& tableData =
        static_cast<TFakeTableData&>(FData.FindOrCreateTableData(tableName, FFactory));
    ++tableData.FCursorCount;
    return tableData;
  }
  void Close(TFakeTableData& tableData) {
    const auto lock = FData.Lock();
    --tableData.FCursorCount;
    // The count is lowered first, so the release sees IsInUse false once the last cursor has gone.
    FData.ReleaseTableData(tableData);
  }

  // Member order matters: FPath is built from FFolder, and FData is built from FPath.
  TTempFolder FFolder;
  std::string FPath = FFolder / "t.db";
  TVZDiskDatabaseData FData{FPath};
  TVZSessionConnection FSession;
  TFakeTableDataFactory FFactory;
};

TEST_F(TableDataTest, OneObjectPerTableSharedByEveryCursorWhateverTheCase) {
  TFakeTableData& first = Open("verk");
  // The names differ only in case yet give one object, so the factory runs only once per table,
  // twice in all.
  TFakeTableData& second = Open("VERK");
  TFakeTableData& other = Open("Flokkar");
  EXPECT_EQ(&first, &second);
  EXPECT_NE(&first, &other);
  EXPECT_EQ(first.FItem.TableID, 7);
  EXPECT_EQ(other.FItem.TableID, 8);
  EXPECT_EQ(FFactory.FCreated, 2);
  EXPECT_EQ(FData.FindTableData("Verk"), &first);
  EXPECT_EQ(FData.FindTableData("missing"), nullptr);
}

TEST_F(TableDataTest, FreedWhenTheLastCursorClosesAndMadeAgainOnTheNextOpen) {
  TFakeTableData& tableData = Open("verk");
  Open("verk");
  // With one of two cursors closed the object stays. The second close frees it, and the next open
  // has the factory build a new one.
  Close(tableData);
  EXPECT_TRUE(FFactory.FFreed.empty());
  EXPECT_EQ(FData.FindTableData("verk"), &tableData);
  Close(tableData);
  ASSERT_EQ(FFactory.FFreed.size(), 1u);
  EXPECT_EQ(FData.FindTableData("verk"), nullptr);
  Open("verk");
  EXPECT_EQ(FFactory.FCreated, 2);
}

TEST_F(TableDataTest, AFailedCreationKeepsNothing) {
  // The factory passes on OpenTable's 30396 for an unknown name, and nothing is registered under
  // that name.
  EXPECT_EQ(ErrorCodeOf([&] { Open("missing"); }), 30396);
  EXPECT_EQ(FData.FindTableData("missing"), nullptr);
  EXPECT_EQ(FFactory.FCreated, 1);
}

TEST_F(TableDataTest, TheLastDisconnectFreesTableDataWhileThePageManagerStillExists) {
  Open("verk");
  Open("flokkar");
  // Disconnecting the only session frees both open table-data objects, and each one saw the page
  // manager still there. An open after that fails with 10459.
  FData.DisconnectSession(FSession);
  ASSERT_EQ(FFactory.FFreed.size(), 2u);
  EXPECT_TRUE(FFactory.FFreed[0].PageManagerPresent);
  EXPECT_TRUE(FFactory.FFreed[1].PageManagerPresent);
  EXPECT_EQ(ErrorCodeOf([&] { Open("verk"); }), 10459);
  // Reconnects, so that TearDown has a session to disconnect.
  FData.ConnectSession(FSession);
}

}  // namespace
}  // namespace vz
