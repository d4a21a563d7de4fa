/*
 * Exercises the table component against a small database of three rows that the fixture builds
 * afresh for each test: browsing and text forms, whole memo reads, editing, key searches and
 * ranges, index and table maintenance, import, restructuring, auto-increment columns and
 * expression defaults. The database is opened under the alias "QL", and the table names only that
 * alias and a table, so the table finds its database by alias when it opens. Engine failures are
 * checked by code and message through ExpectEngineError, and failures of the component itself by
 * their text through ComponentErrorOf. The standalone tests build their own databases where they
 * need other rows, compression or a damaged file.
 */
#include "access/components/table.h"

#include <gtest/gtest.h>

#include <functional>

#include "component_fixture.h"
#include "platform/code_page.h"
#include "support/engine_error.h"
#include "support/temp_folder.h"
#include "tables/data/cursor.h"

namespace vz {
namespace {

using enum TVZAdvancedFieldType;
using test::HostDateTime;
using test::RowsOf;

// Non-ASCII letters, a dash and CRLF line ends: a round trip shows that both the text conversion
// and the line endings survive storage.
const std::string kLetter = "Kæri Þórður,\r\nfundur á mánudag – kl. 10\r\n";

// Row 1 has a date and a time of day, row 2 only a date, and row 3 a NULL date and an empty memo,
// so each text form of a date appears once.
class TableComponent : public testing::Test {
 protected:
  void SetUp() override {
    // The last argument is milliseconds past midnight: 8*3600000 + 30*60000 = 30,600,000, which
    // the rows show as 08:30:00.
    test::CreateVerkDatabase(FPath,
                             {{1, HostDateTime(2026, 12, 13, 8 * 3600000 + 30 * 60000), kLetter},
                              {2, HostDateTime(2026, 12, 14), "Ég"},
                              {3, {}, ""}});
    // The database must be open under "QL" before any table opens, because the table only records
    // the alias and resolves it at Open.
    FDatabase.SetDatabaseName("QL");
    FDatabase.SetDatabaseFileName(FPath);
    FDatabase.Open();
    FTable.SetDatabaseName("QL");
    FTable.SetTableName("verk");
  }

  // Declared before FPath because FPath is built from it; members are destroyed in reverse order,
  // so the table and database go before the folder does.
  test::TTempFolder FFolder;
  std::string FPath = FFolder / "Quillet.db";
  TVZDatabase FDatabase;
  TVZTable FTable;
};

// Answers the message of an EVZComponentError, or an empty string when the action throws nothing;
// any other exception passes through and fails the test.
std::string ComponentErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVZComponentError& error) {
    return error.what();
  }
  return {};
}

TEST_F(TableComponent, ReadsRowsWithTheirTextForms) {
  FTable.Open();
  EXPECT_EQ(RowsOf(FTable), (std::vector<std::string>{"1|2026-12-13 08:30:00|" + kLetter,
                                                      "2|2026-12-14|Ég", "3||"}));
  // RowsOf leaves the cursor past the last row, and a further Next there changes nothing.
  EXPECT_TRUE(FTable.GetEof());
  FTable.Next();
  EXPECT_TRUE(FTable.GetEof());
  EXPECT_EQ(FTable.FieldByName("ID").GetAsInteger(), 3);  // the last row stays current
  FTable.Prior();
  // Field lookup ignores case: "ID" and "id" find the same field.
  EXPECT_EQ(FTable.FieldByName("id").GetAsInteger(), 2);
  EXPECT_EQ(FTable.GetRecordCount(), 3);
  EXPECT_EQ(FTable.FieldByName("DagsTimi").GetDataType(), TFieldType::ftDateTime);
  EXPECT_EQ(FTable.FieldByName("Texti").GetDataType(), TFieldType::ftMemo);
  EXPECT_TRUE(FTable.FieldByName("id").GetRequired());
  FTable.SetName("q1");
  // The component's name, set just above, prefixes the not-found message.
  EXPECT_EQ(ComponentErrorOf([&] { FTable.FieldByName("nope"); }), "q1: Field 'nope' not found");
}

