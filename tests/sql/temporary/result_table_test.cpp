// Tables of the TEMP and MEMORY databases through cursors: results larger than the memory
// budget spill to temporary files and read back identically (rows, order, memo values),
// and every file goes with the table: when it is deleted, when an exception passes, and
// when the database goes. Temporary tables refuse edits; in-memory tables take them.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/scope_guard.h"
#include "sql/temporary/private_tmpdir.h"
#include "sql/temporary/result_database_data.h"
#include "sql/temporary/result_table_data.h"
#include "support/engine_error.h"
#include "support/forked_child.h"
#include "tables/blobs/blob_reference.h"
#include "tables/data/table_data_cursor.h"
#include "tables/data/table_data_fixture.h"

namespace vz::test {
namespace {

using enum TVZGetRecordMode;
using enum TVZGetRecordResult;

// Field indexes follow the order in which Definitions adds the fields.
constexpr int32_t kId = 0;
constexpr int32_t kDagsTimi = 1;
constexpr int32_t kTexti = 2;

// Texti is nullopt when the memo field is NULL, so row equality also compares NULL-ness.
struct TRow {
  int32_t Id = 0;
  TVZDateTime DagsTimi;
  std::optional<std::string> Texti;
  bool operator==(const TRow&) const = default;
};

// Every fifth row has no memo; one in 97 has a long one of scattered letters, so that the
// memo values of a few thousand rows pass the 1 MiB their stream keeps in memory.
TRow MakeRow(int32_t id) {
  // Date and time are spread by multiplying by primes and reducing. Id 1 gives date 732919 and
  // time 104729, so date order is far from id order.
  TRow row{id, {730000 + (id * 7919) % 5000, (id * 104729) % 86400000}, std::nullopt};
  if (id % 5 == 0) return row;
  std::string text = "memo " + std::to_string(id) + ": ";
  // Ids 1, 98, 195 and so on get 100000 letters from a linear congruential generator seeded from
  // the id. Among ids 0 to 2999 this gives 25 long memos (31 ids minus the 6 that are multiples of
  // five), about 2.5 MB.
  if (id % 97 == 1) {
    uint32_t state = static_cast<uint32_t>(id) * 2654435761u;
    while (text.size() < 100000) {
      state = state * 1664525u + 1013904223u;
      text.push_back(static_cast<char>('a' + (state >> 24) % 26));
    }
  } else {
    while (text.size() < static_cast<size_t>(id % 300)) text += "the quick brown fox ";
  }
  row.Texti = text;
  return row;
}

class ResultTables : public ::testing::Test {
 protected:
  // Both databases are connected to the fixture's one session before any table is made. FSessionID
  // 0 is the id that later goes to Rollback.
  ResultTables() {
    for (TVZDatabaseData* data :
         {static_cast<TVZDatabaseData*>(FTemp.get()), static_cast<TVZDatabaseData*>(FMemory.get())})
      data->ConnectSession(FSession.FConnection);
    FSession.FSessionID = 0;
  }
  // Cursors are closed first, then the TEMP and MEMORY databases, all before FSession and FTmp are
  // destroyed.
  ~ResultTables() override {
    FCursors.clear();
    FTemp.reset();
    FMemory.reset();
  }

  // Adds id, DagsTimi and a zlib-compressed memo Texti. When dateIndex is set, it also adds an
  // index ByDate on DagsTimi descending.
  static void Definitions(TVZFieldDefs& fields, TVZIndexDefs& indexes, bool dateIndex) {
    const auto add = [&](const std::string& name, TVZAdvancedFieldType type) {
      auto& field = static_cast<TVZFieldDef&>(fields.AddCreated());
      field.FName = name;
      field.SetFieldDefDataType(type, 0);
      return &field;
    };
    add("id", TVZAdvancedFieldType::aftInteger);
    add("DagsTimi", TVZAdvancedFieldType::aftDateTime);
    add("Texti", TVZAdvancedFieldType::aftMemo)->FBLOBCompressionAlgorithm =
        TVZCompressionAlgorithm::acaZLIB;
    fields.RecalcFieldOffsets();
    if (dateIndex) {
      auto& index = static_cast<TVZIndexDef&>(indexes.AddCreated());
      index.FName = "ByDate";
      index.AssignByNames({"DagsTimi"}, {"DESC"}, {""});
    }
  }

