// The user's short date and long time formats, in the pattern letters that
// FormatDateTimePattern reads: the settings file first, else the locale (LC_ALL, then
// LC_TIME, then LANG) through ICU's short date and medium time patterns.
#pragma once

#include <string>
#include <string_view>

namespace vz {

// The ICU locale id of the environment for one category ("LC_TIME", "LC_COLLATE"):
// LC_ALL, then that category, then LANG, without encoding and modifier; empty for C/POSIX
// and for a name that cannot be a locale (other characters than letters, digits, "_" and
// "-", or very long).
std::string EnvironmentLocale(const char* category);

std::string ShortDateFormat();
std::string LongTimeFormat();

// The decimal separator of the numeric locale (LC_ALL, then LC_NUMERIC, then LANG); "."
// for C and POSIX. Read once per process.
const std::string& DecimalSeparator();

// Converts an ICU date/time pattern into this platform's pattern letters.
std::string IcuPatternToPlatform(std::string_view icuPattern);

}  // namespace vz