// A memo read whole while browsing skips the stream a BLOB field otherwise opens: it must
// give the stream's bytes for values of every kind of storage (none, empty, sharing a page,
// pages of their own, compressed), read after read, and with a stream of the field open.
TEST(TableMemo, ReadWholeGivesWhatItsStreamGives) {
  // Lines with quotes and CRLF until at least 40,000 bytes: too big to share a page, and
  // repetitive enough for ZLIB to shrink.
  std::string large;
  for (int i = 0; large.size() < 40000; ++i) large += "Line " + std::to_string(i) + " \"x\";\r\n";
  const std::vector<test::TVerkRow> rows = {
      {1, {}, ""}, {2, {}, "a"}, {3, {}, kLetter}, {4, {}, std::string(180, 'q')}, {5, {}, large}};
  // The raw bytes of kLetter are its ANSI conversion, while its text form read through RowsOf
  // gives back the UTF-8 original.
  const std::string expected[] = {"", "a", UnicodeToAnsi(Utf8ToUtf16(kLetter)),
                                  std::string(180, 'q'), large};
  // A multi-user database reads the row again under a table lock: the stream's way.
  const struct {
    TVZCompressionAlgorithm Compression;
    bool MultiUser;
  } cases[] = {{TVZCompressionAlgorithm::acaNone, false},
               {TVZCompressionAlgorithm::acaZLIB, false},
               {TVZCompressionAlgorithm::acaNone, true}};
  // Each case builds its own file, since the compression is chosen when the database is created.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.MultiUser ? "multi-user" : "single user");
    test::TTempFolder folder;
    test::CreateVerkDatabase(folder / "Quillet.db", rows, {}, c.Compression);
    TVZDatabase database;
    database.SetDatabaseName("QL");
    database.SetDatabaseFileName(folder / "Quillet.db");
    database.SetMultiUser(c.MultiUser);
    database.Open();
    TVZTable table;
    table.SetDatabaseName("QL");
    table.SetTableName("verk");
    table.Open();
    auto& memo = static_cast<TBlobField&>(table.FieldByName("Texti"));
    for (const std::string& bytes : expected) {
      SCOPED_TRACE(bytes.substr(0, 20));
      ASSERT_FALSE(table.GetEof());
      EXPECT_EQ(memo.GetBlobBytes(), bytes);
      // A second read must give the same bytes, so the first read may not consume or cache
      // anything wrongly.
      EXPECT_EQ(memo.GetBlobBytes(), bytes);
      {
        // Scoped so the stream is gone before Edit below.
        const auto stream = table.CreateBlobStream(memo, TBlobStreamMode::bmRead);
        ASSERT_NE(stream, nullptr);
        std::string streamed;
        uint8_t block[4096];
        // Reads 4096-byte blocks until Read answers zero or less.
        for (int64_t read; (read = stream->Read(block)) > 0;) {
          streamed.append(reinterpret_cast<const char*>(block), static_cast<size_t>(read));
        }
        EXPECT_EQ(streamed, bytes);
        EXPECT_EQ(memo.GetBlobBytes(), bytes);  // the stream still open
      }
      // Entering edit mode without changing the field must still give the stored bytes; Cancel
      // then drops the edit before moving on.
      table.Edit();
      EXPECT_EQ(memo.GetBlobBytes(), bytes);
      table.Cancel();
      table.Next();
    }
    EXPECT_TRUE(table.GetEof());
  }
}

TEST_F(TableComponent, EmptyTableIsAtEofAtOnce) {
  // Works on the closed table; Open then starts at Eof with no current row.
  FTable.EmptyTable();
  FTable.Open();
  EXPECT_TRUE(FTable.GetEof());
  EXPECT_TRUE(FTable.IsEmpty());
  FTable.Next();
  EXPECT_TRUE(FTable.GetEof());
  // With no row, a date field reads as an empty string and as 0.0.
  EXPECT_EQ(FTable.FieldByName("DagsTimi").GetAsString(), "");
  EXPECT_EQ(FTable.FieldByName("DagsTimi").GetAsDateTime(), 0.0);
}