  // Creates the table through a cursor of its own, the way a result is materialized.
  void Create(TVZDatabaseData& data, const std::string& name, bool dateIndex = true,
              bool noFields = false) {
    TVZFieldDefs fields;
    TVZIndexDefs indexes;
    // With noFields both definition lists stay empty, which creation refuses.
    if (!noFields) Definitions(fields, indexes, dateIndex);
    TVZTableDataCursor creator;
    creator.SetSession(&FSession);
    creator.SetDatabaseData(&data);
    creator.SetTableName(name);
    // Only tables of FTemp are flagged temporary; the same helper creates MEMORY tables with the
    // flag off.
    creator.SetTemporary(&data == FTemp.get());
    creator.CreateTable(fields, indexes, TVZConstraintDefs());
  }

  // FCursors owns every opened cursor, so the returned reference stays valid until the fixture
  // clears the vector. An open that throws never reaches the push.
  TVZTableDataCursor& Open(TVZDatabaseData& data, const std::string& name) {
    auto cursor = std::make_unique<TVZTableDataCursor>();
    cursor->SetSession(&FSession);
    cursor->SetDatabaseData(&data);
    cursor->SetTableName(name);
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    FCursors.push_back(std::move(cursor));
    return *FCursors.back();
  }

  // With a nullopt Texti the memo is not written, and Current later reads it back as NULL.
  static void Fill(TVZTableDataCursor& cursor, const TRow& row) {
    TVZVariant value;
    value.SetAsInteger(row.Id);
    cursor.SetFieldValue(value, kId, cursor.GetCurrentRecordBuffer(), false);
    value.SetAsVZDateTime(row.DagsTimi);
    cursor.SetFieldValue(value, kDagsTimi, cursor.GetCurrentRecordBuffer(), false);
    if (!row.Texti) return;
    TVZStream* stream =
        cursor.InternalCreateBlobStream(true, false, false, TVZBLOBOpenMode::bomWrite, kTexti);
    stream->Write({reinterpret_cast<const uint8_t*>(row.Texti->data()), row.Texti->size()});
    cursor.InternalCloseBLOB(kTexti);
  }
  static bool Insert(TVZTableDataCursor& cursor, const TRow& row) {
    // Each insert starts from a freshly initialized current buffer, and the function reports
    // InternalInsert's result.
    cursor.InternalInitRecord(cursor.GetCurrentRecordBuffer(), true);
    Fill(cursor, row);
    return cursor.InternalInsert();
  }
  static TRow Current(TVZTableDataCursor& cursor) {
    TRow row;
    TVZVariant value;
    cursor.GetFieldValue(value, kId, false);
    row.Id = value.GetAsInteger();
    cursor.GetFieldValue(value, kDagsTimi, false);
    row.DagsTimi = value.GetAsVZDateTime();
    // A null destination makes GetFieldData a test for a non-NULL memo. Only then is a read stream
    // opened.
    if (cursor.GetFieldData(kTexti, nullptr, cursor.GetCurrentRecordBuffer())) {
      TVZStream* stream =
          cursor.InternalCreateBlobStream(false, false, false, TVZBLOBOpenMode::bomRead, kTexti);
      std::string text(static_cast<size_t>(stream->GetSize()), '\0');
      stream->Read({reinterpret_cast<uint8_t*>(text.data()), text.size()});
      cursor.InternalCloseBLOB(kTexti);
      row.Texti = text;
    }
    return row;
  }
  // Positions at one end and steps until GetRecordBuffer stops returning grrOK, so an empty table
  // yields an empty vector.
  static std::vector<TRow> Rows(TVZTableDataCursor& cursor, bool backwards = false) {
    std::vector<TRow> rows;
    if (backwards) {
      cursor.InternalLast();
    } else {
      cursor.InternalFirst();
    }
    while (cursor.GetRecordBuffer(backwards ? grmPrior : grmNext) == grrOK)
      rows.push_back(Current(cursor));
    return rows;
  }

  // FTmp is declared first, so it is destroyed after every other member of the fixture.
  TPrivateTmpDir FTmp;
  TTestSession FSession;
  std::unique_ptr<TVZTemporaryDatabaseData> FTemp = std::make_unique<TVZTemporaryDatabaseData>();
  std::unique_ptr<TVZMemoryDatabaseData> FMemory = std::make_unique<TVZMemoryDatabaseData>();
  std::vector<std::unique_ptr<TVZTableDataCursor>> FCursors;
};

TEST_F(ResultTables, ObjectIdsAndTableLists) {
  EXPECT_EQ(FTemp->GetDatabaseName(), "TEMP");
  EXPECT_EQ(FMemory->GetDatabaseName(), "MEMORY");
  const int32_t first = FTemp->GetNewObjectId();
  EXPECT_EQ(FTemp->GetNewObjectId(), first + 1);
  Create(*FTemp, "TEMPORARY_TABLE_A");
  Create(*FTemp, "TEMPORARY_TABLE_B", false);
  std::vector<std::string> list;
  FTemp->GetTablesList(list);
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (std::vector<std::string>{"TEMPORARY_TABLE_A", "TEMPORARY_TABLE_B"}));
  EXPECT_TRUE(FTemp->TableExists("temporary_table_a"));
  // Names match regardless of case: the lowercase name finds the table, and creating it again
  // fails with 30630.
  EXPECT_EQ(ErrorCodeOf([&] { Create(*FTemp, "temporary_table_a"); }), 30630);
  // A name no table has: nothing is opened and nothing is left listed.
  EXPECT_EQ(ErrorCodeOf([&] { Open(*FTemp, "TEMPORARY_TABLE_C"); }), 30631);
  EXPECT_EQ(FTemp->FindTableData("TEMPORARY_TABLE_C"), nullptr);

