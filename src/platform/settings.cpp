#include "platform/settings.h"

#include <ini.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <new>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/code_page.h"

namespace vz {
namespace {

// The file's syntax is libinih's: no continuation lines, a ';' or '#' that starts a line
// or follows white space starts a comment (as users of INI files expect), the whole line
// whatever its length, and the first error ends the parse.
void ConfigureIniParser(size_t textSize) {
  static char commentPrefixes[] = ";#";
  ini_allow_multiline = false;
  ini_start_comment_prefixes = commentPrefixes;
  ini_allow_inline_comments = true;
  ini_inline_comment_prefixes = commentPrefixes;
  ini_stop_on_first_error = true;
  // The line buffer starts small and may grow to the whole text (plus CR, LF and NUL).
  ini_use_stack = false;
  ini_allow_realloc = true;
  ini_max_line = static_cast<int>(std::clamp<size_t>(textSize + 3, 200, INT_MAX));
}

constexpr std::string_view kOutsideSection = "key outside of a section";

// The file's lines as libinih numbers them (line n at n - 1), without blanks at the ends.
std::vector<std::string_view> LinesOf(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(TrimBlanks(line));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return lines;
}

// The line and reason of the first fault. libinih names the line only; what it rejects
// itself is told by the line, and a key after an empty section name ("[]") is the
// header's fault.
std::pair<int, std::string> DescribeFault(std::string_view text, int lineNo,
                                          const std::string& handlerError) {
  const std::vector<std::string_view> lines = LinesOf(text);
  const auto isHeader = [&](int n) {
    return n >= 1 && n <= static_cast<int>(lines.size()) && lines[n - 1].starts_with('[');
  };
  if (handlerError.empty())
    return {lineNo, isHeader(lineNo) ? "malformed section header" : "expected key=value"};
  if (handlerError == kOutsideSection) {
    for (int n = lineNo - 1; n >= 1; --n) {
      if (isHeader(n)) return {n, "malformed section header"};
    }
  }
  return {lineNo, handlerError};
}

class TSettingsParser {
 public:
  TUserSettings Parse(std::string_view text, const std::string& fileName) {
    const auto fail = [&](int lineNo, const std::string& what) {
      throw ESettingsError("Settings file " + fileName + ", line " + std::to_string(lineNo) + ": " +
                           what);
    };
    // libinih reads C strings: a NUL would silently end the file.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
      fail(1 + static_cast<int>(std::count(text.begin(), text.begin() + nul, '\n')), "NUL byte");
    ConfigureIniParser(text.size());
    const std::string copy(text);
    const int result = ini_parse_string(copy.c_str(), &TSettingsParser::Handle, this);
    if (result < 0) throw std::bad_alloc();
    if (result > 0) {
      const auto [lineNo, what] = DescribeFault(text, result, FError);
      fail(lineNo, what);
    }
    return FResult;
  }

 private:
  static int Handle(void* user, const char* section, const char* name, const char* value) {
    auto& parser = *static_cast<TSettingsParser*>(user);
    parser.FError = parser.Assign(TrimBlanks(section), name, value);
    return parser.FError.empty() ? 1 : 0;
  }

  // The reason a key is refused, empty when it is taken (or ignored).
  std::string Assign(std::string_view section, std::string_view key, std::string_view value) {
    if (section.empty()) return std::string(kOutsideSection);
    if (key.empty()) return "empty key";
    if (EqualsIgnoreAsciiCase(section, "Quillet")) {
      if (EqualsIgnoreAsciiCase(key, "DataPath")) FResult.DataPath = std::string(value);
    } else if (EqualsIgnoreAsciiCase(section, "Locale")) {
      if (EqualsIgnoreAsciiCase(key, "AnsiCodePage")) {
        const std::optional<int> codePage = KnownCodePage(value);
        if (!codePage) return NotSupported("AnsiCodePage", value);
        // Table names, strings and memos are stored as 8-bit text: read in a code page of
        // two bytes per character, no table would be found again.
        if (!IsByteOrientedCodePage(*codePage)) {
          return "AnsiCodePage \"" + std::string(value) +
                 "\" cannot read the database's 8-bit text; use an 8-bit or multi-byte code page";
        }
        FResult.AnsiCodePage = codePage;
      } else if (EqualsIgnoreAsciiCase(key, "ShortDateFormat")) {
        FResult.ShortDateFormat = std::string(value);
      } else if (EqualsIgnoreAsciiCase(key, "LongTimeFormat")) {
        FResult.LongTimeFormat = std::string(value);
      }
    } else if (EqualsIgnoreAsciiCase(section, "Export")) {
      if (EqualsIgnoreAsciiCase(key, "CsvCodePage")) {
        FResult.CsvCodePage = KnownCodePage(value);
        if (!FResult.CsvCodePage) return NotSupported("CsvCodePage", value);
      }
    }
    return {};
  }

  static std::optional<int> KnownCodePage(std::string_view value) {
    int codePage = 0;
    const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), codePage);
    if (ec != std::errc() || ptr != value.data() + value.size() || !IsKnownCodePage(codePage))
      return std::nullopt;
    return codePage;
  }
  static std::string NotSupported(std::string_view key, std::string_view value) {
    return std::string(key) + " \"" + std::string(value) + "\" is not a supported code page";
  }

  std::string FError;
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
  return TSettingsParser().Parse(text, fileName);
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