TEST_F(TableComponent, EditPostCancelDelete) {
  FTable.Open();
  // Row 1's new memo is posted and kept; row 2's id change is cancelled, so Delete removes the row
  // with id 2.
  FTable.Edit();
  FTable.FieldByName("Texti").SetAsString("breytt");
  FTable.Post();
  FTable.Next();
  FTable.Edit();
  FTable.FieldByName("id").SetAsInteger(20);
  FTable.Cancel();
  EXPECT_EQ(FTable.FieldByName("id").GetAsInteger(), 2);
  FTable.Delete();
  // After Delete the cursor moves to the following row.
  EXPECT_EQ(FTable.FieldByName("id").GetAsInteger(), 3);
  FTable.Insert();
  FTable.FieldByName("id").SetAsInteger(4);
  FTable.Cancel();
  // Reopening shows only what was posted: the cancelled insert left nothing.
  FTable.Close();
  FTable.Open();
  EXPECT_EQ(RowsOf(FTable), (std::vector<std::string>{"1|2026-12-13 08:30:00|breytt", "3||"}));
  // Outside edit or insert mode a field refuses a value with 10007.
  test::ExpectEngineError([&] { FTable.FieldByName("id").SetAsInteger(9); }, 10007,
                          "Dataset not in edit or insert mode");
}

TEST_F(TableComponent, FailedPostKeepsTheEdit) {
  FTable.Open();
  FTable.Insert();
  FTable.FieldByName("Texti").SetAsString("no id");
  test::ExpectEngineError(
      [&] { FTable.Post(); }, 30026,
      "Constraint '$C_NotNull$verk$id' violated. Value in field 'id' cannot be null");
  // A failed Post keeps the insert and its values, so the missing id can be supplied and Post
  // retried.
  EXPECT_EQ(FTable.GetState(), TDataSetState::dsInsert);
  FTable.FieldByName("id").SetAsInteger(1);
  // Id 1 is already taken, so the primary key refuses the second try.
  test::ExpectEngineError([&] { FTable.Post(); }, 30320,
                          "Constraint unique 'C_PK$id' violated. Duplicate found.");
  FTable.Cancel();
  EXPECT_EQ(FTable.GetRecordCount(), 3);
}

TEST_F(TableComponent, IndexKeysAndRanges) {
  FTable.SetIndexName("idxId");
  FTable.Open();
  // SetKey makes field assignments fill the search key, not the row, and accepts only fields of
  // the current index.
  FTable.SetKey();
  FTable.FieldByName("id").SetAsInteger(2);
  EXPECT_TRUE(FTable.GotoKey());
  EXPECT_EQ(FTable.FieldByName("Texti").GetAsString(), "Ég");
  FTable.SetKey();
  test::ExpectEngineError([&] { FTable.FieldByName("DagsTimi").SetAsString("2026-12-14"); }, 20019,
                          "Field DagsTimi is not in the current index");
  FTable.FieldByName("id").SetAsInteger(7);
  // A key that misses leaves the cursor where it was, on row 2.
  EXPECT_FALSE(FTable.GotoKey());
  EXPECT_EQ(FTable.FieldByName("id").GetAsInteger(), 2);

  // Range bounds are inclusive unless marked exclusive: 2 to 3 keeps rows 2 and 3.
  FTable.SetRangeStart();
  FTable.FieldByName("id").SetAsInteger(2);
  FTable.SetRangeEnd();
  FTable.FieldByName("id").SetAsInteger(3);
  FTable.ApplyRange();
  EXPECT_EQ(RowsOf(FTable), (std::vector<std::string>{"2|2026-12-14|Ég", "3||"}));
  FTable.CancelRange();
  EXPECT_EQ(RowsOf(FTable).size(), 3u);

  FTable.Close();
  FTable.SetIndexName("noSuchIndex");
  // Opening with an unknown index fails and leaves the table closed.
  test::ExpectEngineError([&] { FTable.Open(); }, 10325, "Cannot find index noSuchIndex");
  EXPECT_FALSE(FTable.GetActive());
}

// One integer variant per id, in the given order, as a key for FindKey, FindNearest or SetRange.
std::vector<TVZVariant> Ids(std::initializer_list<int32_t> ids) {
  std::vector<TVZVariant> values;
  for (const int32_t id : ids) values.emplace_back().SetAsInteger(id);
  return values;
}

