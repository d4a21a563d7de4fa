// Drives the real QLExportData binary: exact standard output and exit status, with the
// settings file (XDG_CONFIG_HOME) and today's date (faketime) set by the test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "access/components/component_fixture.h"
#include "storage/database_fixture.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "values/date_time.h"

namespace vz {
namespace {

// Runs the built exporter as a child process under faketime and checks its standard output, exit
// status and the files it leaves. Each test's fixture owns a temporary folder that serves as the
// working directory, the XDG_CONFIG_HOME root for settings.ini and the home of any database, so
// relative destinations such as out.csv land there. Expected output begins with kBanner.
// Command-line errors add kUsage and exit with 2, the failures shown exit with 1, and a finished
// export exits with 0. Databases are either empty Quillet.db files, which the program rejects with
// kNotADatabase, or real ones built by CreateVerkDatabase.
const std::string kExporter = QLEXPORTDATA_PATH;
const std::string kBanner = "Quillet - Export Data v1.1\n\n";
const std::string kUsage =
    "\nUsage:\n"
    "QLExportData [DATE FROM] [DATE TO] [DEST FILE] [FORMAT] [DBPATH]\n"
    "\n"
    "Date format: YEARMONTHDAY or TODAY[+/-][DAYS]\n"
    "Example: 20130401 or TODAY-3 or TODAY\n"
    "Format: CSV (default) or XML\n"
    "\n"
    "Examples:\n"
    "QLExportData TODAY TODAY C:\\temp\\mydata.csv \n"
    "QLExportData TODAY-7 TODAY C:\\temp\\mydata.csv CSV\n"
    "QLExportData TODAY TODAY C:\\temp\\mydata.csv CSV \"c:\\my quillet database path\\\"\n"
    "QLExportData 20130401 20130401 C:\\temp\\mydata.csv \n"
    "QLExportData 20130401 20130401 C:\\temp\\mydata.xml XML \n";
// The empty files that stand for databases in the location tests.
const std::string kNotADatabase =
    "Error: Invalid file format. Found signature: '', expected: 'ZIV0EVUZOVEZEZUV' - Native "
    "error: 10470\n";

// Quillet.db beside the exporter binary, which the expected outputs show as the last place
// searched.
std::string ExeFolderDb() {
  return std::filesystem::path(kExporter).parent_path().string() + "/Quillet.db";
}

class ExportProgram : public ::testing::Test {
 protected:
  // The default clock of 2013-04-01 12:00:00 makes TODAY equal 20130401.
  test::TProcessResult Run(std::vector<std::string> arguments,
                           const std::string& now = "2013-04-01 12:00:00",
                           const std::string& password = {}) {
    std::vector<std::string> command = {"faketime", now, kExporter};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const char* path = std::getenv("PATH");
    // The child gets only these variables. TZ=UTC makes the local date the clock's date, and
    // LC_ALL=C fixes the locale.
    std::vector<std::string> environment = {
        "PATH=" + std::string(path ? path : "/usr/bin:/bin"), "TZ=UTC",
        "XDG_CONFIG_HOME=" + FTemp.Path() + "/config", "LC_ALL=C",
        // faketime preloads itself ahead of the sanitizer runtime
        "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
    // An empty password leaves QUILLET_PASSWORD unset, which is how the no-password case is run.
    if (!password.empty()) environment.push_back("QUILLET_PASSWORD=" + password);
    // Running in FTemp puts relative destinations such as out.csv inside the temporary folder.
    return test::RunProcess(command, environment, FTemp.Path());
  }
  // The path matches where XDG_CONFIG_HOME points the program. Each call overwrites the file, so
  // settings never accumulate between calls.
  std::string Settings(const std::string& text) {
    return FTemp.Write("config/Quillet/settings.ini", text);
  }
  // Writes an empty Quillet.db and returns its folder, ready to pass as DBPATH.
  std::string Database(const std::string& folder) {
    FTemp.Write(folder + "/Quillet.db", "");
    return FTemp / folder;
  }

  test::TTempFolder FTemp;
};

TEST_F(ExportProgram, RejectedCommandLines) {
  const std::string invalidParameters = kBanner + "Invalid parameters!\n" + kUsage;
  auto dateError = [](const std::string& which, const std::string& text) {
    return kBanner + "Invalid Date " + which + " \"" + text + "\"\n" + kUsage;
  };
  // The cases cover two and six arguments (too few and too many) and dates that are not eight
  // digits or a TODAY form. 20130229 fails because 2013 is not a leap year. A TODAY form is echoed
  // after expansion: 734959 days back from 2013-04-01 is the day before 0001-01-01, shown as
  // "01231", and +3000000 gives "102261221". A 5000-digit argument is echoed whole.
  struct Case {
    std::vector<std::string> arguments;
    std::string expected;
  } cases[] = {
      {{}, invalidParameters},
      {{"TODAY", "TODAY"}, invalidParameters},
      {{"1", "2", "3", "4", "5", "6"}, invalidParameters},
      {{"20130229", "TODAY", "out.csv"}, dateError("From", "20130229")},
      {{"20130231", "abc", "out.csv"}, dateError("To", "abc")},  // integer checks come first
      {{"TODAY", "201304", "out.csv"}, dateError("To", "201304")},
      {{"2013", "TODAY", "out.csv"}, dateError("From", "2013")},
      {{"TODAY-734959", "TODAY", "out.csv"}, dateError("From", "01231")},
      {{"TODAY", "2013x401", "out.csv"}, dateError("To", "2013x401")},
      {{"20131301", "TODAY", "out.csv"}, dateError("From", "20131301")},
      {{"TODAY", "today+3000000", "out.csv"}, dateError("To", "102261221")},
      {{"TODAY", "\u00e9t\u00e9", "out.csv"}, dateError("To", "\u00e9t\u00e9")},
      {{std::string(5000, '9'), "TODAY", "out.csv"}, dateError("From", std::string(5000, '9'))},
  };
  // Every rejected line exits with 2 and writes nothing to stderr.
  for (const auto& c : cases) {
    const auto result = Run(c.arguments);
    EXPECT_EQ(result.Stdout, c.expected) << testing::PrintToString(c.arguments);
    EXPECT_EQ(result.ExitStatus, 2);
    EXPECT_EQ(result.Stderr, "");
  }
}

TEST_F(ExportProgram, LocatesTheDatabase) {
  const std::string given = Database("given");
  const std::string configured = Database("configured");
  // With no DBPATH, the first place tried is shown as "/Quillet.db".
  const std::string notFoundRoot = "Could not find database file! /Quillet.db\n";
  const std::string notFoundExe = "Could not find database file! " + ExeFolderDb() + "\n";
  // A DBPATH that exists is used at once, and its trailing slash is not doubled. A fourth argument
  // naming a folder is taken as the database folder. A DBPATH that is missing is reported, then
  // DataPath is tried. A missing DataPath folder is passed over silently, and a key outside any
  // section stops the search with an error.
  struct Case {
    std::vector<std::string> arguments;
    std::string settings;
    std::string expected;
  } cases[] = {
      {{"20130401", "20130401", "out.csv", "CSV", given},
       "",
       "Using database file: " + given + "/Quillet.db\n" + kNotADatabase},
      {{"20130401", "20130401", "out.csv", given + "/"},
       "",
       "Using database file: " + given + "/Quillet.db\n" + kNotADatabase},
      {{"TODAY", "TODAY", "out.csv", "TXT", given},
       "",
       "Using database file: " + given + "/Quillet.db\n" + kNotADatabase},
      {{"201304011", "20120229", "out.csv", "", given},
       "",
       "Using database file: " + given + "/Quillet.db\n" + kNotADatabase},
      {{"TODAY", "TODAY", "out.csv"}, "", notFoundRoot + notFoundExe},
      {{"TODAY", "TODAY", "out.xml", "xml"},
       "[Quillet]\nDataPath=" + configured + "\n",
       notFoundRoot + "Using database file: " + configured + "/Quillet.db\n" + kNotADatabase},
      {{"TODAY", "TODAY", "out.csv", "CSV", FTemp / "missing"},
       "[Quillet]\nDataPath=" + configured + "/\n",
       "Could not find database file! " + FTemp / "missing" + "/Quillet.db\n" +
           "Using database file: " + configured + "/Quillet.db\n" + kNotADatabase},
      {{"TODAY", "TODAY", "out.csv"},
       "[Quillet]\nDataPath=" + FTemp / "nowhere" + "\n",
       notFoundRoot + notFoundExe},
      {{"TODAY", "TODAY", "out.csv"},
       "DataPath=/x\n",
       notFoundRoot + "Error: Settings file " + FTemp.Path() +
           "/config/Quillet/settings.ini, line 1: key outside of a section\n"},
  };
  // The settings file is removed first so one case's DataPath cannot leak into the next. No case
  // may create out.csv, because each one ends without a readable database.
  for (const auto& c : cases) {
    std::filesystem::remove(FTemp / "config/Quillet/settings.ini");
    if (!c.settings.empty()) Settings(c.settings);
    const auto result = Run(c.arguments);
    EXPECT_EQ(result.Stdout, kBanner + c.expected) << testing::PrintToString(c.arguments);
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Stderr, "");
    EXPECT_FALSE(std::filesystem::exists(FTemp / "out.csv"));
  }
}

TEST_F(ExportProgram, ExportsTheRowsOfTheRangeFromARealDatabase) {
  std::filesystem::create_directories(FTemp / "db");
  // The rows are created out of id order; ids 1, 2 and 6 fall on 2013-04-01. Id 6 at 86399999 ms
  // (23:59:59.999) is still inside the day and shows as 23:59:59. Id 5, at the last millisecond of
  // the day before, and id 4, with a NULL date, are left out.
  test::CreateVerkDatabase(FTemp / "db/Quillet.db",
                           {{3, test::HostDateTime(2013, 4, 2, 0), "next day"},
                            {1, test::HostDateTime(2013, 4, 1, 34200000), "Call the bank"},
                            {2, test::HostDateTime(2013, 4, 1, 0), "Pay \"rent\"; now"},
                            {4, std::nullopt, "no date"},
                            {5, test::HostDateTime(2013, 3, 31, 86399999), "the day before"},
                            {6, test::HostDateTime(2013, 4, 1, 86399999), ""}});
  // Snapshot of the database file, compared after the last run to show that no run changed it.
  const test::TFileState database = test::FileStateOf(FTemp / "db/Quillet.db");

  // Without settings the program writes dates as yyyy-MM-dd HH:mm:ss. A row at exact midnight
  // still shows only the date, and the expected rows follow the ids.
  auto csv = Run({"20130401", "20130401", "out.csv", "CSV", FTemp / "db"});
  EXPECT_EQ(csv.Stdout, kBanner + "Using database file: " + FTemp / "db/Quillet.db" +
                            "\nWrote to file: out.csv\n");
  EXPECT_EQ(csv.ExitStatus, 0);
  EXPECT_EQ(test::FileBytes(FTemp / "out.csv"),
            "\"DATETIME\";\"TEXT\"\r\n"
            "\"2013-04-01 09:30:00\";\"Call the bank\"\r\n"
            "\"2013-04-01\";\"Pay \"\"rent\"\"; now\"\r\n"
            "\"2013-04-01 23:59:59\";\"\"\r\n");

  // The destination says out.csv, but XML goes to out.xml.
  auto xml = Run({"20130402", "20130402", "out.csv", "XML", FTemp / "db"});
  EXPECT_EQ(xml.ExitStatus, 0);
  EXPECT_EQ(test::FileBytes(FTemp / "out.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Quillet>\r\n  <record>\r\n"
            "    <DateTime>2013-04-02T00:00:00</DateTime>\r\n    <Text>next day</Text>\r\n"
            "  </record>\r\n</Quillet>");

  // A range without rows still writes the file; the database itself is never written.
  auto empty = Run({"20130405", "20130401", "empty.csv", "CSV", FTemp / "db"});
  // From 20130405 is after To 20130401, so no row matches, yet a file holding just the header is
  // written and the exit status is 0.
  EXPECT_EQ(empty.ExitStatus, 0);
  EXPECT_EQ(test::FileBytes(FTemp / "empty.csv"), "\"DATETIME\";\"TEXT\"\r\n");
  EXPECT_TRUE(test::FileStateOf(FTemp / "db/Quillet.db") == database);
}

TEST_F(ExportProgram, ReadsEveryMemoCompressionDataPathAndEncryptedFiles) {
  std::string longMemo;
  // 400 lines, each with quotes, accented letters and CR LF, make one long memo.
  for (int i = 0; i < 400; ++i) longMemo += "Kæri Þórður; \"fundur\" " + std::to_string(i) + "\r\n";
  std::string expectedMemo;
  // Doubles every quote, as the CSV writer does inside a field.
  for (char c : longMemo) {
    if (c == '"') expectedMemo += '"';
    expectedMemo += c;
  }
  // The export writes code page 1252: the accents are one byte each.
  auto to1252 = [](std::string text) {
    for (const auto& [utf8, ansi] :
         {std::pair{"æ", "\xE6"}, {"Þ", "\xDE"}, {"ó", "\xF3"}, {"ð", "\xF0"}}) {
      // Each of these letters takes two bytes in UTF-8, hence replace(at, 2, ...) with the single
      // byte.
      for (size_t at; (at = text.find(utf8)) != std::string::npos;) text.replace(at, 2, ansi);
    }
    return text;
  };
  const std::string expectedCsv =
      "\"DATETIME\";\"TEXT\"\r\n\"2013-04-01 09:30:00\";\"" + to1252(expectedMemo) + "\"\r\n";
  const std::vector<test::TVerkRow> rows = {
      {1, test::HostDateTime(2013, 4, 1, 34200000), longMemo}};

  using enum TVZCompressionAlgorithm;
  // The same row is stored under each compression algorithm, in a folder named from the enum's
  // integer value.
  for (TVZCompressionAlgorithm algorithm : {acaNone, acaZLIB, acaBZIP, acaPPM}) {
    const std::string folder = FTemp / ("c" + std::to_string(static_cast<int>(algorithm)));
    std::filesystem::create_directories(folder);
    test::CreateVerkDatabase(folder + "/Quillet.db", rows, {}, algorithm);
    const auto result = Run({"20130401", "20130401", "out.csv", "CSV", folder});
    EXPECT_EQ(result.ExitStatus, 0) << result.Stdout;
    EXPECT_EQ(test::FileBytes(FTemp / "out.csv"), expectedCsv) << static_cast<int>(algorithm);
  }

  // The database found through DataPath when the command line names no folder.
  Settings("[Quillet]\nDataPath=" + FTemp / "c1" + "\n");
  // No DBPATH is given, so the database is found through DataPath, which points at the folder
  // built for the algorithm whose value is 1.
  const auto configured = Run({"20130401", "20130401", "configured.csv"});
  EXPECT_EQ(configured.ExitStatus, 0) << configured.Stdout;
  EXPECT_EQ(test::FileBytes(FTemp / "configured.csv"), expectedCsv);

  std::filesystem::create_directories(FTemp / "locked");
  // The encrypted copy combines a password with ZLIB compression.
  test::CreateVerkDatabase(FTemp / "locked/Quillet.db", rows, "s3cret pass", acaZLIB);
  // The password reaches the program only through QUILLET_PASSWORD, which Run sets from its third
  // argument.
  const auto opened = Run({"20130401", "20130401", "secret.csv", "CSV", FTemp / "locked"},
                          "2013-04-01 12:00:00", "s3cret pass");
  EXPECT_EQ(opened.ExitStatus, 0) << opened.Stdout;
  EXPECT_EQ(test::FileBytes(FTemp / "secret.csv"), expectedCsv);

  const auto refused = Run({"20130401", "20130401", "wrong.csv", "CSV", FTemp / "locked"},
                           "2013-04-01 12:00:00", "not it");
  // A wrong password exits with 1 and creates no output file; so does a missing one.
  EXPECT_EQ(refused.ExitStatus, 1);
  EXPECT_NE(refused.Stdout.find("incorrect password"), std::string::npos) << refused.Stdout;
  EXPECT_FALSE(std::filesystem::exists(FTemp / "wrong.csv"));
  const auto noPassword = Run({"20130401", "20130401", "none.csv", "CSV", FTemp / "locked"});
  EXPECT_EQ(noPassword.ExitStatus, 1);
  EXPECT_FALSE(std::filesystem::exists(FTemp / "none.csv"));
}

// The memos are stored in AnsiCodePage and decoded with it, whatever CsvCodePage encodes
// the CSV file in; only UTF-16LE starts with a byte-order mark.
TEST_F(ExportProgram, CsvCodePageEncodesTheFileAnsiCodePageReadsTheMemos) {
  std::filesystem::create_directories(FTemp / "db");
  test::CreateVerkDatabase(FTemp / "db/Quillet.db", {{1, test::HostDateTime(2013, 4, 1, 34200000),
                                                      "Kæri Þórður, 5€ \"já\""}});
  // Low byte first, then high byte, for each UTF-16 code unit.
  const auto utf16LE = [](std::u16string_view text) {
    std::string bytes;
    for (const char16_t c : text) {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>(c >> 8);
    }
    return bytes;
  };
  // The expected file content in UTF-16, with the memo's quotes doubled, from which the UTF-16LE
  // case is built.
  const std::u16string text =
      u"\"DATETIME\";\"TEXT\"\r\n\"2013-04-01 09:30:00\";\"K\u00e6ri \u00de\u00f3r\u00f0ur, "
      u"5\u20ac \"\"j\u00e1\"\"\"\r\n";
  struct Case {
    std::string settings;
    std::string expected;
  } cases[] = {
      {"[Locale]\nAnsiCodePage=1252\n",
       "\"DATETIME\";\"TEXT\"\r\n\"2013-04-01 09:30:00\";\"K\xE6ri \xDE\xF3r\xF0ur, 5\x80 "
       "\"\"j\xE1\"\"\"\r\n"},
      {"[Locale]\nAnsiCodePage=1252\n[Export]\nCsvCodePage=65001\n",
       "\"DATETIME\";\"TEXT\"\r\n\"2013-04-01 09:30:00\";\"Kæri Þórður, 5€ \"\"já\"\"\"\r\n"},
      {"[Export]\nCsvCodePage=1200\n", "\xFF\xFE" + utf16LE(text)},
  };
  // Each case rewrites the whole settings file. The third case sets no AnsiCodePage and still
  // expects the memo decoded correctly.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    Settings(c.settings);
    const auto result = Run({"20130401", "20130401", "out.csv", "CSV", FTemp / "db"});
    EXPECT_EQ(result.ExitStatus, 0) << result.Stdout;
    EXPECT_EQ(test::FileBytes(FTemp / "out.csv"), c.expected);
  }

  // A code page that cannot read the stored text is no ANSI code page.
  Settings("[Locale]\nAnsiCodePage=1200\n");
  // The old file is removed so that the final existence check proves this run wrote nothing.
  std::filesystem::remove(FTemp / "out.csv");
  const auto refused = Run({"20130401", "20130401", "out.csv", "CSV", FTemp / "db"});
  EXPECT_EQ(refused.ExitStatus, 1);
  EXPECT_NE(refused.Stdout.find("Error: Settings file " + FTemp.Path() +
                                "/config/Quillet/settings.ini, line 2: AnsiCodePage \"1200\" "
                                "cannot read the database's 8-bit text"),
            std::string::npos)
      << refused.Stdout;
  EXPECT_FALSE(std::filesystem::exists(FTemp / "out.csv"));
}

// A FIFO named Quillet.db blocked the export for ever; a destination naming a folder wrote a
// hidden ".xml" in it (XML) or failed late (CSV).
TEST_F(ExportProgram, RefusesADatabaseOrDestinationThatIsNoFile) {
  std::filesystem::create_directories(FTemp / "fifo");
  // A FIFO named Quillet.db must be rejected as not a regular file instead of being opened for
  // reading.
  ASSERT_EQ(mkfifo((FTemp / "fifo/Quillet.db").c_str(), 0600), 0);
  const auto fifo = Run({"20130401", "20130401", "out.csv", "CSV", FTemp / "fifo"});
  EXPECT_EQ(fifo.Stdout, kBanner + "Using database file: " + FTemp / "fifo/Quillet.db" +
                             "\nError: Cannot open file:'" + FTemp / "fifo/Quillet.db" +
                             "' Error code: -1. ErrorMessage: Not a regular file - Native error: "
                             "30364\n");
  EXPECT_EQ(fifo.ExitStatus, 1);

  std::filesystem::create_directories(FTemp / "db");
  test::CreateVerkDatabase(FTemp / "db/Quillet.db", {{1, test::HostDateTime(2013, 4, 1, 0), "x"}});
  std::filesystem::create_directories(FTemp / "out");
  // Each destination names an existing folder, with or without a trailing slash, "." or "..". Each
  // must be refused with the destination quoted as given, for both formats.
  for (const auto& [destination, format] :
       {std::pair{"out/", "XML"}, {"out/", "CSV"}, {"out/.", "XML"}, {"out/..", "CSV"}}) {
    SCOPED_TRACE(destination);
    const auto result = Run({"20130401", "20130401", destination, format, FTemp / "db"});
    EXPECT_EQ(result.Stdout, kBanner + "Using database file: " + FTemp / "db/Quillet.db" +
                                 "\nError saving file: Cannot create file \"" + destination +
                                 "\". It names a folder\n");
    EXPECT_EQ(result.ExitStatus, 1);
  }
  // Nothing may be created inside the folder by any of those runs.
  EXPECT_TRUE(std::filesystem::is_empty(FTemp / "out"));
}

TEST_F(ExportProgram, ADatabaseDamagedMidTableLeavesTheOldFile) {
  std::vector<test::TVerkRow> rows;
  // 3000 rows with memos of 40 to 189 filler characters give a table large enough that its middle
  // lies in row data.
  for (int32_t i = 0; i < 3000; ++i) {
    rows.push_back({i, test::HostDateTime(2013, 4, 1, i * 1000),
                    "reminder " + std::to_string(i) + std::string(40 + i % 150, 'x')});
  }
  std::filesystem::create_directories(FTemp / "db");
  const std::string path = FTemp / "db/Quillet.db";
  test::CreateVerkDatabase(path, rows);
  std::string bytes = test::FileBytes(path);
  // Half the file size is rounded down to a multiple of 4096. For example, 1,000,000 bytes gives
  // 500000 / 4096 = 122, so the damage starts at 499712.
  const size_t middle = bytes.size() / 2 / 4096 * 4096;
  // Two 4096-byte blocks are overwritten with one fill byte, stopping at the end of the file.
  for (size_t i = middle; i < middle + 8192 && i < bytes.size(); ++i) bytes[i] = '\x5A';
  test::WriteFileBytes(path, bytes);
  // A previous export that a failed run must leave untouched.
  test::WriteFileBytes(FTemp / "out.csv", "previous export\r\n");

  for (const char* format : {"CSV", "XML"}) {
    const auto result = Run({"20130401", "20130401", "out.csv", format, FTemp / "db"});
    EXPECT_EQ(result.ExitStatus, 1) << result.Stdout;
    EXPECT_NE(result.Stdout.find("Error: "), std::string::npos) << result.Stdout;
    EXPECT_EQ(test::FileBytes(FTemp / "out.csv"), "previous export\r\n");
    EXPECT_FALSE(std::filesystem::exists(FTemp / "out.xml"));
    // Counting regular files in the folder shows that neither format left a partial or temporary
    // file behind.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FTemp.Path())) {
      files += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, 1u) << "only the previous export beside the folders";
  }
}

// A memo whose reference names a page past the end of the file cannot be read: the export
// fails as the other readers do, never writing the row with an empty text.
TEST_F(ExportProgram, AMemoThatCannotBeReadFailsTheExport) {
  std::filesystem::create_directories(FTemp / "db");
  const std::string path = FTemp / "db/Quillet.db";
  const int32_t time = 34200000;
  test::CreateVerkDatabase(path, {{1, test::HostDateTime(2013, 4, 1, 0), "first"},
                                  {77, test::HostDateTime(2013, 4, 1, time), "lost memo"},
                                  {3, test::HostDateTime(2013, 4, 1, 0), "third"}});
  // The disk record: null bitmap, id, date-time (day, milliseconds), memo reference (page, item).
  std::string bytes = test::FileBytes(path);
  // The record's id, day number and milliseconds, each as a fixed 32-bit value, locate the record
  // for id 77 in the file's bytes.
  const std::string key = test::Fixed32(77) +
                          test::Fixed32(static_cast<uint32_t>(DayNumberFromCivil({2013, 4, 1}))) +
                          test::Fixed32(time);
  const size_t at = bytes.find(key);
  ASSERT_NE(at, std::string::npos);
  // The key must occur exactly once so the overwrite hits this record and nothing else.
  ASSERT_EQ(bytes.find(key, at + 1), std::string::npos);
  // The four bytes after the key, the memo reference's page per the layout comment above, are set
  // to page 100000.
  bytes.replace(at + key.size(), 4, test::Fixed32(100000));
  test::WriteFileBytes(path, bytes);
  const std::string error =
      "Error: Error reading database file page. Page No: 100000, type 11 - Native error: 20299\n";
  // Both output files are reset for each format, and neither may change. Rows 1 and 3 are
  // readable, yet no partial file appears.
  for (const char* format : {"CSV", "XML"}) {
    SCOPED_TRACE(format);
    test::WriteFileBytes(FTemp / "out.xml", "previous export");
    test::WriteFileBytes(FTemp / "out.csv", "previous export");
    const auto result = Run({"20130401", "20130401", "out.csv", format, FTemp / "db"});
    EXPECT_EQ(result.Stdout, kBanner + "Using database file: " + path + "\n" + error);
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(test::FileBytes(FTemp / "out.csv"), "previous export");
    EXPECT_EQ(test::FileBytes(FTemp / "out.xml"), "previous export");
  }
}

TEST_F(ExportProgram, UnreadableSettingsAreNotSet) {
  // Like a registry key that cannot be opened: the search goes on without DataPath.
  std::filesystem::create_directories(FTemp / "config/Quillet/settings.ini");
  const auto result = Run({"TODAY", "TODAY", "out.csv"});
  EXPECT_EQ(result.Stdout, kBanner + "Could not find database file! /Quillet.db\n" +
                               "Could not find database file! " + ExeFolderDb() + "\n");
  EXPECT_EQ(result.ExitStatus, 1);
  EXPECT_EQ(result.Stderr, "");
}

TEST_F(ExportProgram, TodayIsTheLocalDateOfTheClock) {
  // Only a rejected date shows what TODAY expanded to: reach back to the first centuries.
  struct Case {
    const char* now;
    const char* argument;
    const char* shown;
  } cases[] = {
      {"2012-02-28 23:59:00", "TODAY-734560", "10101"},
      {"2016-02-29 08:00:00", "today-735000", "31020"},
      {"2013-04-01 00:00:01", "Today-734000", "30817"},
  };
  // Worked numbers: 2012-02-28 is 734560 days after 0001-01-01, so that offset shows "10101".
  // 2016-02-29 minus 735000 days is 0003-10-20, shown as "31020", and 2013-04-01 minus 734000 days
  // is 0003-08-17, shown as "30817". The case of the keyword does not matter.
  for (const auto& c : cases) {
    const auto result = Run({c.argument, "TODAY", "out.csv"}, c.now);
    EXPECT_EQ(result.Stdout, kBanner + "Invalid Date From \"" + c.shown + "\"\n" + kUsage) << c.now;
  }
}

}  // namespace
}  // namespace vz
