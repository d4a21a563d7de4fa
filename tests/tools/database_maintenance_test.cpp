// Compacting and changing a database file's password and settings through TVZDatabase: the
// file is rewritten as a copy, so every row, BLOB, index and auto-increment counter must come
// out as it went in (`vzdb dump` before and after), the copy must have no free pages, and a
// rewrite that fails part way must leave the original file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "access/components/components.h"
#include "database_check.h"
#include "storage/database_fixture.h"
#include "storage/faulty_file.h"
#include "support/engine_error.h"
#include "support/temp_folder.h"
#include "table_dump.h"
#include "tables/maintenance/database_rewrite.h"
#include "values/date_time.h"
#include "vzdb_options.h"

namespace vz {
namespace {

using enum TVZAdvancedFieldType;

const std::vector<std::string> kTables = {"verk", "skrar"};

double HostDateTime(int day, int32_t milliseconds) {
  return VZDateTimeToDateTime({738000 + day, milliseconds});
}

// A memo of `length` characters that no two rows share.
std::string Memo(int row, size_t length) {
  std::string text = "Minnismi\xf0i " + std::to_string(row) + ": ";
  while (text.size() < length) text += "texti " + std::to_string(text.size()) + "; ";
  return text.substr(0, length);
}

// Two tables through the component API: "verk" (integer primary key, date-time, compressed
// memo; every ninth memo too long for a shared BLOB page) and "skrar" (auto-increment, a
// string with a descending case-insensitive index, a binary BLOB).
void BuildDatabase(const std::string& path, int rows) {
  TVZDatabase database;
  database.SetDatabaseName("Build");
  database.SetDatabaseFileName(path);
  database.SetSilentMode(true);
  database.SetPageSize(1024);
  database.CreateDatabase();
  database.Open();
  TVZTable verk;
  verk.SetDatabaseName("Build");
  verk.SetTableName("verk");
  verk.AdvFieldDefs() = {{.Name = "id", .DataType = aftInteger, .Required = true},
                         {.Name = "DagsTimi", .DataType = aftDateTime},
                         {.Name = "Texti",
                          .DataType = aftMemo,
                          .BLOBCompressionAlgorithm = TVZCompressionAlgorithm::acaZLIB,
                          .BLOBCompressionMode = 5}};
  verk.AdvIndexDefs() = {{.Name = "idxId", .Columns = {{.FFieldName = "id"}}, .Primary = true}};
  verk.CreateTable();
  verk.Open();
  TVZTable skrar;
  skrar.SetDatabaseName("Build");
  skrar.SetTableName("skrar");
  skrar.AdvFieldDefs() = {{.Name = "n", .DataType = aftAutoIncInteger},
                          {.Name = "Heiti", .DataType = aftString, .Size = 20},
                          {.Name = "Gogn", .DataType = aftBlob}};
  skrar.AdvIndexDefs() = {
      {.Name = "ixHeiti",
       .Columns = {{.FFieldName = "Heiti", .FDescending = true, .FCaseInsensitive = true}}}};
  skrar.CreateTable();
  skrar.Open();
  for (int i = 0; i < rows; ++i) {
    verk.Insert();
    verk.FieldByName("id").SetAsInteger(rows - i);
    if (i % 5 != 0) verk.FieldByName("DagsTimi").SetAsDateTime(HostDateTime(i, i * 1000));
    verk.FieldByName("Texti").SetAsString(Memo(i, i % 9 == 0 ? 3000 + 50 * i : 20 + i % 40));
    verk.Post();
    skrar.Insert();
    skrar.FieldByName("Heiti").SetAsString((i % 2 != 0 ? "Nafn " : "nafn ") +
                                           std::to_string(i % 13));
    if (i % 4 != 0)
      skrar.FieldByName("Gogn").SetAsString(std::string(i * 17 % 1500, char('a' + i % 26)));
    skrar.Post();
  }
}

// What `vzdb dump` writes of every table, and each table's rows in the order of its index.
std::string Contents(const std::string& path, const std::string& password = {}) {
  std::ostringstream out;
  const TVZPassword ansiPassword{password, {}};
  for (const std::string& table : kTables) {
    WriteTableDump(path, ansiPassword, table, std::nullopt, out);
  }
  TVZDatabase database;
  database.SetDatabaseName("Contents");
  database.SetDatabaseFileName(path);
  database.SetPassword(password);
  database.SetSilentMode(true);
  database.SetReadOnly(true);
  database.Open();
  for (const auto& [table, index] : {std::pair{"verk", "idxId"}, std::pair{"skrar", "ixHeiti"}}) {
    TVZTable reader;
    reader.SetDatabaseName("Contents");
    reader.SetTableName(table);
    reader.SetIndexName(index);
    reader.Open();
    out << table << " by " << index << ":";
    for (reader.First(); !reader.GetEof(); reader.Next())
      out << " " << reader.GetField(0).GetAsString();
    out << "\n";
    if (std::string(table) == "skrar") out << "last n " << reader.LastAutoincValue("n") << "\n";
  }
  return out.str();
}

bool ChecksClean(const std::string& path, const std::string& password = {}) {
  std::ostringstream out;
  const bool clean = CheckDatabase(path, {password, {}}, out) == 0;
  if (!clean) ADD_FAILURE() << out.str();
  return clean;
}

// Pages that are neither map pages nor marked used.
int32_t FreePages(const std::string& path, const std::string& password = {}) {
  TVZDiskPageManager pages;
  test::OpenForTest(pages, path, {password, {}}, true);
  TVZDatabaseFreeSpaceManager& freeSpace = pages.GetFreeSpaceManager();
  int32_t free = 0;
  for (int32_t pageNo = 0; pageNo < pages.GetDBHeader().TotalPageCount; ++pageNo) {
    if (!freeSpace.IsSystemPage(pageNo) && !freeSpace.GetPageUsageFromPFS(pageNo)) ++free;
  }
  return free;
}

class DatabaseMaintenance : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FBase = new test::TTempFolder;
    BuildDatabase(*FBase / "base.db", 240);
    FBaseContents = new std::string(Contents(*FBase / "base.db"));
  }
  static void TearDownTestSuite() {
    delete FBaseContents;
    delete FBase;
  }