  TVZTableDataCursor& cursor = Open(*FTemp, "TEMPORARY_TABLE_A");
  // Deleting through an open cursor removes the name both from the list and from FindTableData.
  cursor.DeleteTable();
  FTemp->GetTablesList(list);
  EXPECT_EQ(list, std::vector<std::string>{"TEMPORARY_TABLE_B"});
  EXPECT_EQ(FTemp->FindTableData("TEMPORARY_TABLE_A"), nullptr);
  // Without fields there is no table.
  EXPECT_EQ(ErrorCodeOf([&] { Create(*FMemory, "x", false, true); }), 10132);
  EXPECT_EQ(FMemory->FindTableData("x"), nullptr);
}

TEST_F(ResultTables, ResultsBeyondTheBudgetSpillAndReadBackIdentically) {
  constexpr int kRows = 3000;
  std::vector<TRow> rows;
  for (int32_t id = 0; id < kRows; ++id) rows.push_back(MakeRow(id));
  std::vector<TRow> byDate = rows;
  // Expected ByDate order is descending date, then descending time. stable_sort keeps rows with
  // equal timestamps in id order.
  std::stable_sort(byDate.begin(), byDate.end(), [](const TRow& a, const TRow& b) {
    return std::tie(b.DagsTimi.Date, b.DagsTimi.Time) < std::tie(a.DagsTimi.Date, a.DagsTimi.Time);
  });

  // The same rows are used in two passes: no limits, then limits of 50 * 64 and 3 * 4096 that 3000
  // rows exceed. Each pass creates, checks and deletes its own table.
  for (const bool spill : {false, true}) {
    SCOPED_TRACE(spill ? "spilled" : "in memory");
    FTemp->SetLimits(spill ? std::optional(TVZTemporaryLimits{50 * 64, 3 * 4096}) : std::nullopt);
    Create(*FTemp, "TEMPORARY_TABLE_R");
    TVZTableDataCursor& cursor = Open(*FTemp, "TEMPORARY_TABLE_R");
    for (const TRow& row : rows) ASSERT_TRUE(Insert(cursor, row));
    // Records and index pages went to files of their own, or stayed in memory; the memo
    // values' stream keeps 1 MiB in memory whatever the budget.
    EXPECT_EQ(FTmp.OpenVorFiles(), spill ? 3 : 1);
    // Even while files are open, the temporary folder lists no names.
    EXPECT_TRUE(FTmp.Entries().empty());

    EXPECT_EQ(cursor.GetRecordCount(), kRows);
    EXPECT_EQ(Rows(cursor), rows);
    const std::vector<TRow> backwards = Rows(cursor, true);
    EXPECT_EQ(std::vector(backwards.rbegin(), backwards.rend()), rows);
    // Record numbers count from 1, so record 2345 is rows[2344].
    cursor.SetRecNo(2345);
    EXPECT_EQ(cursor.GetRecNo(), 2345);
    EXPECT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(Current(cursor), rows[2344]);
    cursor.SetIndexName("ByDate");
    EXPECT_EQ(Rows(cursor), byDate);

    cursor.DeleteTable();
    FCursors.clear();
    // Once the table is deleted and the cursors are dropped, no file stays open, so the second
    // pass starts from zero.
    EXPECT_EQ(FTmp.OpenVorFiles(), 0);
    EXPECT_FALSE(FTemp->TableExists("TEMPORARY_TABLE_R"));
  }
}

TEST_F(ResultTables, EmptyResultsEndAtOnceAndEditsAreRefused) {
  Create(*FTemp, "TEMPORARY_TABLE_E");
  TVZTableDataCursor& cursor = Open(*FTemp, "TEMPORARY_TABLE_E");
  cursor.InternalFirst();
  // An empty table reports grrEOF on the very first step.
  EXPECT_EQ(cursor.GetRecordBuffer(grmNext), grrEOF);
  EXPECT_EQ(cursor.GetRecordCount(), 0);
  ASSERT_TRUE(Insert(cursor, MakeRow(1)));
  cursor.InternalFirst();
  ASSERT_EQ(cursor.GetRecordBuffer(grmNext), grrOK);
  ASSERT_TRUE(cursor.InternalEdit());
  Fill(cursor, MakeRow(2));
  // The edit starts, but the post is refused. After the cancel the delete is refused too, and the
  // table still holds MakeRow(1), not MakeRow(2).
  EXPECT_FALSE(cursor.InternalPost());
  cursor.InternalCancel();
  EXPECT_FALSE(cursor.InternalDelete());
  EXPECT_EQ(Rows(cursor), std::vector<TRow>{MakeRow(1)});
}

TEST_F(ResultTables, MemoryTablesTakeEditsAndFreeReplacedValues) {
  Create(*FMemory, "m");
  TVZTableDataCursor& cursor = Open(*FMemory, "m");
  std::map<int32_t, TRow> model;
  for (int32_t id = 1; id <= 40; ++id) {
    ASSERT_TRUE(Insert(cursor, MakeRow(id)));
    model[id] = MakeRow(id);
  }
  // Scans from the first row comparing ids, and on a match returns with the cursor on that row.
  auto goTo = [&](int32_t id) {
    cursor.InternalFirst();
    while (cursor.GetRecordBuffer(grmNext) == grrOK)
      if (Current(cursor).Id == id) return true;
    return false;
  };
  // Deletes ids 3, 6, …, 39, and the model mirrors each deletion.
  for (int32_t id = 3; id <= 40; id += 3) {
    ASSERT_TRUE(goTo(id));
    ASSERT_TRUE(cursor.InternalDelete());
    model.erase(id);
  }
  // Visits ids 2, 6, 10, …, 38 and skips 6, 18 and 30, which were already deleted. Each changed
  // row carries MakeRow(id + 1000) contents under the old id, so date and memo differ.
  for (int32_t id = 2; id <= 40; id += 4) {
    if (!model.count(id)) continue;
    ASSERT_TRUE(goTo(id));
    ASSERT_TRUE(cursor.InternalEdit());
    TRow changed = MakeRow(id + 1000);
    changed.Id = id;
    Fill(cursor, changed);
    ASSERT_TRUE(cursor.InternalPost());
    model[id] = changed;
  }
  std::vector<TRow> expected;
  size_t memos = 0;
  // The map orders expected rows by id, which matches insertion order because ids were inserted
  // ascending.
  for (const auto& [id, row] : model) {
    expected.push_back(row);
    memos += row.Texti ? 1 : 0;
  }
  EXPECT_EQ(Rows(cursor), expected);
  EXPECT_EQ(cursor.GetRecordCount(), static_cast<int64_t>(model.size()));
  cursor.SetRecNo(10);
  EXPECT_EQ(cursor.GetRecNo(), 10);
  auto& table = static_cast<TVZResultTableData&>(*cursor.GetTableData());
  // The store must hold exactly one value per row that has a memo. This shows that values of
  // deleted rows and values replaced by edits were freed.
  EXPECT_EQ(
      static_cast<TVZMemoryBlobStore&>(table.GetResultBlobManager()->GetStore()).GetValueCount(),
      memos);
  EXPECT_EQ(FTmp.OpenVorFiles(), 0);
}

TEST_F(ResultTables, TablesGoWithTheDatabaseAndWithAnExceptionMidway) {
  // 500 rows exceed these limits. As the exception leaves the block, the guard deletes the table,
  // so no file stays open and the name is gone.
  FTemp->SetLimits(TVZTemporaryLimits{10 * 64, 2 * 4096});
  EXPECT_THROW(
      {
        Create(*FTemp, "TEMPORARY_TABLE_X");
        TVZTableDataCursor& cursor = Open(*FTemp, "TEMPORARY_TABLE_X");
        // The owner of a result deletes it on every path.
        TScopeGuard drop([&] { cursor.DeleteTable(); });
        for (int32_t id = 0; id < 500; ++id) ASSERT_TRUE(Insert(cursor, MakeRow(id)));
        EXPECT_GT(FTmp.OpenVorFiles(), 0);
        throw EVZException(30500, "failure while materializing");
      },
      EVZException);
  EXPECT_EQ(FTmp.OpenVorFiles(), 0);
  EXPECT_FALSE(FTemp->TableExists("TEMPORARY_TABLE_X"));

  // Tables nobody deleted go with their database.
  for (const char* name : {"TEMPORARY_TABLE_Y", "TEMPORARY_TABLE_Z"}) {
    // Neither table is deleted. Each spills under the limits still set above, so at least four
    // files are open until FTemp is reset.
    Create(*FTemp, name);
    TVZTableDataCursor& cursor = Open(*FTemp, name);
    for (int32_t id = 0; id < 300; ++id) ASSERT_TRUE(Insert(cursor, MakeRow(id)));
  }
  FCursors.clear();
  EXPECT_GE(FTmp.OpenVorFiles(), 4);
  FTemp.reset();
  EXPECT_EQ(FTmp.OpenVorFiles(), 0);
}

// Records of these tables are not transactional; their index pages follow the records, or a
// rollback would leave records that the index does not know.
TEST_F(ResultTables, RollbackLeavesIndexesInStepWithTheRecords) {
  Create(*FMemory, "m");
  TVZTableDataCursor& cursor = Open(*FMemory, "m");
  // All 400 inserts happen while the session is flagged in a transaction. After Rollback both the
  // record order and the ByDate index must still hold every row.
  FSession.FInTransaction = true;
  std::vector<TRow> rows;
  for (int32_t id = 0; id < 400; ++id) {
    rows.push_back(MakeRow(id));
    ASSERT_TRUE(Insert(cursor, rows.back()));
  }
  FMemory->Rollback(FSession.FSessionID);
  FSession.FInTransaction = false;
  EXPECT_EQ(Rows(cursor), rows);
  cursor.SetIndexName("ByDate");
  EXPECT_EQ(Rows(cursor).size(), rows.size());
}

TEST_F(ResultTables, DeletingATableOthersHaveOpen) {
  FTemp->SetLimits(TVZTemporaryLimits{10 * 64, 2 * 4096});
  Create(*FTemp, "TEMPORARY_TABLE_D");
  TVZTableDataCursor& reader = Open(*FTemp, "TEMPORARY_TABLE_D");
  for (int32_t id = 0; id < 300; ++id) ASSERT_TRUE(Insert(reader, MakeRow(id)));
  TVZTableDataCursor& owner = Open(*FTemp, "TEMPORARY_TABLE_D");
  // While another cursor has the table open, DeleteTable fails with 20017 and the rows stay.
  EXPECT_EQ(ErrorCodeOf([&] { owner.DeleteTable(); }), 20017);
  EXPECT_EQ(reader.GetRecordCount(), 300);
  // In design mode the table goes at once for the names; the reader sees it empty.
  owner.SetDesignMode(true);
  owner.DeleteTable();
  EXPECT_FALSE(FTemp->TableExists("TEMPORARY_TABLE_D"));
  // The name stays taken until the reader closes: Create fails with 30630 even though TableExists
  // is false.
  EXPECT_EQ(ErrorCodeOf([&] { Create(*FTemp, "TEMPORARY_TABLE_D"); }), 30630);
  EXPECT_TRUE(Rows(reader).empty());
  reader.CloseTable();
  // Closing the last cursor drops the table data and its files, and the name can then be created
  // again.
  EXPECT_EQ(FTemp->FindTableData("TEMPORARY_TABLE_D"), nullptr);
  EXPECT_EQ(FTmp.OpenVorFiles(), 0);
  Create(*FTemp, "TEMPORARY_TABLE_D");
  EXPECT_TRUE(FTemp->TableExists("TEMPORARY_TABLE_D"));
}

TEST_F(ResultTables, ASpilledTableVanishesWithAKilledProcess) {
  // The child spills 3000 rows under small limits, sends its open-file count to the parent as one
  // char through Turn, and then waits until it is killed.
  TForkedChild child([&](TForkedChild& self) {
    FTemp->SetLimits(TVZTemporaryLimits{10 * 64, 2 * 4096});
    Create(*FTemp, "TEMPORARY_TABLE_K");
    TVZTableDataCursor& cursor = Open(*FTemp, "TEMPORARY_TABLE_K");
    for (int32_t id = 0; id < 3000; ++id) Insert(cursor, MakeRow(id));
    self.Turn(static_cast<char>(FTmp.OpenVorFiles()));
    for (;;) pause();
  });
  char files = 0;
  ASSERT_TRUE(child.WaitForChild(&files));
  EXPECT_EQ(files, 3);  // the child held its files when it was killed
  EXPECT_EQ(child.Kill(), 128 + SIGKILL);
  // The killed child's files had no names, so the folder is empty.
  EXPECT_TRUE(FTmp.Entries().empty());
}

}  // namespace
}  // namespace vz::test
