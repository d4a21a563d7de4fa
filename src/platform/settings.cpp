#include "platform/settings.h"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/ascii_text.h"
#include "platform/code_page.h"

namespace vz {
namespace {

class TSettingsParser {
 public:
  explicit TSettingsParser(const std::string& fileName) : FFileName(fileName) {}

  TUserSettings Parse(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    int lineNo = 0;
    while (!text.empty()) {
      const auto end = text.find('\n');
      std::string_view line = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
      ++lineNo;
      if (line.ends_with('\r')) line.remove_suffix(1);
      ParseLine(TrimBlanks(line), lineNo);
    }
    return FResult;
  }

 private:
  [[noreturn]] void Fail(int lineNo, const std::string& what) const {
    throw ESettingsError("Settings file " + FFileName + ", line " + std::to_string(lineNo) + ": " +
                         what);
  }

  void ParseLine(std::string_view line, int lineNo) {
    if (line.empty() || line.front() == ';' || line.front() == '#') return;
    if (line.front() == '[') {
      if (line.back() != ']' || line.size() < 3) Fail(lineNo, "malformed section header");
      FSection = std::string(TrimBlanks(line.substr(1, line.size() - 2)));
      return;
    }
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) Fail(lineNo, "expected key=value");
    if (FSection.empty()) Fail(lineNo, "key outside of a section");
    const std::string_view key = TrimBlanks(line.substr(0, equals));
    const std::string_view value = TrimBlanks(line.substr(equals + 1));
    if (key.empty()) Fail(lineNo, "empty key");
    Assign(key, value, lineNo);
  }

  void Assign(std::string_view key, std::string_view value, int lineNo) {
    if (EqualsIgnoreAsciiCase(FSection, "Quillet")) {
      if (EqualsIgnoreAsciiCase(key, "DataPath")) FResult.DataPath = std::string(value);
    } else if (EqualsIgnoreAsciiCase(FSection, "Locale")) {
      if (EqualsIgnoreAsciiCase(key, "AnsiCodePage")) {
        int codePage = 0;
        const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), codePage);
        if (ec != std::errc() || ptr != value.data() + value.size() || !IsKnownCodePage(codePage)) {
          Fail(lineNo, "AnsiCodePage \"" + std::string(value) + "\" is not a supported code page");
        }
        FResult.AnsiCodePage = codePage;
      } else if (EqualsIgnoreAsciiCase(key, "ShortDateFormat")) {
        FResult.ShortDateFormat = std::string(value);
      } else if (EqualsIgnoreAsciiCase(key, "LongTimeFormat")) {
        FResult.LongTimeFormat = std::string(value);
      }
    }
  }

  const std::string& FFileName;
  std::string FSection;
  TUserSettings FResult;
};

}  // namespace

// HOME, else the home folder of the user's account (HOME may be unset or empty under
// services and sudo -i), so the file is never looked for at the root of the file system.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  passwd entry{};
  passwd* found = nullptr;
  std::string buffer(16384, '\0');
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return {};
}

std::string SettingsFilePath() {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (configHome != nullptr && *configHome != '\0')
    return std::string(configHome) + "/Quillet/settings.ini";
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.config/Quillet/settings.ini";
}

TUserSettings ParseSettings(std::string_view text, const std::string& fileName) {
  return TSettingsParser(fileName).Parse(text);
}

const TUserSettings& UserSettings() {
  static const TUserSettings settings = [] {
    const std::string path = SettingsFilePath();
    if (path.empty()) return TUserSettings{};
    std::ifstream file(path, std::ios::binary);
    if (!file) return TUserSettings{};
    std::ostringstream text;
    text << file.rdbuf();
    return ParseSettings(text.str(), path);
  }();
  return settings;
}

}  // namespace vz