  DatabaseMaintenance() {
    std::filesystem::copy_file(*FBase / "base.db", Path());
    FDatabase.SetDatabaseName("QL");
    FDatabase.SetDatabaseFileName(Path());
    FDatabase.SetSilentMode(true);
  }
  std::string Path() const { return FFolder / "q.db"; }
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FFolder.Path()))
      names.push_back(entry.path().filename().string());
    return names;
  }

  static test::TTempFolder* FBase;
  static std::string* FBaseContents;
  test::TTempFolder FFolder;
  TVZDatabase FDatabase;
};

test::TTempFolder* DatabaseMaintenance::FBase = nullptr;
std::string* DatabaseMaintenance::FBaseContents = nullptr;

// Every cipher and a range of page sizes, there and back: the settings land in the file,
// the contents stay, and the copy checks clean without a free page.
TEST_F(DatabaseMaintenance, NewSettingsAndPasswordsKeepEverythingForEveryCipherAndPageSize) {
  const int32_t pageSizes[] = {512, 1024, 2048, 4096, 8192, 16384, 32768, 65535};
  for (uint8_t cipher = 0; cipher < 8; ++cipher) {
    SCOPED_TRACE(CipherName(cipher));
    const std::string password = "lykil" + std::to_string(cipher);
    const int32_t pageSize = pageSizes[cipher];
    const auto algorithm = static_cast<TVZCryptoAlgorithm>(cipher);
    FDatabase.SetPassword({});
    FDatabase.ChangeDatabaseSettings(false, password, algorithm, pageSize, 3 + cipher, 20 + cipher);
    EXPECT_EQ(FDatabase.GetPassword(), password);
    EXPECT_EQ(FDatabase.GetPageSize(), pageSize);
    const TVZDatabaseFileSettings settings = ReadDatabaseFileSettings(Path(), {password, {}});
    EXPECT_EQ(settings.Password.CryptoAlgorithm, algorithm);
    EXPECT_EQ(settings.PageSize, pageSize);
    EXPECT_EQ(settings.PageCountInExtent, 3 + cipher);
    EXPECT_EQ(settings.MaxSessionCount, 20 + cipher);
    EXPECT_EQ(Contents(Path(), password), *FBaseContents);
    EXPECT_TRUE(ChecksClean(Path(), password));
    EXPECT_EQ(FreePages(Path(), password), 0);
    test::ExpectEngineError([&] { Contents(Path()); }, 30445,
                            "Cannot open database - incorrect password");

    // The other cipher of a password change, then no password at all.
    const auto other = static_cast<TVZCryptoAlgorithm>((cipher + 3) % 8);
    FDatabase.ChangePassword(password + "x", other);
    EXPECT_EQ(ReadDatabaseFileSettings(Path(), {password + "x", {}}).Password.CryptoAlgorithm,
              other);
    EXPECT_EQ(Contents(Path(), password + "x"), *FBaseContents);
    FDatabase.ChangePassword("");
    EXPECT_EQ(Contents(Path()), *FBaseContents);
    EXPECT_TRUE(ChecksClean(Path()));
  }
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"q.db"});
}

