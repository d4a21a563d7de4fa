/*
 * Turns the export tool's arguments into a TExportRequest or one error message. TODAY forms are
 * expanded to YYYYMMDD first. Each date is then checked as a whole integer and after that as a
 * calendar date. The destination, format and database folder are read by position, and a missing
 * position reads as empty text.
 */
#include "export/command_line.h"

#include "platform/ascii_text.h"

namespace vz {
namespace {

constexpr std::string_view kCrLf = "\r\n";

// Reads YYYYMMDD from the first eight characters; characters after them are ignored.
std::optional<TExportDate> ParseCalendarDate(std::string_view text) {
  if (text.size() < 8) return std::nullopt;
  // Each part goes through ParseInt32, so "20130401" gives 2013, 4 and 1. IsValidDate then rejects
  // dates such as 20130230.
  const auto year = ParseInt32(text.substr(0, 4));
  const auto month = ParseInt32(text.substr(4, 2));
  const auto day = ParseInt32(text.substr(6, 2));
  if (!year || !month || !day || !IsValidDate(*year, *month, *day)) return std::nullopt;
  return TExportDate{static_cast<uint16_t>(*year), static_cast<uint16_t>(*month),
                     static_cast<uint16_t>(*day)};
}

// The message names the date (From or To), quotes its text as it stands after TODAY expansion, and
// ends with the usage text.
std::string DateError(std::string_view which, std::string_view dateText) {
  return "Invalid Date " + std::string(which) + " \"" + std::string(dateText) + "\"" +
         std::string(kCrLf) + kUsageText;
}

// Arguments are numbered from one. A number past the end gives the shared static empty string,
// whose reference stays valid after the return.
const std::string& Argument(const std::vector<std::string>& arguments, size_t number) {
  static const std::string kEmpty;
  return number >= 1 && number <= arguments.size() ? arguments[number - 1] : kEmpty;
}

}  // namespace

const std::string kUsageText =
    "\r\n"
    "Usage:\r\n"
    "QLExportData [DATE FROM] [DATE TO] [DEST FILE] [FORMAT] [DBPATH]\r\n"
    "\r\n"
    "Date format: YEARMONTHDAY or TODAY[+/-][DAYS]\r\n"
    "Example: 20130401 or TODAY-3 or TODAY\r\n"
    "Format: CSV (default) or XML\r\n"
    "\r\n"
    "Examples:\r\n"
    "QLExportData TODAY TODAY C:\\temp\\mydata.csv \r\n"
    "QLExportData TODAY-7 TODAY C:\\temp\\mydata.csv CSV\r\n"
    "QLExportData TODAY TODAY C:\\temp\\mydata.csv CSV \"c:\\my quillet database path\\\"\r\n"
    "QLExportData 20130401 20130401 C:\\temp\\mydata.csv \r\n"
    "QLExportData 20130401 20130401 C:\\temp\\mydata.xml XML ";

// Text that is already at least `width` long comes back unchanged; "7" padded to 2 with '0' gives
// "07".
std::string PadLeft(std::string_view text, size_t width, char fill) {
  if (text.size() >= width) return std::string(text);
  return std::string(width - text.size(), fill) + std::string(text);
}

std::optional<int32_t> ParseInt32(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') i++;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Empty text, or a sign or blanks with no digit after them, is rejected here.
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // Digits build up in 64 bits and stop once past 2147483648, the one magnitude above INT32_MAX
    // that is still valid when negated. The range check below rejects it for positive input.
    if (value > int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::string ExpandTodayDate(std::string_view argument, const TCalendarDate& today) {
  if (argument.size() < 5 || !EqualsIgnoreAsciiCase(argument.substr(0, 5), "TODAY"))
    return std::string(argument);
  // Text after TODAY that is not a whole number counts as offset zero, so "TODAYX" means today.
  const int32_t offset = argument.size() > 5 ? ParseInt32(argument.substr(5)).value_or(0) : 0;
  // The offset is applied through day numbers, so months and years roll over: today 2013-04-01
  // with "TODAY-3" gives 2013-03-29, written "20130329".
  const TCalendarDate date = CivilFromDays(DaysFromCivil(today) + offset);
  return std::to_string(date.Year) + PadLeft(std::to_string(date.Month), 2, '0') +
         PadLeft(std::to_string(date.Day), 2, '0');
}

TCommandLineResult ParseCommandLine(const std::vector<std::string>& arguments,
                                    const TCalendarDate& today) {
  // Three to five arguments are accepted: two dates and a destination, then an optional format and
  // folder.
  if (arguments.size() < 3 || arguments.size() > 5) {
    return {std::nullopt, "Invalid parameters!" + std::string(kCrLf) + kUsageText};
  }
  const std::string fromText = ExpandTodayDate(Argument(arguments, 1), today);
  const std::string toText = ExpandTodayDate(Argument(arguments, 2), today);
  // Both integer checks come before both calendar checks.
  if (!ParseInt32(fromText)) return {std::nullopt, DateError("From", fromText)};
  if (!ParseInt32(toText)) return {std::nullopt, DateError("To", toText)};
  const auto dateFrom = ParseCalendarDate(fromText);
  if (!dateFrom) return {std::nullopt, DateError("From", fromText)};
  const auto dateTo = ParseCalendarDate(toText);
  if (!dateTo) return {std::nullopt, DateError("To", toText)};

  // The format defaults to CSV and the folder to empty, which means none was given.
  TExportRequest request{*dateFrom, *dateTo, Argument(arguments, 3), "CSV", ""};
  const std::string& fourth = Argument(arguments, 4);
  const std::string& fifth = Argument(arguments, 5);
  if (!fourth.empty()) request.Format = fourth;
  const bool knownFormat =
      EqualsIgnoreAsciiCase(request.Format, "CSV") || EqualsIgnoreAsciiCase(request.Format, "XML");
  if (!knownFormat && arguments.size() == 4) {
    // A lone fourth argument that names no format is the database folder.
    request.DbFolder = fourth;
  } else if (!fifth.empty()) {
    request.DbFolder = fifth;
  }
  return {request, ""};
}

}  // namespace vz