TEST_F(TableComponent, NearestKeysEditedKeysAndExclusiveRanges) {
  FTable.SetIndexName("idxId");
  FTable.Open();
  auto currentId = [&] { return FTable.FieldByName("id").GetAsInteger(); };
  EXPECT_TRUE(FTable.FindKey(Ids({2})));
  EXPECT_EQ(currentId(), 2);
  EXPECT_FALSE(FTable.FindKey(Ids({7})));
  EXPECT_EQ(currentId(), 2);
  // Key 0 lands on the first row, 1, and key 9, past every id, on the last, 3; each search starts
  // from row 2, so any move shows.
  const std::pair<int32_t, int32_t> nearest[] = {{0, 1}, {3, 3}, {9, 3}};
  for (const auto& [key, expected] : nearest) {
    FTable.First();
    FTable.Next();
    FTable.FindNearest(Ids({key}));
    EXPECT_EQ(currentId(), expected) << key;
  }
  FTable.SetKey();
  FTable.FieldByName("id").SetAsInteger(3);
  EXPECT_TRUE(FTable.GotoKey());
  FTable.First();
  // EditKey reuses the key buffer instead of clearing it, so GotoKey finds 3 again after First
  // moved to row 1.
  FTable.EditKey();  // keeps the 3
  EXPECT_TRUE(FTable.GotoKey());
  EXPECT_EQ(currentId(), 3);

  // Both bounds exclusive: from 1 to 3 only row 2 is left.
  FTable.SetRangeStart();
  FTable.FieldByName("id").SetAsInteger(1);
  FTable.SetKeyExclusive(true);
  FTable.SetRangeEnd();
  FTable.FieldByName("id").SetAsInteger(3);
  FTable.SetKeyExclusive(true);
  FTable.ApplyRange();
  EXPECT_EQ(RowsOf(FTable), (std::vector<std::string>{"2|2026-12-14|Ég"}));
  // EditRangeEnd keeps the end bound's exclusive flag; clearing it brings row 3 back.
  FTable.EditRangeEnd();
  EXPECT_TRUE(FTable.GetKeyExclusive());
  FTable.SetKeyExclusive(false);
  FTable.ApplyRange();
  EXPECT_EQ(RowsOf(FTable), (std::vector<std::string>{"2|2026-12-14|Ég", "3||"}));
  // SetRange with value lists sets inclusive bounds at once: ids 1 and 2.
  FTable.SetRange(Ids({1}), Ids({2}));
  EXPECT_EQ(RowsOf(FTable).size(), 2u);
  FTable.CancelRange();

  // Two values for a one-field index fail with 10327, and the table stays browsing with no row
  // locked.
  test::ExpectEngineError(
      [&] {
        FTable.FindKey(Ids({1, 2}));
      },
      10327, "Invalid key field count: 2");
  EXPECT_EQ(FTable.GetState(), TDataSetState::dsBrowse);
  EXPECT_FALSE(FTable.IsRecordLocked());
  FTable.Close();
  // The index is added while the table is closed; clearing IndexName first means the table does
  // not depend on an index DeleteAllIndexes removes.
  FTable.AddIndex("idxDagsTimi", "DagsTimi");
  FTable.SetIndexName("");
  FTable.DeleteAllIndexes();
  EXPECT_TRUE(FTable.GetIndexNames().empty());
  FTable.Open();
  // Without any index the table still opens on all three rows.
  EXPECT_EQ(RowsOf(FTable).size(), 3u);
}

