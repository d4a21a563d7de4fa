// The sample reminders and the QLSampleData program: rows as promised (lengths, span, the
// characters that make CSV and XML output interesting), and a file the real QLExportData
// reads back, with and without the index on DagsTimi.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/code_page.h"
#include "sample_reminders.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "values/date_time.h"

namespace vz {
namespace {

// The program paths are macros set at build time, so both tests run the built QLSampleData and
// QLExportData binaries as child processes.
const std::string kSampleData = QLSAMPLEDATA_PATH;
const std::string kExporter = QLEXPORTDATA_PATH;

// Gives the day number that TSampleReminder keeps in DagsTimi.Date, narrowed to 32 bits; the test
// below relies on consecutive dates giving consecutive numbers, so firstDay + 10 is the first day
// past a ten-day span.
int32_t DayOf(int year, int month, int day) {
  return static_cast<int32_t>(DayNumberFromCivil({year, month, day}));
}

// Reads the whole file as raw bytes; binary mode keeps each CR LF exactly as written, which
// CsvRecords depends on.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx); e.g. "café" is 5 bytes but 4
// characters, because the second byte of é is 0xA9 and 0xA9 & 0xC0 == 0x80.
size_t CharacterCount(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Two generators with the same first day, span and seed must produce identical rows; the third
// uses seed 43 and must differ in at least one timestamp over the 500 rows.
TEST(SampleReminders, RowsStayInTheSpanAndCarryTheAwkwardCharacters) {
  const int32_t firstDay = DayOf(2013, 4, 1);
  TSampleReminders reminders(firstDay, 10, 42);
  TSampleReminders again(firstDay, 10, 42);
  TSampleReminders otherSeed(firstDay, 10, 43);
  std::set<int32_t> days;
  bool quote = false, semicolon = false, lineBreak = false, accent = false, differs = false;
  // Ids must start at 1 and rise by one per Next(); the 500 rows must reach all 10 days and show
  // each awkward character at least once.
  for (int32_t i = 1; i <= 500; ++i) {
    const TSampleReminder row = reminders.Next();
    EXPECT_EQ(row.Id, i);
    EXPECT_GE(row.DagsTimi.Date, firstDay);
    EXPECT_LT(row.DagsTimi.Date, firstDay + 10);
    EXPECT_GT(row.DagsTimi.Time, 0);  // never midnight: every row shows its time
    EXPECT_LT(row.DagsTimi.Time, kMillisecondsPerDay);
    // Times must be whole seconds, so ExpectedLines can print them down to the second without
    // dropping milliseconds.
    EXPECT_EQ(row.DagsTimi.Time % 1000, 0);
    // The bounds count characters rather than bytes, so multi-byte accented letters do not push a
    // row over 200.
    const size_t length = CharacterCount(row.Texti);
    EXPECT_GE(length, 30u) << row.Texti;
    EXPECT_LE(length, 200u) << row.Texti;
    days.insert(row.DagsTimi.Date);
    quote = quote || row.Texti.find('"') != std::string::npos;
    semicolon = semicolon || row.Texti.find(';') != std::string::npos;
    // Only a CR LF pair counts as a line break here, because CsvRecords ends a record at a CR LF
    // outside quotes; an embedded one must therefore survive inside a quoted field.
    lineBreak = lineBreak || row.Texti.find("\r\n") != std::string::npos;
    accent = accent || std::any_of(row.Texti.begin(), row.Texti.end(),
                                   [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    const TSampleReminder same = again.Next();
    EXPECT_EQ(same.DagsTimi, row.DagsTimi);
    EXPECT_EQ(same.Texti, row.Texti);
    // Only the timestamps are compared for the other seed, not the text.
    differs = differs || !(otherSeed.Next().DagsTimi == row.DagsTimi);
  }
  EXPECT_EQ(days.size(), 10u);
  EXPECT_TRUE(quote && semicolon && lineBreak && accent);
  EXPECT_TRUE(differs);
}

class SampleDataProgram : public ::testing::Test {
 protected:
  // The program goes in as argv[0]. TZ=UTC and LC_ALL=C pin the time zone and locale,
  // XDG_CONFIG_HOME keeps configuration lookups inside the temp folder, and the temp folder is the
  // working directory, which is where a relative "out.csv" ends up.
  test::TProcessResult Run(const std::string& program, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), program);
    return test::RunProcess(
        arguments, {"TZ=UTC", "LC_ALL=C", "XDG_CONFIG_HOME=" + FTemp / "config"}, FTemp.Path());
  }

  // The CSV lines (without the header) QLExportData writes for the sample rows in the range.
  static std::multiset<std::string> ExpectedLines(int32_t firstDay, int32_t days, uint64_t seed,
                                                  int rows, int32_t fromDay, int32_t toDay) {
    // Regenerates the rows with the parameters the program was given and keeps those whose date
    // lies in [fromDay, toDay], both ends inclusive. A multiset is used because the export's row
    // order is not checked and two rows may yield the same line.
    std::multiset<std::string> lines;
    TSampleReminders reminders(firstDay, days, seed);
    for (int i = 0; i < rows; ++i) {
      const TSampleReminder& row = reminders.Next();
      if (row.DagsTimi.Date < fromDay || row.DagsTimi.Date > toDay) continue;
      const TCalendarDate date = CivilFromDayNumber(row.DagsTimi.Date);
      // E.g. Time 45296000 ms becomes 45296 s, which prints as 12:34:56.
      const int seconds = row.DagsTimi.Time / 1000;
      char when[32];
      std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(date.Year),
                    date.Month, date.Day, seconds / 3600, seconds / 60 % 60, seconds % 60);
      std::string text;
      // The text is encoded to code page 1252 bytes, then every double quote is doubled for CSV;
      // e.g. say "hi" becomes say ""hi"" inside the quoted field.
      for (const char c : EncodeCodePage(Utf8ToUtf16(row.Texti), 1252)) {
        if (c == '"') text += '"';
        text += c;
      }
      // Both fields are quoted and joined by a semicolon, with no CR LF, because CsvRecords strips
      // that.
      lines.insert("\"" + std::string(when) + "\";\"" + text + "\"");
    }
    return lines;
  }

  // The lines of the CSV file after its header; a record ends at a CR LF outside quotes.
  static std::multiset<std::string> CsvRecords(const std::string& bytes) {
    std::multiset<std::string> records;
    // The file must open with this header, byte for byte.
    const std::string header = "\"DATETIME\";\"TEXT\"\r\n";
    EXPECT_EQ(bytes.substr(0, header.size()), header);
    std::string record;
    bool quoted = false;
    for (size_t i = header.size(); i < bytes.size(); ++i) {
      // Flipping on every quote also handles doubled quotes: "" flips twice and leaves the state
      // unchanged, so a CR LF inside a field never ends a record.
      if (bytes[i] == '"') quoted = !quoted;
      if (!quoted && bytes.compare(i, 2, "\r\n") == 0) {
        records.insert(record);
        record.clear();
        // Skips the LF of the pair as well.
        ++i;
        continue;
      }
      record += bytes[i];
    }
    // A non-empty remainder means the file's last record had no closing CR LF.
    EXPECT_EQ(record, "");
    return records;
  }

  // Each test gets a fresh folder, which Run uses as the working directory and as the
  // configuration home.
  test::TTempFolder FTemp;
};

TEST_F(SampleDataProgram, QLExportDataReadsTheSampleRowsBack) {
  // QLSampleData gets --last-day 20130410 and --days 10, so its first day is lastDay - 9 (1 April
  // 2013); ExpectedLines is called with exactly that.
  const int32_t lastDay = DayOf(2013, 4, 10);
  struct Case {
    std::vector<std::string> indexOption;
    std::string from, to;
    int32_t fromDay, toDay;
  } cases[] = {
      {{}, "20130401", "20130410", DayOf(2013, 4, 1), lastDay},
      {{}, "20130403", "20130405", DayOf(2013, 4, 3), DayOf(2013, 4, 5)},
      {{"--index"}, "20130403", "20130405", DayOf(2013, 4, 3), DayOf(2013, 4, 5)},
      {{"--index"}, "20130410", "20130420", lastDay, lastDay},
  };
  // Each case writes its own database (db1 to db4), because the program refuses to replace an
  // existing file.
  int folderNo = 0;
  for (const Case& c : cases) {
    const std::string folder = FTemp / ("db" + std::to_string(++folderNo));
    std::vector<std::string> arguments = {
        folder + "/Quillet.db", "--rows",   "400",    "--days", "10",
        "--last-day",           "20130410", "--seed", "7"};
    // The last two cases pass --index, so the export reads a database with the index on DagsTimi.
    // The final case asks for 10 to 20 April, a range that runs past the data, so only 10 April's
    // rows may appear.
    arguments.insert(arguments.end(), c.indexOption.begin(), c.indexOption.end());
    std::filesystem::create_directories(folder);
    const auto created = Run(kSampleData, arguments);
    ASSERT_EQ(created.ExitStatus, 0) << created.Stderr;
    EXPECT_EQ(created.Stdout, "Created " + folder + "/Quillet.db: 400 reminders over 10 days\n");

    const auto exported = Run(kExporter, {c.from, c.to, "out.csv", "CSV", folder});
    ASSERT_EQ(exported.ExitStatus, 0) << exported.Stdout;
    // Seed 7, 400 rows and 10 days must match the program arguments above, or the comparison is
    // made against different rows.
    const std::multiset<std::string> expected =
        ExpectedLines(lastDay - 9, 10, 7, 400, c.fromDay, c.toDay);
    // Keeps the comparison from passing with both sides empty.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(CsvRecords(FileBytes(FTemp / "out.csv")), expected) << c.from << ".." << c.to;
  }
}

TEST_F(SampleDataProgram, RefusesMistakesAndNeverReplacesAFile) {
  // The target path already holds a file: the program must exit with status 1 and leave the file's
  // bytes untouched.
  const std::string existing = FTemp.Write("Quillet.db", "my real reminders");
  const auto refused = Run(kSampleData, {existing, "--rows", "10"});
  EXPECT_EQ(refused.ExitStatus, 1);
  EXPECT_EQ(refused.Stderr, "QLSampleData: " + existing + " exists already; not replaced\n");
  EXPECT_EQ(FileBytes(existing), "my real reminders");

  // Each list is a usage error: no file, a flag without its value, a negative row count, zero
  // days, 30 February, a non-numeric seed, a second file, and an unknown option. Exit status 2
  // sets these apart from the refusal above.
  const std::vector<std::vector<std::string>> mistakes = {
      {},
      {"a.db", "--rows"},
      {"a.db", "--rows", "-5"},
      {"a.db", "--days", "0"},
      {"a.db", "--last-day", "20130230"},
      {"a.db", "--seed", "x"},
      {"a.db", "b.db"},
      {"a.db", "--colour"},
  };
  for (const auto& arguments : mistakes) {
    const auto result = Run(kSampleData, arguments);
    EXPECT_EQ(result.ExitStatus, 2) << testing::PrintToString(arguments);
    EXPECT_TRUE(result.Stderr.starts_with("usage: QLSampleData FILE")) << result.Stderr;
  }
  // None of the usage errors may create the file in the working directory.
  EXPECT_FALSE(std::filesystem::exists(FTemp / "a.db"));
}

}  // namespace
}  // namespace vz
