#include "tables/records/disk_table.h"

#include <gtest/gtest.h>

#include "storage/database_fixture.h"
#include "support/table_builder.h"
#include "support/temp_folder.h"
#include "tables/meta/meta_object_def.h"

namespace vz {
namespace {

using test::ErrorCodeOf;
using enum TVZAdvancedFieldType;

class DiskTableTest : public ::testing::Test {
 protected:
  DiskTableTest() {
    TVZDiskDatabaseData creator(Path());
    creator.SetPageSize(1024);
    creator.SetMaxSessionCount(4);
    creator.CreateDatabase();
  }
  std::string Path() const { return FFolder / "t.db"; }

  test::TTempFolder FFolder;
};

// Reads every record of the table in storage order.
std::vector<std::vector<uint8_t>> ReadAll(TVZDiskTable& table) {
  std::vector<std::vector<uint8_t>> records;
  std::vector<uint8_t> buffer(table.GetFieldManager().GetMemoryRecordBufferSize());
  TVZNavigationInfo info;
  info.GetRecordMode = TVZGetRecordMode::grmNext;
  info.FirstPosition = true;
  info.RecordBuffer = buffer.data();
  for (;;) {
    table.GetRecordManager().GetRecordBuffer(0, info);
    if (info.GetRecordResult != TVZGetRecordResult::grrOK) break;
    records.push_back(buffer);
  }
  return records;
}

TEST_F(DiskTableTest, CreatedTableReopensWithItsDefinitionAndRecords) {
  std::vector<std::vector<uint8_t>> written;
  {
    TVZDiskDatabaseData database(Path());
    TVZSessionConnection session;
    database.ConnectSession(session);
    test::TTableBuilder builder;
    builder.Add("id", aftAutoInc).FAutoincInitialValue = 100;
    builder.Add("DagsTimi", aftDateTime);
    builder.Add("Texti", aftMemo);
    builder.Add("Nafn", aftString, 20);
    builder.Definition().GetConstraintDefs().AddNotNull("", "DagsTimi");
    builder.Create(database, "verk");

    TVZDiskTable table(database, 0, "VERK");
    for (int i = 0; i < 300; ++i) {
      test::TRecord record(table);
      record.Set(0, test::Int(i))
          .Set(3, i % 7 == 0 ? TVZVariant() : test::Text("n" + std::to_string(i)));
      written.push_back(record.Bytes());
    }
    test::AddRecords(database, table, written);
    database.DisconnectSession(session);
  }
  TVZDiskDatabaseData database(Path());
  TVZSessionConnection session;
  database.ConnectSession(session);
  TVZDiskTable table(database, 0, "verk");
  const TVZFieldDefs& fields = table.GetFieldManager().GetFieldDefs();
  ASSERT_EQ(fields.GetCount(), 4);
  EXPECT_EQ(fields.GetFieldDef(2).FBaseFieldType, TVZBaseFieldType::bftClob);
  EXPECT_NE(fields.GetFieldDef(0).FObjectID, -1);
  EXPECT_NE(table.GetDefinition().FBlobPageIndexRoot, -1);
  EXPECT_EQ(table.GetFieldManager().GetLastAutoincs()[0], 100);
  ASSERT_EQ(table.GetDefinition().GetConstraintDefs().GetCount(), 1);
  EXPECT_EQ(table.GetDefinition().GetConstraintDefs().GetDef(0).FName, "$C_NotNull$verk$DagsTimi");
  EXPECT_EQ(table.GetRecordManager().GetRecordCount(), 300);
  EXPECT_EQ(table.GetRecordManager().GetTableState(), 300);
  table.GetRecordManager().ValidateRecordPageIndex(0);
  EXPECT_EQ(ReadAll(table), written);
  database.DisconnectSession(session);
}

TEST_F(DiskTableTest, CreationErrors) {
  TVZDiskDatabaseData database(Path());
  TVZSessionConnection session;
  database.ConnectSession(session);
  struct Case {
    std::function<void(test::TTableBuilder&)> build;
    int32_t errorCode;
  };
  const Case cases[] = {
      {[](test::TTableBuilder&) {}, 10662},
      {[](test::TTableBuilder& b) { b.Add("m", aftMemo).FBLOBBlockSize = 0; }, 10421},
      {[](test::TTableBuilder& b) { b.Add("s", aftString, 1200); }, 20174},
      {[](test::TTableBuilder& b) {
         b.Add("a", aftInteger);
         b.Add("A", aftInteger);
       },
       10424},
  };
  for (const Case& c : cases) {
    test::TTableBuilder builder;
    c.build(builder);
    EXPECT_EQ(ErrorCodeOf([&] { builder.Create(database, "t"); }), c.errorCode);
    EXPECT_FALSE(database.TableExists("t"));
  }
  EXPECT_EQ(ErrorCodeOf([&] { TVZDiskTable(database, 0, "missing"); }), 30396);
  database.DisconnectSession(session);
}

}  // namespace
}  // namespace vz