TEST_F(TableComponent, CreateTableChecksDefinitionsAndCreatesNothingOnError) {
  TVZTable table;
  table.SetDatabaseName("QL");
  table.SetTableName("Bad");
  // Each bad definition is refused with its own code, and none of them leaves a table behind.
  table.AdvFieldDefs() = {{.Name = "s", .DataType = aftString, .Size = 0}};
  test::ExpectEngineError([&] { table.CreateTable(); }, 30453,
                          "Cannot create table 'Bad' with field: s STRING(0)");
  table.AdvFieldDefs() = {{.Name = "b",
                           .DataType = aftMemo,
                           .BLOBCompressionAlgorithm = TVZCompressionAlgorithm::acaZLIB,
                           .BLOBCompressionMode = 10}};
  test::ExpectEngineError([&] { table.CreateTable(); }, 20257,
                          "Invalid BlobCompressionMode (must be in 1..9 range) for blob field "
                          "'b'. Cannot create table 'Bad'");
  table.AdvFieldDefs() = {{.Name = "", .DataType = aftInteger}};
  test::ExpectEngineError([&] { table.CreateTable(); }, 30499,
                          "Missing field name. FieldNo=0, table 'Bad'");
  EXPECT_FALSE(table.Exists());
  table.SetTableName("  ");
  // A name of only spaces counts as missing, and the component refuses it before calling the
  // engine.
  EXPECT_EQ(ComponentErrorOf([&] { table.CreateTable(); }), "Missing TableName property");
}

TEST_F(TableComponent, ExistsAnswersFalseInsteadOfFailing) {
  EXPECT_TRUE(FTable.Exists());
  TVZTable noDatabase;
  // With no database name, or an unknown alias, Exists answers false instead of throwing.
  EXPECT_FALSE(noDatabase.Exists());
  TVZTable unknownDatabase;
  unknownDatabase.SetDatabaseName("Nowhere");
  unknownDatabase.SetTableName("verk");
  EXPECT_FALSE(unknownDatabase.Exists());
  // Opening under an unknown alias fails on an empty file name, and the table stays closed.
  test::ExpectEngineError([&] { unknownDatabase.Open(); }, 30364,
                          "Cannot open file:'' Error code: 2.");
  EXPECT_FALSE(unknownDatabase.GetActive());
  EXPECT_EQ(Session().FindDatabase("Nowhere"), nullptr);  // no temporary database left
}

TEST_F(TableComponent, RenameAddAndDeleteIndexDeleteTable) {
  // An empty index name or field list is refused before anything changes.
  test::ExpectEngineError([&] { FTable.AddIndex("", "id"); }, 20046, "Invalid index name ''");
  test::ExpectEngineError([&] { FTable.AddIndex("idx", ""); }, 20047, "Cannot find index field ''");
  FTable.AddIndex("idxDagsTimi", "DagsTimi", "", "DagsTimi");
  // Index names come back in creation order.
  EXPECT_EQ(FTable.GetIndexNames(), (std::vector<std::string>{"idxId", "idxDagsTimi"}));
  FTable.SetIndexName("idxDagsTimi");
  FTable.Open();
  EXPECT_EQ(FTable.FieldByName("id").GetAsInteger(), 2);  // the latest first, NULL last
  FTable.Close();
  FTable.SetIndexName("");
  // The table is closed and unbound from the index before the index is deleted.
  FTable.DeleteIndex("idxDagsTimi");
  EXPECT_EQ(FTable.GetIndexNames(), (std::vector<std::string>{"idxId"}));
  // The new name may hold non-ASCII letters; the database then lists only that name.
  FTable.RenameTable("Áminningar");
  EXPECT_EQ(FTable.GetTableName(), "Áminningar");
  EXPECT_EQ(FDatabase.GetTablesList(), (std::vector<std::string>{"Áminningar"}));
  // Renaming a field needs a closed table; the new name is found once it reopens.
  FTable.RenameField("Texti", "Efni");
  FTable.Open();
  EXPECT_NE(FTable.FindField("Efni"), nullptr);
  // Deleting the open table closes it and removes it from the database.
  FTable.DeleteTable();
  EXPECT_FALSE(FTable.GetActive());
  EXPECT_TRUE(FDatabase.GetTablesList().empty());
}

