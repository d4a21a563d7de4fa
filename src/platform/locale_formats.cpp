/*
 * Finds the user's date, time and decimal formats from the environment and ICU. EnvironmentLocale
 * picks a locale name from LC_ALL, the category's variable or LANG and keeps only names made of
 * letters, digits, "_" and "-". IcuPattern asks ICU for that locale's short date or medium time
 * pattern. IcuPatternToPlatform then rewrites each run of one pattern letter through TranslateRun
 * and keeps quoted text as quoted text. A format set in the user settings takes precedence over
 * the locale, and the decimal separator is computed once per process.
 */
#include "platform/locale_formats.h"

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/smpdtfmt.h>

#include <cstdlib>
#include <memory>

#include "platform/settings.h"

namespace vz {
namespace {

// Maps one run of a repeated ICU letter to its platform equivalent; for example "MMMMM" gives
// "MMMM", and "y" (count 1) gives "yyyy" because only a count of 2 keeps two digits. An unknown
// letter gives an empty string, so that field disappears from the result.
std::string TranslateRun(char letter, size_t count) {
  switch (letter) {
    case 'y':
    case 'Y':
    case 'u':
      return count == 2 ? "yy" : "yyyy";
    case 'M':
    case 'L':
      return std::string(std::min<size_t>(count, 4), 'M');
    case 'd':
      return count == 1 ? "d" : "dd";
    case 'E':
    case 'c':
    case 'e':
      return count <= 3 ? "ddd" : "dddd";
    case 'h':
    case 'K':
      return count == 1 ? "h" : "hh";
    case 'H':
    case 'k':
      return count == 1 ? "H" : "HH";
    case 'm':
      return count == 1 ? "n" : "nn";
    case 's':
      return count == 1 ? "s" : "ss";
    case 'S':
      // Fractions of a second: "SS" (count 2) becomes "z", and three or more become "zzz".
      return count < 3 ? "z" : "zzz";
    case 'a':
    case 'b':
    case 'B':
      return "tt";
    default:
      return {};  // eras, zones, quarters, weeks: no counterpart
  }
}

// Returns an empty pattern when there is no usable locale or ICU gives no SimpleDateFormat; dates
// use ICU's short style and times its medium style.
std::string IcuPattern(const char* category, bool date) {
  const std::string localeId = EnvironmentLocale(category);
  if (localeId.empty()) return {};
  const icu::Locale locale(localeId.c_str());
  std::unique_ptr<icu::DateFormat> format(
      date ? icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale)
           : icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale));
  // dynamic_cast of a null pointer also yields null, so a failed create ends here as well and
  // callers use their fallback pattern.
  auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get());
  if (simple == nullptr) return {};
  icu::UnicodeString pattern;
  simple->toPattern(pattern);
  // Newer locale data puts a narrow no-break space before AM/PM; no 8-bit code page has
  // it, so every CSV and console in one would show "?" there.
  pattern.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x202F)), icu::UnicodeString(" "));
  std::string utf8;
  pattern.toUTF8String(utf8);
  return utf8;
}

}  // namespace

std::string EnvironmentLocale(const char* category) {
  std::string value;
  // The first variable that is set and not empty wins; an empty LC_ALL does not hide LC_TIME.
  for (const char* name : {"LC_ALL", category, "LANG"}) {
    const char* text = std::getenv(name);
    if (text != nullptr && *text != '\0') {
      value = text;
      break;
    }
  }
  // Strips the encoding and the modifier: "de_DE.UTF-8@euro" becomes "de_DE"; without either, npos
  // keeps the whole name.
  value = value.substr(0, value.find_first_of(".@"));
  if (value == "C" || value == "POSIX") return {};
  // Like setlocale, a name that is no locale falls back to C; ICU must never see one
  // (a name of a few hundred characters crashes its date formats).
  constexpr size_t kLongestLocaleName = 64;
  const bool plausible =
      value.size() <= kLongestLocaleName &&
      value.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") ==
          std::string::npos;
  return plausible ? value : std::string();
}

std::string IcuPatternToPlatform(std::string_view icuPattern) {
  std::string result;
  for (size_t i = 0; i < icuPattern.size();) {
    const char c = icuPattern[i];
    // An apostrophe opens a literal. A lone "''" yields one apostrophe, and a quote with no
    // closing mark takes the rest of the pattern as literal.
    if (c == '\'') {
      // '' is a literal apostrophe; 'text' a literal run (with '' inside it).
      std::string literal;
      size_t j = i + 1;
      if (j < icuPattern.size() && icuPattern[j] == '\'') {
        literal = "'";
        j++;
      } else {
        while (j < icuPattern.size()) {
          if (icuPattern[j] == '\'') {
            if (j + 1 < icuPattern.size() && icuPattern[j + 1] == '\'') {
              literal += '\'';
              j += 2;
              continue;
            }
            j++;
            break;
          }
          literal += icuPattern[j++];
        }
      }
      // Text that holds an apostrophe is wrapped in double quotes instead: "'o''clock'" becomes
      // "o'clock" in double quotes.
      const char quote = literal.find('\'') == std::string::npos ? '\'' : '"';
      result += quote + literal + quote;
      i = j;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      // Counts the run of the same letter: in "dd.MM.yy" the first run is "dd" with a count of 2.
      size_t j = i;
      while (j < icuPattern.size() && icuPattern[j] == c) j++;
      result += TranslateRun(c, j - i);
      i = j;
    } else {
      // Punctuation, spaces and digits pass through unchanged.
      result += c;
      i++;
    }
  }
  return result;
}

std::string ShortDateFormat() {
  if (const auto& configured = UserSettings().ShortDateFormat) return *configured;
  const std::string pattern = IcuPattern("LC_TIME", true);
  // "yyyy-MM-dd" applies when no locale applies, for example C, POSIX or an unset environment.
  return pattern.empty() ? "yyyy-MM-dd" : IcuPatternToPlatform(pattern);
}

std::string LongTimeFormat() {
  if (const auto& configured = UserSettings().LongTimeFormat) return *configured;
  const std::string pattern = IcuPattern("LC_TIME", false);
  return pattern.empty() ? "HH:mm:ss" : IcuPatternToPlatform(pattern);
}

const std::string& DecimalSeparator() {
  // Computed once on the first call; the static's initialisation is thread-safe, and later changes
  // to the environment are not seen.
  static const std::string separator = [] {
    const std::string localeId = EnvironmentLocale("LC_NUMERIC");
    if (localeId.empty()) return std::string(".");
    UErrorCode status = U_ZERO_ERROR;
    const icu::DecimalFormatSymbols symbols(icu::Locale(localeId.c_str()), status);
    if (U_FAILURE(status)) return std::string(".");
    std::string utf8;
    symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol).toUTF8String(utf8);
    return utf8.empty() ? std::string(".") : utf8;
  }();
  return separator;
}

}  // namespace vz
