// Per-user settings: the file $XDG_CONFIG_HOME/Quillet/settings.ini (default
// ~/.config/Quillet/settings.ini) stands for the user's registry key "Software\Quillet".
//
//   [Quillet]  DataPath=<folder>                (text, taken as stored)
//   [Locale]   AnsiCodePage=<Windows code page> ShortDateFormat=<pattern> LongTimeFormat=<pattern>
//   [Export]   CsvCodePage=<Windows code page>  (the CSV file's encoding)
//
// A missing file, section or key means "not set"; a malformed file, an unknown code page
// or an AnsiCodePage that cannot hold 8-bit text (UTF-16LE) raises ESettingsError.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vz {

class ESettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TUserSettings {
  std::optional<std::string> DataPath;
  std::optional<int> AnsiCodePage;
  std::optional<std::string> ShortDateFormat;
  std::optional<std::string> LongTimeFormat;
  std::optional<int> CsvCodePage;
};

// Empty when neither XDG_CONFIG_HOME nor a home folder is known: then nothing is set.
std::string SettingsFilePath();

// Parses the text of a settings file; `fileName` only names the file in error messages.
TUserSettings ParseSettings(std::string_view text, const std::string& fileName);

// The current user's settings, read once per process.
const TUserSettings& UserSettings();

}  // namespace vz
