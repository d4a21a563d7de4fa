/*
 * Tests ParseSettings, which reads INI-style text into a TUserSettings whose fields stay unset
 * when their keys are absent, and SettingsFilePath, which locates the file from the environment.
 * The cases cover a byte order mark, CRLF line ends, section and key names in any letter case,
 * comments and trimming. They also cover which code pages each key takes and error messages that
 * name the file and the line number. One case parses the example from the README so that the
 * documentation and the parser stay in step.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace vz {
namespace {

TEST(Settings, ReadsKnownKeys) {
  // The text starts with a UTF-8 byte order mark and mixes CRLF and LF line ends, and sections and
  // keys appear in varying letter case. DataPath under [Other] must not override the value from
  // [Quillet].
  const TUserSettings settings = ParseSettings(
      "\xEF\xBB\xBF; comment\r\n"
      "[Quillet]\r\n"
      "DataPath = /home/anna/Quillet data/ \r\n"
      "\n"
      "# another comment\n"
      "[locale]\n"
      "ansicodepage=1250\n"
      "ShortDateFormat=dd.MM.yyyy\n"
      "LongTimeFormat=HH:mm:ss\n"
      "[export]\n"
      "csvcodepage=1200\n"
      "[Other]\n"
      "DataPath=/ignored\n",
      "settings.ini");
  // The trailing space before CRLF is trimmed while the space inside the folder name stays.
  EXPECT_EQ(settings.DataPath, "/home/anna/Quillet data/");
  EXPECT_EQ(settings.AnsiCodePage, 1250);
  EXPECT_EQ(settings.ShortDateFormat, "dd.MM.yyyy");
  EXPECT_EQ(settings.LongTimeFormat, "HH:mm:ss");
  EXPECT_EQ(settings.CsvCodePage, 1200);
}

// A ';' or '#' after white space starts a comment, anywhere else it is part of the value;
// an indented line is a key of its own, and a long folder name is not cut.
TEST(Settings, CommentsFollowWhiteSpaceAndValuesAreNotCut) {
  // The 600 letters, the ';' and the '#' all follow no white space, so all of them must survive as
  // part of the value.
  const std::string longPath = "/srv/" + std::string(600, 'q') + "/data;x#y";
  const TUserSettings settings = ParseSettings(
      "[Quillet]   ; the folder\n"
      "DataPath=" +
          longPath +
          "\t# tab, then comment\n"
          "[Locale]\n"
          "  ShortDateFormat = dd.MM.yyyy ; d\n"
          "  LongTimeFormat=HH:mm #1\n"
          "  # AnsiCodePage=1200\n",
      "settings.ini");
  EXPECT_EQ(settings.DataPath, longPath);
  EXPECT_EQ(settings.ShortDateFormat, "dd.MM.yyyy");
  // "#1" comes after a space, so it starts a comment and the value ends at "HH:mm".
  EXPECT_EQ(settings.LongTimeFormat, "HH:mm");
  // The indented line starts with '#', so it is a comment and AnsiCodePage stays unset.
  EXPECT_FALSE(settings.AnsiCodePage);
}

// The example of the README works when copied as it stands.
TEST(Settings, TheReadmeExampleReadsAsDocumented) {
  std::ifstream file(std::string(QL_SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(file) << QL_SOURCE_DIR;
  std::ostringstream whole;
  whole << file.rdbuf();
  const std::string readme = whole.str();
  const size_t section = readme.find("\n## Settings file\n");
  ASSERT_NE(section, std::string::npos);
  // The example is the first fenced block after the heading; the offset of 4 skips the opening
  // "```\n", so the substring holds only the block's body.
  const size_t start = readme.find("```\n", section);
  ASSERT_NE(start, std::string::npos);
  const size_t end = readme.find("```\n", start + 4);
  ASSERT_NE(end, std::string::npos);
  const std::string example = readme.substr(start + 4, end - start - 4);
  const TUserSettings settings = ParseSettings(example, "README.md");
  EXPECT_EQ(settings.DataPath, "/home/anna/Quillet");
  EXPECT_EQ(settings.AnsiCodePage, 1252);
  EXPECT_EQ(settings.ShortDateFormat, "dd.MM.yyyy");
  EXPECT_EQ(settings.LongTimeFormat, "HH:mm:ss");
  EXPECT_EQ(settings.CsvCodePage, 65001);
}

// The database's 8-bit text (table names, strings, memos) is read in the ANSI code page,
// so it takes any code page of single-byte characters, multi-byte ones included; the CSV
// file may be in any known code page.
TEST(Settings, CodePagesTheirKeysTake) {
  // Each listed code page must be taken by both keys and read back as the same number.
  for (const int codePage : {1250, 1258, 28591, 932, 50220, 51932, 65001}) {
    const std::string value = std::to_string(codePage);
    EXPECT_EQ(ParseSettings("[Locale]\nAnsiCodePage=" + value + "\n", "s.ini").AnsiCodePage,
              codePage);
    EXPECT_EQ(ParseSettings("[Export]\nCsvCodePage=" + value + "\n", "s.ini").CsvCodePage,
              codePage);
  }
  // 1200 is refused for AnsiCodePage, as a malformed case below shows, but is taken for the CSV
  // file.
  EXPECT_EQ(ParseSettings("[Export]\nCsvCodePage=1200\n", "s.ini").CsvCodePage, 1200);
}

TEST(Settings, MissingKeysAreNotSet) {
  const TUserSettings settings = ParseSettings("[Quillet]\n", "settings.ini");
  // Absent keys leave the fields testing false rather than holding an empty value.
  EXPECT_FALSE(settings.DataPath);
  EXPECT_FALSE(settings.AnsiCodePage);
  EXPECT_FALSE(ParseSettings("", "settings.ini").ShortDateFormat);
}

TEST(Settings, MalformedFilesAreClearErrors) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"DataPath=/x\n", "Settings file s.ini, line 1: key outside of a section"},
      {"[Quillet]\nDataPath\n", "Settings file s.ini, line 2: expected key=value"},
      {"[Quillet\n", "Settings file s.ini, line 1: malformed section header"},
      {"[Quillet]\n=x\n", "Settings file s.ini, line 2: empty key"},
      {"[Locale]\nAnsiCodePage=437\n",
       "Settings file s.ini, line 2: AnsiCodePage \"437\" is not a supported code page"},
      {"[Locale]\nAnsiCodePage=12x\n",
       "Settings file s.ini, line 2: AnsiCodePage \"12x\" is not a supported code page"},
      {"[Locale]\n\nAnsiCodePage=1200\n",
       "Settings file s.ini, line 3: AnsiCodePage \"1200\" cannot read the database's 8-bit "
       "text; use an 8-bit or multi-byte code page"},
      {"[Export]\nCsvCodePage=437\n",
       "Settings file s.ini, line 2: CsvCodePage \"437\" is not a supported code page"},
      {"[Export]\nCsvCodePage=\n",
       "Settings file s.ini, line 2: CsvCodePage \"\" is not a supported code page"},
      // The first fault is the one reported.
      {"\xEF\xBB\xBF[Quillet\nDataPath\n", "Settings file s.ini, line 1: malformed section header"},
      {"[Quillet]\r\n\r\n=x\r\n[Locale\r\n", "Settings file s.ini, line 3: empty key"},
      {"; x\n[]\nDataPath=/x\n", "Settings file s.ini, line 2: malformed section header"},
  };
  for (const auto& c : cases) {
    try {
      ParseSettings(c.text, "s.ini");
      ADD_FAILURE() << c.text;
    } catch (const ESettingsError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  using namespace std::string_view_literals;
  // The sv literal keeps the embedded NUL that a plain char literal would end at. The inner catch
  // checks the message and rethrows so that EXPECT_THROW still sees the exception type.
  EXPECT_THROW(
      {
        try {
          ParseSettings("[Quillet]\nDataPath=/a\0b\n"sv, "s.ini");
        } catch (const ESettingsError& error) {
          EXPECT_STREQ(error.what(), "Settings file s.ini, line 2: NUL byte");
          throw;
        }
      },
      ESettingsError);
}

TEST(Settings, FileLocation) {
  // When neither variable gives a usable folder, the expected path falls back to the account's
  // home directory from the password database, or to an empty string if that lookup fails.
  const passwd* account = getpwuid(getuid());
  const std::string accountFile =
      account ? std::string(account->pw_dir) + "/.config/Quillet/settings.ini" : "";
  struct Case {
    const char* configHome;  // nullptr: unset
    const char* home;
    std::string expected;
  } cases[] = {
      {"/cfg", "/home/anna", "/cfg/Quillet/settings.ini"},
      {"", "/home/anna", "/home/anna/.config/Quillet/settings.ini"},
      {nullptr, "", accountFile},
      {"", nullptr, accountFile},
  };
  const char* savedHome = std::getenv("HOME");
  const std::string restoreHome = savedHome ? savedHome : "";
  for (const auto& c : cases) {
    // An empty XDG_CONFIG_HOME counts as unset and falls back to HOME; an empty or unset HOME
    // falls back to the account entry.
    c.configHome ? ::setenv("XDG_CONFIG_HOME", c.configHome, 1) : ::unsetenv("XDG_CONFIG_HOME");
    c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
    EXPECT_EQ(SettingsFilePath(), c.expected)
        << (c.configHome ? c.configHome : "unset") << " " << (c.home ? c.home : "unset");
  }
  // HOME is put back afterwards, but XDG_CONFIG_HOME is left unset whatever it held before the
  // test.
  savedHome ? ::setenv("HOME", restoreHome.c_str(), 1) : ::unsetenv("HOME");
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace vz
