/*
 * Tests TVZDiskTable against a real database file in a temporary folder: creating tables,
 * reopening them, reading records back, repairing the record page index, and refusing bad
 * definitions. The fixture constructor creates the file with 1024-byte pages and four sessions
 * before each test. Tests then open it with TVZDiskDatabaseData, connect a session and build
 * tables through test::TTableBuilder. CreateFilledTable and ReadAll are the write and read halves
 * that the tests compare.
 */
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
    // The creator exists only inside the constructor, so the file is fully created before any test
    // opens it again.
    TVZDiskDatabaseData creator(Path());
    creator.SetPageSize(1024);
    creator.SetMaxSessionCount(4);
    creator.CreateDatabase();
  }
  std::string Path() const { return FFolder / "t.db"; }

  // Creates table `name` with an auto-increment id (1 to `count`) and a string column,
  // and answers its records.
  std::vector<std::vector<uint8_t>> CreateFilledTable(TVZDiskDatabaseData& database,
                                                      const std::string& name, int count) {
    test::TTableBuilder builder;
    builder.Add("id", aftAutoInc);
    builder.Add("Nafn", aftString, 20);
    builder.Create(database, name);
    // Opened in session 0 after creation, so the records are built against the stored definition.
    TVZDiskTable table(database, 0, name);
    std::vector<std::vector<uint8_t>> records;
    for (int i = 1; i <= count; ++i) {
      records.push_back(test::TRecord(table)
                            .Set(0, test::Int(i))
                            .Set(1, test::Text("n" + std::to_string(i)))
                            .Bytes());
    }
    test::AddRecords(database, table, records);
    return records;
  }

  test::TTempFolder FFolder;
};

// Reads every record of the table in storage order.
std::vector<std::vector<uint8_t>> ReadAll(TVZDiskTable& table) {
  std::vector<std::vector<uint8_t>> records;
  // Sized to the memory record, the layout GetRecordBuffer fills. Each push_back copies the buffer
  // before the next read overwrites it.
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

    // Opened as "VERK" after creating "verk", so table names are matched without regard to case.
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
  // Object ids were assigned when the table was created, and the memo column caused a BLOB page
  // index root to be set.
  EXPECT_NE(fields.GetFieldDef(0).FObjectID, -1);
  EXPECT_NE(table.GetDefinition().FBlobPageIndexRoot, -1);
  // Writing explicit ids 0 to 299 leaves the counter at its initial value 100.
  EXPECT_EQ(table.GetFieldManager().GetLastAutoincs()[0], 100);
  ASSERT_EQ(table.GetDefinition().GetConstraintDefs().GetCount(), 1);
  // The not-null constraint added with an empty name gets a name built from the table name as
  // created and the column name.
  EXPECT_EQ(table.GetDefinition().GetConstraintDefs().GetDef(0).FName, "$C_NotNull$verk$DagsTimi");
  EXPECT_EQ(table.GetRecordManager().GetRecordCount(), 300);
  // Table state counts up once per added record, so 300 adds give 300.
  EXPECT_EQ(table.GetRecordManager().GetTableState(), 300);
  table.GetRecordManager().ValidateRecordPageIndex(0);
  EXPECT_EQ(ReadAll(table), written);
  database.DisconnectSession(session);
}