// A unique index the rows already break is refused with the engine's duplicate-key error
// and leaves the table as it was: no index, no constraint, not after reopening either.
TEST(TableUniqueIndex, AddingOneTheRowsBreakFailsAndChangesNothing) {
  test::TTempFolder folder;
  const std::string path = folder / "Quillet.db";
  const double day = HostDateTime(2026, 12, 14);
  // Rows 1 and 4 share a date, and rows 2 and 3 have none.
  test::CreateVerkDatabase(path, {{1, day, "a"}, {2, {}, "b"}, {3, {}, "c"}, {4, day, "d"}});
  TVZDatabase database;
  database.SetDatabaseName("QL");
  database.SetDatabaseFileName(path);
  database.Open();
  TVZTable table;
  table.SetDatabaseName("QL");
  table.SetTableName("verk");
  // Both a unique and a primary index over the repeated date are refused, each naming its own
  // constraint prefix.
  for (const bool primary : {false, true}) {
    test::ExpectEngineError(
        [&] {
          table.AddIndex("uqDagsTimi", "DagsTimi", "", "",
                         {.Primary = primary, .Unique = !primary});
        },
        30320,
        std::string("Constraint unique '") + (primary ? "C_PK" : "C_Unique") +
            "$DagsTimi' violated. Duplicate found.");
    EXPECT_EQ(table.GetIndexNames(), (std::vector<std::string>{"idxId"}));
  }
  // Reopening the database shows the refused indexes left nothing behind on disk.
  database.Close();
  database.Open();
  EXPECT_EQ(table.GetIndexNames(), (std::vector<std::string>{"idxId"}));
  // Without the repeated key the index goes in: the NULLs of rows 2 and 3 never collide.
  table.SetIndexName("idxId");
  table.Open();
  // Deleting row 4 removes the only repeated date.
  ASSERT_TRUE(table.FindKey(Ids({4})));
  table.Delete();
  table.Close();
  table.SetIndexName("");
  table.AddIndex("uqDagsTimi", "DagsTimi", "", "", {.Unique = true});
  EXPECT_EQ(table.GetIndexNames(), (std::vector<std::string>{"idxId", "uqDagsTimi"}));
}

TEST_F(TableComponent, ImportKeepsTypesIndexesAndRows) {
  TVZTable copy;
  copy.SetDatabaseName("QL");
  copy.SetTableName("verk_copy");
  std::string log;
  // A successful import answers true with an empty log and copies rows, field types and the index.
  EXPECT_TRUE(copy.ImportTable(FTable, log)) << log;
  EXPECT_EQ(log, "");
  copy.Open();
  FTable.Open();
  EXPECT_EQ(RowsOf(copy), RowsOf(FTable));
  for (int32_t i = 0; i < copy.GetFieldCount(); ++i) {
    EXPECT_EQ(copy.GetField(i).GetDataType(), FTable.GetField(i).GetDataType());
  }
  copy.Close();
  EXPECT_EQ(copy.GetIndexNames(), (std::vector<std::string>{"idxId"}));
  // Importing again into the existing table fails at creation and says so.
  std::string second;
  // The copy already exists, so the second import fails at creation; rfind at position 0 checks
  // the log starts with that text.
  EXPECT_FALSE(copy.ImportTable(FTable, second));
  EXPECT_EQ(second.rfind("Error importing table. Cannot create table due to error: ", 0), 0u)
      << second;
}

