// A reminders table made by CREATE TABLE through `vzdb sql`, and changed by ALTER TABLE, is
// an ordinary file of the format: QLExportData exports its rows, `vzdb check` finds nothing
// and `vzdb dump` shows the rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "access/components/components.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace vz {
namespace {

// Both program paths come from the build as macros.
const std::string kVzdb = VZDB_PATH;
const std::string kExporter = QLEXPORTDATA_PATH;

// A file that was never written yields an empty string.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct TReminder {
  std::string DagsTimi;
  std::string Texti;
};

class CreatedTableExport : public ::testing::Test {
 protected:
  // The program path becomes the first argument. A fixed time zone and C locale keep dates and
  // formatting independent of the host. The configuration folder inside the temporary folder keeps
  // the user's own settings out.
  test::TProcessResult Run(const std::string& program, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), program);
    return test::RunProcess(
        arguments, {"TZ=UTC", "LC_ALL=C", "XDG_CONFIG_HOME=" + FTemp / "config"}, FTemp.Path());
  }

  // On failure, the statement and the tool's stderr are printed.
  void Sql(const std::string& statement) {
    const auto result = Run(kVzdb, {"sql", FFile, statement});
    ASSERT_EQ(result.ExitStatus, 0) << statement << "\n" << result.Stderr;
  }

  // Through the component layer, as a program writing reminders would.
  void AddReminders(const std::vector<TReminder>& reminders) {
    TVZDatabase database;
    database.SetDatabaseName("reminders");
    database.SetDatabaseFileName(FFile);
    database.SetSilentMode(true);
    database.Open();
    TVZTable table;
    table.SetDatabaseName("reminders");
    table.SetTableName("verk");
    table.Open();
    for (const TReminder& reminder : reminders) {
      table.Insert();
      table.FieldByName("DagsTimi").SetAsString(reminder.DagsTimi);
      table.FieldByName("Texti").SetAsString(reminder.Texti);
      table.Post();
    }
    table.Close();
    database.Close();
    // Connections of the default session are dropped once the table and database are closed,
    // before the separate tools open the file.
    Sessions().GetSessionByName("Default").DropConnections();
  }

  void ExpectConsistent() {
    const auto checked = Run(kVzdb, {"check", FFile});
    EXPECT_EQ(checked.ExitStatus, 0) << checked.Stdout << checked.Stderr;
    // The output is compared exactly, not only the exit status.
    EXPECT_EQ(checked.Stdout, "No inconsistencies found\n");
  }

  std::string Export(const std::string& from, const std::string& to) {
    // The arguments are the first and last day as YYYYMMDD, the output file name, the format, and
    // the folder where out.csv is written.
    const auto exported = Run(kExporter, {from, to, "out.csv", "CSV", FTemp.Path()});
    EXPECT_EQ(exported.ExitStatus, 0) << exported.Stdout;
    return FileBytes(FTemp / "out.csv");
  }

  test::TTempFolder FTemp;
  std::string FFile = FTemp / "Quillet.db";
};

TEST_F(CreatedTableExport, QLExportDataReadsAVerkTableMadeByCreateTable) {
  // The memo is zlib-compressed in 512-byte blocks, and DagsTimi carries a secondary index.
  Sql("create table verk (id autoinc, DagsTimi datetime, Texti memo blobcompressionalgorithm "
      "zlib blobcompressionmode 6 blobblocksize 512, primary key (id), index (DagsTimi))");
  std::string longText;
  while (longText.size() < 3000) longText += "Water the plants; ";
  // The last two rows fall after and before the exported range.
  AddReminders({{"2024-03-01 09:00:00", "Call the \"plumber\""},
                {"2024-03-02 17:30:00", longText},
                {"2024-03-03 08:00:00", "Out of range"},
                {"2024-02-29 23:59:59", "Before the range"}});
  ExpectConsistent();
  // The expected output is a semicolon-separated header and rows with quotes doubled and CRLF line
  // ends. The row at 2024-03-02 17:30 is included, so the last day counts whole, while 03-03 08:00
  // and 02-29 23:59:59 are left out.
  const std::string expected =
      "\"DATETIME\";\"TEXT\"\r\n"
      "\"2024-03-01 09:00:00\";\"Call the \"\"plumber\"\"\"\r\n"
      "\"2024-03-02 17:30:00\";\"" +
      longText + "\"\r\n";
  EXPECT_EQ(Export("20240301", "20240302"), expected);

  // Rebuilt by ALTER TABLE, the table still reads the same, its index included.
  Sql("alter table verk add (done boolean default false)");
  ExpectConsistent();
  // After the rebuild, the export must give the same bytes.
  EXPECT_EQ(Export("20240301", "20240302"), expected);

  const auto dumped = Run(kVzdb, {"dump", FFile, "verk"});
  EXPECT_EQ(dumped.ExitStatus, 0);
  // Autoinc gave the third inserted row id 3. The dump shows milliseconds and the added column's
  // default false.
  EXPECT_NE(dumped.Stdout.find("3\t2024-03-03 08:00:00.000\tOut of range\tfalse\n"),
            std::string::npos)
      << dumped.Stdout;
}

}  // namespace
}  // namespace vz