TEST_F(DatabaseMaintenance, CompactingAfterManyDeletionsShrinksTheFileAndKeepsTheRest) {
  FDatabase.Open();
  for (const std::string& name : kTables) {
    TVZTable table;
    table.SetDatabaseName("QL");
    table.SetTableName(name);
    table.Open();
    int row = 0;
    for (table.First(); !table.GetEof(); ++row) {
      if (row % 4 != 0) {
        table.Delete();
      } else {
        table.Next();
      }
    }
  }
  FDatabase.Close();
  const std::string before = Contents(Path());
  const auto sizeBefore = std::filesystem::file_size(Path());
  std::vector<std::string> events;
  FDatabase.CompactEvents() = {
      .Before = [&](TVZDatabase&) { events.push_back("before"); },
      .OnProgress = [&](TVZDatabase&, int percent,
                        bool&) { events.push_back(std::to_string(percent)); },
      .After = [&](TVZDatabase&) { events.push_back("after"); }};
  FDatabase.CompactDatabase();
  EXPECT_EQ(Contents(Path()), before);
  EXPECT_LT(std::filesystem::file_size(Path()), sizeBefore * 2 / 3);
  EXPECT_EQ(FreePages(Path()), 0);
  EXPECT_TRUE(ChecksClean(Path()));
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front(), "before");
  EXPECT_EQ(events[events.size() - 2], "100");
  EXPECT_EQ(events.back(), "after");

  // Into another file the original stays as it is.
  const std::string compacted = Path();
  FDatabase.CompactDatabase(FFolder / "other.db");
  EXPECT_EQ(Contents(FFolder / "other.db"), before);
  EXPECT_EQ(Contents(compacted), before);
}

// A failure anywhere in the new file, a full disk, an aborted progress or an open database:
// the original keeps its bytes and no temporary file is left.
TEST_F(DatabaseMaintenance, AFailurePartWayLeavesTheOriginalAsItWas) {
  const std::string original = test::ReadWholeFile(Path());
  struct Case {
    int WritesBeforeFailure;
    int Error;
  };
  for (const Case& failure :
       {Case{0, EIO}, Case{5, EIO}, Case{60, ENOSPC}, Case{150, EIO}, Case{400, ENOSPC}}) {
    SCOPED_TRACE(failure.WritesBeforeFailure);
    test::TFaultyOpener opener;
    opener.Faults.WritesBeforeFailure = failure.WritesBeforeFailure;
    opener.Faults.WriteError = failure.Error;
    TVZRewriteOptions options;
    options.Opener = &opener;
    const int32_t code = test::ErrorCodeOf([&] { RewriteDatabase(Path(), {}, options); });
    EXPECT_NE(code, 0);
    EXPECT_TRUE(test::ReadWholeFile(Path()) == original) << "the original changed";
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"q.db"});
  }

  std::vector<std::string> events;
  FDatabase.CompactEvents() = {
      .Before = [&](TVZDatabase&) { events.push_back("before"); },
      .OnProgress = [&](TVZDatabase&, int percent, bool& doContinue) { doContinue = percent < 50; },
      .After = [&](TVZDatabase&) { events.push_back("after"); }};
  test::ExpectEngineError([&] { FDatabase.CompactDatabase(); }, 20304, "Operation aborted");
  EXPECT_EQ(events, std::vector<std::string>{"before"});
  EXPECT_TRUE(test::ReadWholeFile(Path()) == original) << "the original changed";
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"q.db"});

  FDatabase.Open();
  EXPECT_THROW(FDatabase.CompactDatabase(), EVZComponentError);
  FDatabase.Close();
  EXPECT_EQ(Contents(Path()), *FBaseContents);
}

