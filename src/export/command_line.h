// The export tool's command line: QLExportData [DATE FROM] [DATE TO] [DEST FILE] [FORMAT] [DBPATH]
// turned into a TExportRequest, or into the one message that rejects it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/calendar.h"

namespace vz {

struct TExportDate {
  uint16_t Year = 0, Month = 0, Day = 0;
  bool operator==(const TExportDate&) const = default;
};

struct TExportRequest {
  TExportDate DateFrom;  // the range starts at 00:00:00.000 of this day
  TExportDate DateTo;    // and ends at 23:59:59.999 of this one
  std::string DestFile;
  std::string Format;    // as given; anything but "XML" (any case) means CSV
  std::string DbFolder;  // empty: not given
};

// Lines joined by CR LF, beginning with one.
extern const std::string kUsageText;

std::string PadLeft(std::string_view text, size_t width, char fill);

// A whole number in the signed 32-bit range: optional leading blanks, an optional sign,
// decimal digits and nothing else.
std::optional<int32_t> ParseInt32(std::string_view text);

// "TODAY", "today+2", "TODAYX": today's date plus the offset, as YYYYMMDD; other text unchanged.
std::string ExpandTodayDate(std::string_view argument, const TCalendarDate& today);

struct TCommandLineResult {
  std::optional<TExportRequest> Request;
  std::string ErrorMessage;  // set when Request is empty: the whole message to write
};

// `arguments` excludes the program name.
TCommandLineResult ParseCommandLine(const std::vector<std::string>& arguments,
                                    const TCalendarDate& today);

}  // namespace vz
