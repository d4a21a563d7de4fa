// vzdb dump and vzdb check end to end: the real binary on files the engine wrote.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/code_page.h"
#include "storage/database_fixture.h"
#include "storage/system_files/system_files_fixture.h"
#include "support/process.h"
#include "support/table_builder.h"
#include "support/temp_folder.h"
#include "tables/blobs/disk_blob_manager.h"
#include "tables/blobs/disk_blob_page_index.h"
#include "values/date_time.h"

namespace vz {
namespace {

using test::RunProcess;
using test::TProcessResult;
using enum TVZAdvancedFieldType;

// Path of the vzdb program that every test here runs as a child process; it comes from the
// VZDB_PATH macro.
const std::string kVzdb = VZDB_PATH;
// Small pages, so the 5000-byte memo and the 3000-byte BLOB of "minni" each need more than one
// page, while the small values of row 0 fit well inside one.
constexpr int32_t kPageSize = 1024;

// Puts the program path in front of the arguments and passes a fixed environment. A password
// travels in QUILLET_PASSWORD, never on the command line, and an empty password adds no variable
// at all.
TProcessResult Vzdb(std::vector<std::string> arguments, const std::string& password = {}) {
  arguments.insert(arguments.begin(), kVzdb);
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin",
                                          "XDG_CONFIG_HOME=/nonexistent-quillet"};
  if (!password.empty()) environment.push_back("QUILLET_PASSWORD=" + password);
  return RunProcess(arguments, environment);
}

// Names are 8-bit text in the ANSI code page inside the engine.
std::string Ansi(const std::string& utf8) { return UnicodeToAnsi(Utf8ToUtf16(utf8)); }

// Builds a date-time variant from a calendar day and milliseconds since midnight. For example,
// 13:05:07.009 is 13*3600000 + 5*60000 + 7*1000 + 9 = 47107009 ms.
TVZVariant DateTimeValue(int year, int month, int day, int32_t milliseconds) {
  TVZVariant value;
  value.SetAsVZDateTime(
      {static_cast<int32_t>(DayNumberFromCivil({year, month, day})), milliseconds});
  return value;
}

// Table "tom": no rows, one integer column and a unique index on it.
void AddEmptyIndexedTable(TVZDiskDatabaseData& database) {
  test::TTableBuilder empty;
  empty.Add("x", aftInteger);
  // The index is added to the builder's definition before Create, so the table is made with it.
  auto& index = static_cast<TVZIndexDef&>(empty.Definition().GetIndexDefs().AddCreated());
  index.FName = "ix";
  index.FUnique = true;
  // The three lists run in parallel, one entry per indexed column: the column name, its direction
  // and its case option.
  index.AssignByNames({"x"}, {"ASC"}, {"CASE"});
  empty.Create(database, "tom");
}

// Table "minni": an 8-bit memo (compressed), a binary BLOB and a wide memo, with values
// small enough for shared BLOB pages and large enough for pages of their own.
void AddMemoTable(TVZDiskDatabaseData& database) {
  test::TTableBuilder builder;
  builder.Add("id", aftInteger);
  TVZFieldDef& memo = builder.Add("Texti", aftMemo);
  // Only the 8-bit memo is compressed. The dump still shows its text, so reading it back goes
  // through decompression.
  memo.FBLOBCompressionAlgorithm = TVZCompressionAlgorithm::acaZLIB;
  memo.FBLOBCompressionMode = 6;
  builder.Add("Gogn", aftBlob);
  builder.Add("Breitt", aftWideMemo);
  builder.Create(database, "minni");
  // The table is reopened by name after Create, for its field definitions, table ID and BLOB page
  // index root.
  TVZDiskTable table(database, 0, "minni");
  TVZDiskPageManager& pageManager = *database.GetPageManager();
  TVZDiskBlobManager blobs(pageManager,
                           BlobRecordLayoutFromFieldDefs(table.GetFieldManager().GetFieldDefs()),
                           std::make_unique<TVZDiskBlobPageIndex>(pageManager, table.GetTableID()));
  // The page index is opened at the root kept in the table definition before any BLOB is written
  // through this manager.
  blobs.GetPageIndex().OpenIndex(table.GetDefinition().FBlobPageIndexRoot);
  // Writes the bytes into a new BLOB stream for column fieldNo, then copies the stream's reference
  // into the record buffer. WriteBlobs later stores every BLOB the record then carries.
  auto put = [&](std::vector<uint8_t>& record, int32_t fieldNo, const std::string& bytes) {
    auto stream = blobs.CreateBlobStream(0, record, fieldNo, TVZBLOBOpenMode::bomWrite);
    stream->Write({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    blobs.CopyBlobFromStreamToRecordBuffer(record, fieldNo, *stream);
  };
  std::vector<std::vector<uint8_t>> records;
  // Row 0 gets small values in all three BLOB columns. Row 1 gets large values in the memo and the
  // binary column but leaves the wide memo null. Row 2 gets only its id, so each BLOB column dumps
  // as \N.
  for (int i = 0; i < 3; ++i) {
    test::TRecord base(table);
    base.Set(0, test::Int(i));
    std::vector<uint8_t> record = base.Bytes();
    if (i == 0) {
      put(record, 1,
          "l\xed"
          "na\n1\r\n\t\x02\xe6");
      // The explicit length keeps the zero byte. The dump writes this BLOB as hex, 0001feff.
      put(record, 2, std::string("\x00\x01\xfe\xff", 4));
      put(record, 3, std::string("\xfe\x00\xac\x20\x0a\x00", 6));  // þ€ LF
    } else if (i == 1) {
      put(record, 1, std::string(5000, 'x'));
      // 3000 bytes of 0x11 come out in hex as "11" per byte, which is the 6000 '1' characters in
      // kMinniDump.
      put(record, 2, std::string(3000, '\x11'));
    }
    blobs.WriteBlobs(0, record);
    records.push_back(record);
  }
  test::AddRecords(database, table, records);
}

// What `vzdb dump` writes of table "minni".
const std::string kMinniDump =
    "id\tTexti\tGogn\tBreitt\n"
    "0\tl\u00edna\\n1\\r\\n\\t\\x02\u00e6\t0001feff\t\u00fe\u20ac\\n\n"
    "1\t" +
    std::string(5000, 'x') + "\t" + std::string(6000, '1') +
    "\t\\N\n"
    "2\t\\N\t\\N\t\\N\n";

// A database with table "verk" of every kind of non-BLOB column, and an empty table "tom".
class VzdbTables : public ::testing::Test {
 protected:
  // Builds "verk", "tom" and "minni" in one session on a fresh file. The session is closed before
  // any test body runs the program against the file.
  VzdbTables() {
    test::CreateSystemDatabase(Path(), kPageSize, 4);
    TVZDiskDatabaseData database(Path());
    TVZSessionConnection session;
    database.ConnectSession(session);
    test::TTableBuilder builder;
    // The auto-increment column is still set explicitly below (i + 1), so the ids run from 1 to
    // 40.
    builder.Add("id", aftAutoInc);
    builder.Add("DagsTimi", aftDateTime);
    builder.Add("Texti", aftString, 30);
    builder.Add("Breitt", aftWideString, 10);
    builder.Add("Tala", aftDouble);
    // Column names go in as ANSI text, and the dump header prints them back as UTF-8 (Lítil, Já
    // and so on).
    builder.Add(Ansi("Lítil"), aftSingle);
    builder.Add(Ansi("Já"), aftBoolean);
    builder.Add("Dagur", aftDate);
    builder.Add(Ansi("Tími"), aftTime);
    builder.Add(Ansi("Bæti"), aftBytes, 3);
    builder.Add("Neikv", aftShortint);
    builder.Add(Ansi("Stór"), aftCardinal);
    builder.Create(database, "verk");
    AddEmptyIndexedTable(database);

    AddMemoTable(database);

    TVZDiskTable table(database, 0, "verk");
    std::vector<std::vector<uint8_t>> records;
    for (int i = 0; i < 40; ++i) {
      test::TRecord record(table);
      record.Set(0, test::Int(i + 1));
      if (i == 0) {
        TVZVariant wide;
        wide.SetAsWideString(u"\u00fe\u20ac\u0001");
        // Only row 0 is filled, with edge values. The 8-bit text mixes a backslash, tab, CR, LF,
        // 0x01 and 0xE9, which the dump writes as \\, \t, \r, \n, \x01 and é. Tala (0.1) must
        // print as 0.1. Neikv is -128, and Stór is 4294967295, that is 2^32 - 1.
        record.Set(1, DateTimeValue(2024, 2, 29, 13 * 3600000 + 5 * 60000 + 7 * 1000 + 9))
            .Set(2, test::Text("a\\b\tc\rd\ne\x01 \xe9"))
            .Set(3, wide)
            .Set(4, test::Float(0.1))
            .Set(5, test::Float(1.5))
            .Set(6,
                 [] {
                   TVZVariant v;
                   v.SetAsBoolean(true);
                   return v;
                 }())
            .Set(7,
                 [] {
                   TVZVariant v;
                   // Day one of year 1; the dump writes it as 0001-01-01.
                   v.SetAsVZDate(static_cast<int32_t>(DayNumberFromCivil({1, 1, 1})));
                   return v;
                 }())
            .Set(8,
                 [] {
                   TVZVariant v;
                   // 86399999 ms is one millisecond before midnight, which dumps as 23:59:59.999.
                   v.SetAsVZTime(86399999);
                   return v;
                 }())
            .SetBytes(9, {0x00, 0xab, 0xff})
            .Set(10, test::Int(-128))
            .Set(11, test::Int(4294967295LL));
      }
      // Rows 2 to 40 carry only their id, so every other column of those rows dumps as \N.
      records.push_back(record.Bytes());
    }
    test::AddRecords(database, table, records);
    database.DisconnectSession(session);
  }
  // FFolder is built before the constructor body runs, so Path() is already usable there.
  std::string Path() const { return FFolder / "q.db"; }

  test::TTempFolder FFolder;
};

TEST_F(VzdbTables, DumpWritesEveryKindOfValue) {
  // The table name is given in upper case and still found. With --limit 2 the output is the header
  // line plus rows 1 and 2.
  const TProcessResult dump = Vzdb({"dump", Path(), "VERK", "--limit", "2"});
  ASSERT_EQ(dump.ExitStatus, 0) << dump.Stderr;
  EXPECT_EQ(dump.Stderr, "");
  EXPECT_EQ(
      dump.Stdout,
      "id\tDagsTimi\tTexti\tBreitt\tTala\tL\u00edtil\tJ\u00e1\tDagur\tT\u00edmi\tB\u00e6ti\tNeikv\t"
      "St\u00f3r\n"
      "1\t2024-02-29 13:05:07.009\ta\\\\b\\tc\\rd\\ne\\x01 \u00e9\t\u00fe\u20ac\\x01\t0.1\t1.5\t"
      "true\t0001-01-01\t23:59:59.999\t00abff\t-128\t4294967295\n"
      "2\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\n");
  const TProcessResult all = Vzdb({"dump", Path(), "verk"});
  ASSERT_EQ(all.ExitStatus, 0) << all.Stderr;
  // 41 lines: one header and 40 rows.
  EXPECT_EQ(std::count(all.Stdout.begin(), all.Stdout.end(), '\n'), 41);
  const TProcessResult empty = Vzdb({"dump", Path(), "tom"});
  // A table with no rows still prints its header line.
  EXPECT_EQ(empty.Stdout, "x\n");
}

TEST_F(VzdbTables, DumpWritesMemosAndBlobs) {
  const TProcessResult dump = Vzdb({"dump", Path(), "minni"});
  ASSERT_EQ(dump.ExitStatus, 0) << dump.Stderr;
  EXPECT_EQ(dump.Stdout, kMinniDump);
}

TEST_F(VzdbTables, DumpAndCheckTellTheirMistakes) {
  struct Case {
    std::vector<std::string> arguments;
    int exitStatus;
    std::string message;
  };
  // In these cases, an argument mistake ends with status 2 and an engine error with status 1. Each
  // case looks for its message as a substring of stderr.
  const Case cases[] = {
      {{"dump", Path()}, 2, "vzdb: no table named"},
      {{"dump", Path(), "verk", "--limit"}, 2, "--limit needs a value"},
      {{"dump", Path(), "verk", "--limit", "-1"}, 2, "--limit needs a whole number"},
      {{"dump", Path(), "verk", "more"}, 2, "unexpected argument 'more'"},
      {{"check"}, 2, "vzdb: no database file named"},
      {{"check", Path(), "--fast"}, 2, "unknown option '--fast' for check"},
      {{"dump", Path(), "nothere"}, 1, "Native error: 30396"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const TProcessResult result = Vzdb(c.arguments);
    EXPECT_EQ(result.ExitStatus, c.exitStatus);
    EXPECT_NE(result.Stderr.find(c.message), std::string::npos) << result.Stderr;
  }
}

TEST_F(VzdbTables, CheckFindsNothingInAFileTheEngineWrote) {
  // The file is read before and after, to show that check changes no byte of it.
  const std::string before = test::ReadWholeFile(Path());
  const TProcessResult check = Vzdb({"check", Path()});
  EXPECT_EQ(check.ExitStatus, 0) << check.Stdout << check.Stderr;
  EXPECT_EQ(check.Stdout, "No inconsistencies found\n");
  EXPECT_EQ(test::ReadWholeFile(Path()), before);
}

// A page the free-space map hands out that no structure takes (as a commit cut short
// leaves): every other page of the file is owned by something, so only it is reported.
TEST_F(VzdbTables, CheckFindsAPageMarkedUsedThatNothingOwns) {
  int32_t leaked = -1;
  {
    TVZDiskDatabaseData database(Path());
    TVZSessionConnection session;
    database.ConnectSession(session);
    // Takes one page from the free-space map and links it nowhere. The database is then closed at
    // the end of this scope, before the program reads the file.
    leaked = database.GetPageManager()->GetFreeSpaceManager().GetPage(-1);
    database.DisconnectSession(session);
  }
  const TProcessResult check = Vzdb({"check", Path()});
  EXPECT_EQ(check.ExitStatus, 1);
  // The report names the exact page number taken above, and only that page.
  EXPECT_EQ(check.Stdout, "page " + std::to_string(leaked) +
                              ": marked used in the free-space map, but nothing owns it "
                              "(leaked)\n1 inconsistency found\n")
      << check.Stderr;
}

TEST_F(VzdbTables, EmptiedAndDeletedTablesGiveBackEveryPage) {
  TVZDiskDatabaseData database(Path());
  TVZSessionConnection session;
  database.ConnectSession(session);
  std::map<std::string, int32_t> statesBefore;
  for (const char* name : {"verk", "minni"}) {
    // The state is recorded before emptying, so the check below can show that it grew.
    statesBefore[name] = TVZDiskTable(database, 0, name).GetRecordManager().GetTableState();
    TVZDiskTable::EmptyTable(database, 0, name);
  }
  for (const char* name : {"verk", "minni"}) {
    TVZDiskTable table(database, 0, name);
    EXPECT_EQ(table.GetRecordManager().GetRecordCount(), 0);
    // The state moves on: pages cached under an earlier one must never pass for current.
    EXPECT_GT(table.GetRecordManager().GetTableState(), statesBefore[name]);
    // The record page index of each emptied table must still pass validation.
    table.GetRecordManager().ValidateRecordPageIndex(0);
  }
  {
    TVZDiskTable verk(database, 0, "verk");
    // Emptying also resets the auto-increment counter of "verk" to 0.
    EXPECT_EQ(verk.GetFieldManager().GetLastAutoincs()[0], 0);
  }
  // An emptied table holds exactly the pages of a new one.
  TVZDiskPageManager& pageManager = *database.GetPageManager();
  // "fresh" is created from the definition of the emptied "minni". Deleting "minni" afterwards
  // brings the count back to this value, so the emptied table held as many pages as a new one.
  const int32_t beforeFresh = test::TablePageCount(pageManager);
  {
    TVZDiskTable minni(database, 0, "minni");
    TVZDiskTable::CreateTable(database, 0, "fresh", minni.GetDefinition());
  }
  EXPECT_GT(test::TablePageCount(pageManager), beforeFresh);
  TVZDiskTable::DeleteTable(database, 0, "minni");
  EXPECT_EQ(test::TablePageCount(pageManager), beforeFresh);
  database.DisconnectSession(session);
  TProcessResult check = Vzdb({"check", Path()});
  EXPECT_EQ(check.Stdout, "No inconsistencies found\n") << check.Stderr;

  database.ConnectSession(session);
  for (const char* name : {"verk", "tom", "fresh"}) TVZDiskTable::DeleteTable(database, 0, name);
  // Deleting a table a second time fails with the same native error that dump gives for an unknown
  // table name.
  EXPECT_EQ(test::ErrorCodeOf([&] { TVZDiskTable::DeleteTable(database, 0, "verk"); }), 30396);
  std::vector<std::string> tables;
  database.GetTablesList(tables);
  EXPECT_TRUE(tables.empty());
  // With every table deleted, no table pages remain in the file.
  EXPECT_EQ(test::TablePageCount(*database.GetPageManager()), 0);
  database.DisconnectSession(session);
  check = Vzdb({"check", Path()});
  EXPECT_EQ(check.Stdout, "No inconsistencies found\n") << check.Stderr;
}

// The sessions file and the table locks files stay plain in an encrypted file (their bytes
// are lock targets written straight on disk): whatever cipher codes the other pages, a
// file that dumps right checks clean, fresh or with tables (locks files of several pages,
// BLOBs, an index).
TEST(VzdbEncrypted, EveryCipherChecksCleanWhereItDumps) {
  const std::string password = "lykilord";
  // Each cipher gets its own temporary folder and file. Because the ASSERTs below return from the
  // whole test, a failure stops the ciphers after it.
  for (const char* cipher : {"Rijndael_128", "Rijndael_256", "DES_Single", "DES_Triple", "Blowfish",
                             "Twofish_128", "Twofish_256", "Square"}) {
    SCOPED_TRACE(cipher);
    test::TTempFolder folder;
    const std::string path = folder / "q.db";
    // The file is made by the program itself, then filled by the engine with the same password,
    // and finally read by the program again.
    const TProcessResult created =
        Vzdb({"create", path, "--page-size", "1024", "--password", password, "--cipher", cipher});
    ASSERT_EQ(created.ExitStatus, 0) << created.Stderr;
    TProcessResult check = Vzdb({"check", path}, password);
    EXPECT_EQ(check.Stdout, "No inconsistencies found\n") << check.Stderr;
    {
      TVZDiskDatabaseData database(path);
      database.SetPassword({password});
      TVZSessionConnection session;
      database.ConnectSession(session);
      AddMemoTable(database);
      AddEmptyIndexedTable(database);
      database.DisconnectSession(session);
    }
    const TProcessResult dump = Vzdb({"dump", path, "minni"}, password);
    // The dump must match the unencrypted expectation byte for byte, so a wrongly decrypted BLOB
    // or memo page shows here.
    ASSERT_EQ(dump.Stdout, kMinniDump) << dump.Stderr;
    check = Vzdb({"check", path}, password);
    EXPECT_EQ(check.ExitStatus, 0);
    EXPECT_EQ(check.Stdout, "No inconsistencies found\n") << check.Stderr;
  }
}

}  // namespace
}  // namespace vz