// The rewritten file takes the place of the original with its permission bits and, where the
// process may give them (as root), its owner and group; a copy into another file gets the
// original's too.
TEST_F(DatabaseMaintenance, RewritesKeepTheFilesPermissionsAndOwner) {
  const bool root = geteuid() == 0;
  const std::pair<const char*, std::function<void()>> rewrites[] = {
      {"compact", [&] { FDatabase.CompactDatabase(); }},
      {"password", [&] { FDatabase.ChangePassword(""); }},
      {"settings", [&] { FDatabase.ChangeDatabaseSettings(false, "", {}, 2048, 4, 30); }},
      {"repair", [&] { FDatabase.RepairDatabase(); }},
      {"repair into another file", [&] { FDatabase.RepairDatabase(FFolder / "other.db"); }}};
  const mode_t modes[] = {0600, 0640, 0604, 0664, 0660};
  int n = 0;
  for (const auto& [name, rewrite] : rewrites) {
    SCOPED_TRACE(name);
    const mode_t mode = modes[n++ % std::size(modes)];
    ASSERT_EQ(chmod(Path().c_str(), mode), 0);
    if (root) ASSERT_EQ(chown(Path().c_str(), 4321, 8765), 0);
    struct stat before {};
    ASSERT_EQ(stat(Path().c_str(), &before), 0);
    rewrite();
    const std::string result =
        std::string(name).ends_with("another file") ? FFolder / "other.db" : Path();
    struct stat after {};
    ASSERT_EQ(stat(result.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_NE(after.st_ino, before.st_ino) << "the file was not rewritten";
    EXPECT_EQ(Contents(result), *FBaseContents);
  }
}

// Pages past the last one used go; the file keeps its name or takes the new one whole.
TEST_F(DatabaseMaintenance, TruncateAndRenameWorkOnTheFileAsItIs) {
  const auto pagesOf = [](const std::string& path) {
    TVZDiskPageManager pages;
    test::OpenForTest(pages, path, {}, true);
    return std::pair{pages.GetDBHeader().TotalPageCount, pages.GetDBHeader().LastUsedPageNo};
  };
  const auto [totalBefore, lastUsed] = pagesOf(Path());
  ASSERT_GT(totalBefore, lastUsed + 1);
  FDatabase.TruncateDatabase();
  EXPECT_EQ(pagesOf(Path()), std::pair(lastUsed + 1, lastUsed));
  EXPECT_EQ(Contents(Path()), *FBaseContents);
  EXPECT_TRUE(ChecksClean(Path()));

  std::filesystem::copy_file(Path(), FFolder / "taken.db");
  EXPECT_THROW(FDatabase.RenameDatabase(FFolder / "taken.db"), EVZComponentError);
  EXPECT_EQ(FDatabase.GetDatabaseFileName(), Path());
  FDatabase.RenameDatabase(FFolder / "new.db");
  EXPECT_EQ(FDatabase.GetDatabaseFileName(), FFolder / "new.db");
  EXPECT_FALSE(std::filesystem::exists(Path()));
  EXPECT_EQ(Contents(FFolder / "new.db"), *FBaseContents);
  FDatabase.Open();
  EXPECT_THROW(FDatabase.RenameDatabase(Path()), EVZComponentError);
  FDatabase.TruncateDatabase();
  FDatabase.Close();
}

}  // namespace
}  // namespace vz
