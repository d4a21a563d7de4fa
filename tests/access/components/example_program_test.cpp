// The README's example program, run as a user would run it: it reads a database made by
// the components in the text forms of the user's locale and settings, and never writes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "component_fixture.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace vz {
namespace {

using test::HostDateTime;

// Reads the whole file as bytes; a file that cannot be opened gives empty text, which the test
// below rejects.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ExampleProgramSource, IsTheOneTheReadmeShows) {
  const std::string readme = ReadText(QL_SOURCE_DIR "/README.md");
  const std::string program =
      ReadText(QL_SOURCE_DIR "/tests/access/components/read_table_example.cpp");
  ASSERT_FALSE(program.empty());
  // The README must hold the program exactly, inside a cpp fence that closes right after its last
  // line.
  EXPECT_NE(readme.find("```cpp\n" + program + "```"), std::string::npos)
      << "README.md must show tests/access/components/read_table_example.cpp verbatim";
}

class ExampleProgram : public testing::Test {
 protected:
  void SetUp() override {
    // Row 1's time is 8:05:09, i.e. 8*3600000 + 5*60000 + 9000 = 29109000 ms, and its memo holds a
    // CRLF; row 2 is at midnight so it prints as a date alone; row 3 has no date and an empty
    // memo, printing as "3\t\t".
    test::CreateVerkDatabase(FPath, {{1, HostDateTime(2026, 12, 13, 8 * 3600000 + 5 * 60000 + 9000),
                                      "Kæri Þórður,\r\nfundur – kl. 10"},
                                     {2, HostDateTime(2024, 2, 29), "Á miðnætti"},
                                     {3, {}, ""}});
  }

  // Writes the settings file on every run, even when empty, so one case's settings never reach the
  // next; XDG_CONFIG_HOME points at its folder and PATH is fixed.
  test::TProcessResult Run(std::vector<std::string> environment, const std::string& settings = {}) {
    const std::string config = FFolder / "config";
    FFolder.Write("config/Quillet/settings.ini", settings);
    environment.push_back("XDG_CONFIG_HOME=" + config);
    environment.push_back("PATH=/usr/bin:/bin");
    return test::RunProcess({QL_EXAMPLE_PROGRAM, FPath, "verk"}, environment);
  }

  test::TTempFolder FFolder;
  std::string FPath = FFolder / "Quillet.db";
};

TEST_F(ExampleProgram, TextFormsFollowTheUsersLocaleAndSettings) {
  struct Case {
    std::vector<std::string> Environment;
    std::string Settings;
    std::string Row1DateTime;
    std::string Row2Date;
  };
  // Only the date and time texts change between cases; ids and memos must print the same under
  // every locale and setting.
  const Case cases[] = {
      {{"LC_ALL=C"}, "", "2026-12-13 08:05:09", "2024-02-29"},
      {{"LANG=de_DE.UTF-8"}, "", "13.12.26 08:05:09", "29.02.24"},
      // A plain blank before the marker, where the locale data has a narrow no-break space.
      {{"LC_ALL=en_US.UTF-8"}, "", "12/13/26 8:05:09 AM", "2/29/24"},
      {{"LC_ALL=is_IS.UTF-8"}, "", "13.12.2026 08:05:09", "29.2.2024"},
      {{"LC_ALL=C"},
       "[Locale]\nShortDateFormat=dd.MM.yyyy\nLongTimeFormat=HH:mm\n",
       "13.12.2026 08:05",
       "29.02.2024"},
      {{"LC_ALL=en_US.UTF-8"},
       "[Locale]\nShortDateFormat=d MMMM yyyy\nLongTimeFormat=h:mm:ss tt\n",
       "13 December 2026 8:05:09 AM",
       "29 February 2024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Environment[0] + " / " + c.Settings);
    const test::TProcessResult result = Run(c.Environment, c.Settings);
    EXPECT_EQ(result.ExitStatus, 0) << result.Stdout << result.Stderr;
    EXPECT_EQ(result.Stdout, "1\t" + c.Row1DateTime + "\tKæri Þórður,\r\nfundur – kl. 10\n" +
                                 "2\t" + c.Row2Date + "\tÁ miðnætti\n" + "3\t\t\n");
  }
}

TEST_F(ExampleProgram, MemosAreReadInTheConfiguredCodePage) {
  // The memo's bytes were written in code page 1252; read as 1250 the "ð" (0xF0) is "đ".
  const test::TProcessResult result = Run({"LC_ALL=C"}, "[Locale]\nAnsiCodePage=1250\n");
  EXPECT_NE(result.Stdout.find("Á miđnćtti"), std::string::npos) << result.Stdout;
}

TEST_F(ExampleProgram, ReadingNeverWritesTheFile) {
  const test::TFileState before = test::FileStateOf(FPath);
  EXPECT_EQ(Run({"LC_ALL=C"}).ExitStatus, 0);
  EXPECT_TRUE(test::FileStateOf(FPath) == before);
}

TEST_F(ExampleProgram, ErrorsAreReportedNotCrashedOn) {
  test::WriteFileBytes(FPath, "not a database at all");
  const test::TProcessResult damaged = Run({"LC_ALL=C"});
  EXPECT_EQ(damaged.ExitStatus, 1);
  // rfind from position 0 checks that the output begins with "Error: ".
  EXPECT_EQ(damaged.Stdout.rfind("Error: ", 0), 0u) << damaged.Stdout;
  EXPECT_NE(damaged.Stdout.find(" - Native error: "), std::string::npos) << damaged.Stdout;
}

TEST_F(ExampleProgram, ADatabaseLeftOpenIsClosedCleanlyAtExit) {
  // The database object itself is never freed, on purpose: only use after free counts.
  const test::TProcessResult result =
      test::RunProcess({QL_OPEN_AT_EXIT_PROGRAM, FPath},
                       {"LC_ALL=C", "PATH=/usr/bin:/bin", "ASAN_OPTIONS=detect_leaks=0"});
  EXPECT_EQ(result.ExitStatus, 0) << result.Stdout << result.Stderr;
  EXPECT_EQ(result.Stderr, "");
}

}  // namespace
}  // namespace vz