TEST(TableImport, PassesOverRowsThatCannotBeReadAndNamesThem) {
  test::TTempFolder folder;
  const std::string path = folder / "Quillet.db";
  std::vector<test::TVerkRow> rows;
  // 600 rows fill many record pages, so damaging one page leaves rows before and after it.
  for (int32_t i = 1; i <= 600; ++i) rows.push_back({i, {}, "row " + std::to_string(i)});
  test::CreateVerkDatabase(path, rows);

  TVZDatabase database;
  database.SetDatabaseName("QL");
  database.SetDatabaseFileName(path);
  database.Open();
  TVZTable source;
  source.SetDatabaseName("QL");
  source.SetTableName("verk");
  source.Open();
  // The page holding row 300 is the one damaged; walking every row gathers the log lines and
  // surviving rows the import should give.
  source.SetRecNo(300);
  const int32_t damagedPage = source.GetHandle()->GetCurrentRecordID().PageNo;
  std::string expectedLog;
  std::vector<std::string> expectedRows;
  for (source.First(); !source.GetEof(); source.Next()) {
    if (source.GetHandle()->GetCurrentRecordID().PageNo == damagedPage) {
      expectedLog += "Record #" + std::to_string(source.GetRecNo()) + " corrupted and skipped.\r\n";
    } else {
      expectedRows.push_back(source.FieldByName("Texti").GetAsString());
    }
  }
  database.Close();
  // More than 300 rows must survive, so the damaged page cannot be the last one holding rows.
  ASSERT_GT(expectedRows.size(), 300u) << "the damage must leave rows on both sides";
  std::string bytes = test::FileBytes(path);
  // Pages follow the file's headers and fill the rest of the file.
  const size_t pageStart = bytes.size() % 4096 + static_cast<size_t>(damagedPage) * 4096;
  // Overwrites the first 32 bytes of the page, enough to make its rows unreadable.
  for (size_t i = 0; i < 32; ++i) bytes[pageStart + i] = '\x5A';
  test::WriteFileBytes(path, bytes);

  database.Open();
  TVZTable copy;
  copy.SetDatabaseName("QL");
  copy.SetTableName("verk_copy");
  std::string log;
  // The import reports failure but still copies every readable row; the log names each skipped
  // record and ends with an extra CRLF.
  EXPECT_FALSE(copy.ImportTable(source, log));
  EXPECT_EQ(log, "Error importing table. Cannot copy data due to error: " + expectedLog + "\r\n");
  copy.Open();
  std::vector<std::string> copied;
  for (; !copy.GetEof(); copy.Next()) copied.push_back(copy.FieldByName("Texti").GetAsString());
  EXPECT_EQ(copied, expectedRows);
}

TEST_F(TableComponent, RestructureChangesColumnsAndKeepsRows) {
  FTable.Open();
  FTable.Close();
  auto& fields = FTable.RestructureFieldDefs();
  // Row values follow their fields by object id, so the renamed memo keeps its values and the new
  // column is empty.
  fields.erase(fields.begin() + 1);  // DagsTimi goes
  fields[1].Name = "Efni";           // Texti is renamed; its object id goes with it
  fields.push_back({.Name = "Flokkur", .DataType = aftString, .Size = 10});
  std::string log;
  EXPECT_TRUE(FTable.RestructureTable(log)) << log;
  // Restructuring swaps tables behind the scenes yet leaves one table under the original name.
  EXPECT_EQ(FTable.GetTableName(), "verk");
  EXPECT_EQ(FDatabase.GetTablesList(), (std::vector<std::string>{"verk"}));
  FTable.Open();
  EXPECT_EQ(RowsOf(FTable), (std::vector<std::string>{"1|" + kLetter + "|", "2|Ég|", "3||"}));
}

TEST_F(TableComponent, RestructureThatFailsLeavesTheTableAsItWas) {
  struct Case {
    const char* What;
    std::function<void(std::vector<TVZAdvFieldDef>&)> Change;
    const char* Logged;
  };
  // Each case fails at a different stage, and either way the rows, the Required flag and the
  // column set stay as they were.
  const Case cases[] = {
      // Row 3 has no DagsTimi: making the column required fails its copy.
      {"copy fails", [](auto& fields) { fields[1].Required = true; },
       "Error restructuring table. Cannot copy data due to error: "},
      {"creation fails",
       [](auto& fields) { fields.push_back({.Name = "Flokkur", .DataType = aftString}); },
       "Error restructuring table. Cannot create table due to error: Cannot create table "
       "'verk' with field: Flokkur STRING(0)"},
  };
  FTable.Open();
  const std::vector<std::string> before = RowsOf(FTable);
  FTable.Close();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Each case takes its definitions after an open and close, the same order as the successful
    // restructure.
    FTable.Open();
    FTable.Close();
    c.Change(FTable.RestructureFieldDefs());
    std::string log;
    EXPECT_FALSE(FTable.RestructureTable(log));
    EXPECT_EQ(log.rfind(c.Logged, 0), 0u) << log;
    EXPECT_EQ(FTable.GetTableName(), "verk");
    EXPECT_EQ(FDatabase.GetTablesList(), (std::vector<std::string>{"verk"}));
    FTable.Open();
    EXPECT_EQ(RowsOf(FTable), before);
    EXPECT_FALSE(FTable.FieldByName("DagsTimi").GetRequired());
    EXPECT_EQ(FTable.FindField("Flokkur"), nullptr);
    FTable.Close();
  }
}

