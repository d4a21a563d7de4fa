#include "platform/settings.h"

#include <gtest/gtest.h>

namespace vz {
namespace {

TEST(Settings, ReadsKnownKeys) {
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
      "[Other]\n"
      "DataPath=/ignored\n",
      "settings.ini");
  EXPECT_EQ(settings.DataPath, "/home/anna/Quillet data/");
  EXPECT_EQ(settings.AnsiCodePage, 1250);
  EXPECT_EQ(settings.ShortDateFormat, "dd.MM.yyyy");
  EXPECT_EQ(settings.LongTimeFormat, "HH:mm:ss");
}

TEST(Settings, MissingKeysAreNotSet) {
  const TUserSettings settings = ParseSettings("[Quillet]\n", "settings.ini");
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
      {"[Locale]\nAnsiCodePage=437\n", "Settings file s.ini, line 2: AnsiCodePage \"437\" is not a supported code page"},
      {"[Locale]\nAnsiCodePage=12x\n", "Settings file s.ini, line 2: AnsiCodePage \"12x\" is not a supported code page"},
  };
  for (const auto& c : cases) {
    try {
      ParseSettings(c.text, "s.ini");
      ADD_FAILURE() << c.text;
    } catch (const ESettingsError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace vz