TEST_F(DiskTableTest, RepairRebuildsTheRecordPageIndexFromTheRecordPages) {
  struct Case {
    const char* name;
    std::function<void(TVZDiskTable&)> damage;
    bool opensWithoutRepair;
  };
  const Case cases[] = {
      {"most updated block unreadable",
       [](TVZDiskTable& table) {
         // Two bytes cannot be a valid block, so a plain open of this table fails.
         table.GetFiles().WriteMostUpdated(0, std::vector<uint8_t>{1, 2});
       },
       false},
      {"record count disagrees with the index",
       [](TVZDiskTable& table) {
         table.GetDefinition().FRecordCount = 7;
         table.GetFiles().WriteMostUpdated(0, table.GetDefinition().SaveMostUpdated());
       },
       true},
      {"index lost its entries",
       [](TVZDiskTable& table) { table.GetRecordManager().GetRecordPageIndex().EmptyIndex(0); },
       true},
  };
  TVZDiskDatabaseData database(Path());
  TVZSessionConnection session;
  database.ConnectSession(session);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::vector<uint8_t>> written = CreateFilledTable(database, "t", 300);
    // Page usage before the damage, compared after repair to show the rebuild neither leaks nor
    // adds pages.
    const int32_t usedPages = test::TablePageCount(*database.GetPageManager());
    {
      TVZDiskTable table(database, 0, "t");
      c.damage(table);
      // Committing writes the damage to the file so the next open sees it.
      database.Commit(0, true);
    }
    if (c.opensWithoutRepair) {
      TVZDiskTable table(database, 0, "t");
      EXPECT_EQ(test::ErrorCodeOf([&] { table.GetRecordManager().ValidateRecordPageIndex(0); }),
                20292);
    } else {
      EXPECT_NE(test::ErrorCodeOf([&] { TVZDiskTable(database, 0, "t"); }), 0);
    }
    {
      // The fourth argument asks for repair, which rebuilds the index from the record pages and
      // commits it.
      TVZDiskTable repaired(database, 0, "t", true);
      EXPECT_EQ(repaired.GetRecordManager().GetRecordCount(), 300);
    }
    // The repair was committed: a plain open sees a consistent table.
    TVZDiskTable table(database, 0, "t");
    EXPECT_EQ(table.GetRecordManager().GetRecordCount(), 300);
    table.GetRecordManager().ValidateRecordPageIndex(0);
    EXPECT_EQ(ReadAll(table), written);
    // After repair the counter reads 300, the highest id among the 300 records.
    EXPECT_EQ(table.GetFieldManager().GetLastAutoincs()[0], 300);
    EXPECT_EQ(test::TablePageCount(*database.GetPageManager()), usedPages);
    // Dropped so the next case can create "t" again from scratch.
    TVZDiskTable::DeleteTable(database, 0, "t");
  }
  database.DisconnectSession(session);
}

TEST_F(DiskTableTest, RepairOfATableWhoseRecordNoLongerFitsAPage) {
  TVZDiskDatabaseData database(Path());
  TVZSessionConnection session;
  database.ConnectSession(session);
  CreateFilledTable(database, "t", 3);
  {
    TVZDiskTable table(database, 0, "t");
    TVZFieldDefs& fields = table.GetDefinition().GetFieldDefs();
    // At 1200 characters one record no longer fits a 1024-byte page. The metadata is rewritten
    // directly, bypassing creation's own check.
    fields.GetFieldDef(1).SetFieldDefDataType(aftString, 1200);
    fields.RecalcFieldOffsets();
    table.GetFiles().WriteMetadata(0, table.GetDefinition().SaveMetadata());
    database.Commit(0, true);
  }
  // The plain open fails with the same 20174 that creating such a table gives, and repair refuses
  // with 10512 instead of rebuilding.
  EXPECT_EQ(test::ErrorCodeOf([&] { TVZDiskTable(database, 0, "t"); }), 20174);
  test::ExpectEngineError([&] { TVZDiskTable(database, 0, "t", true); }, 10512,
                          "Cannot repair page index for large table. Table name: \"t\"");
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
  // No fields answers 10662, a memo block size of 0 answers 10421, and a record larger than a page
  // answers 20174. Names that differ only in case answer 10424, the code Assign uses for
  // duplicates.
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
    // Each failed creation leaves no table behind.
    EXPECT_FALSE(database.TableExists("t"));
  }
  EXPECT_EQ(ErrorCodeOf([&] { TVZDiskTable(database, 0, "missing"); }), 30396);
  database.DisconnectSession(session);
}

}  // namespace
}  // namespace vz