TEST_F(TableComponent, ImportReportsProgressAndCanBeStopped) {
  TVZTable copy;
  copy.SetDatabaseName("QL");
  copy.SetTableName("verk_copy");
  std::vector<int> seen;
  // Called after each copied row with the share done, rounded: 1 of 3 gives 33 and 2 of 3 gives
  // 67. The second call clears doContinue.
  copy.SetOnImportProgress([&](TVZTable&, int percent, bool& doContinue) {
    seen.push_back(percent);
    doContinue = seen.size() < 2;
  });
  std::string log;
  // Stopping counts as a failed import, yet the two rows copied before the stop stay in the new
  // table.
  EXPECT_FALSE(copy.ImportTable(FTable, log));
  EXPECT_EQ(log,
            "Error importing table. Cannot copy data due to error: Terminated by User.\r\n\r\n");
  EXPECT_EQ(seen, (std::vector<int>{33, 67}));
  copy.Open();
  EXPECT_EQ(copy.GetRecordCount(), 2);
}

TEST_F(TableComponent, IndexLookupsForTheSqlEngine) {
  // On a closed table the lookup fails with 10514 instead of answering false.
  test::ExpectEngineError([&] { FTable.IndexExists({"id"}, {"ASC"}); }, 10514,
                          "Nil pointer occured");
  FTable.Open();
  // Starts true so the test proves the call writes false when an existing index is found.
  bool isCreated = true;
  // Field names match regardless of case, so "ID" finds idxId and no index is made.
  EXPECT_EQ(FTable.FindOrCreateIndex({"ID"}, {"ASC"}, isCreated), "idxId");
  EXPECT_FALSE(isCreated);
  // An empty direction list is accepted; DagsTimi has no index, so the lookup answers false.
  EXPECT_TRUE(FTable.IndexExists({"id"}, {}));
  EXPECT_FALSE(FTable.IndexExists({"DagsTimi"}, {"ASC"}));
}

TEST_F(TableComponent, AutoIncrementColumnsAndTheirLastValue) {
  TVZTable table;
  table.SetDatabaseName("QL");
  table.SetTableName("Numbered");
  // The auto-increment column is left unset on each insert, and the engine numbers the rows 1 and
  // 2.
  table.AdvFieldDefs() = {{.Name = "n", .DataType = aftAutoIncInteger},
                          {.Name = "Heiti", .DataType = aftString, .Size = 20}};
  table.CreateTable();
  table.Open();
  for (const char* name : {"fyrsta", "annað"}) {
    table.Insert();
    table.FieldByName("Heiti").SetAsString(name);
    table.Post();
  }
  EXPECT_EQ(RowsOf(table), (std::vector<std::string>{"1|fyrsta", "2|annað"}));
  EXPECT_EQ(table.LastAutoincValue("n"), 2);
  // Not required, since the engine supplies the value itself.
  EXPECT_FALSE(table.FieldByName("n").GetRequired());
}

// The table layer cannot evaluate an expression itself: the engine session hands it the SQL
// engine's evaluation, so a default such as UPPER('abc') gives ABC in a program that never
// runs SQL.
TEST_F(TableComponent, DefaultsThatAreExpressionsAreEvaluatedOnInsert) {
  const auto text = [](const char* value) {
    TVZVariant variant;
    variant.SetAsAnsiString(value);
    return variant;
  };
  TVZTable table;
  table.SetDatabaseName("QL");
  table.SetTableName("Defaults");
  // Both defaults are text of the same type; only "e" is treated as an expression, while "s" is
  // stored as written.
  table.AdvFieldDefs() = {
      {.Name = "e", .DataType = aftString, .Size = 10, .DefaultValue = text("UPPER('abc')")},
      {.Name = "s", .DataType = aftString, .Size = 10, .DefaultValue = text("abc")}};
  table.CreateTable();
  table.Open();
  table.Insert();
  // Post with no field set, so both columns take their defaults.
  table.Post();
  EXPECT_EQ(RowsOf(table), (std::vector<std::string>{"ABC|abc"}));
}

}  // namespace
}  // namespace vz
