// The text forms the export writes: the date-time in the user's formats for CSV, the
// fixed ISO-like form for XML, and the name of the XML output file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/date_time_format.h"
#include "values/date_time.h"

namespace vz {

// The user's short date and long time formats, read once: the locale's formats cost a
// formatter each time they are asked for. The date texts of recent days are kept, as rows
// come many to a day (in a fixed number of slots, so memory stays bounded). Not for use by
// two threads at once.
class TDateTimeTextForm {
 public:
  TDateTimeTextForm(std::string shortDateFormat, std::string longTimeFormat,
                    std::string localeId = {});
  static TDateTimeTextForm User();

  // The date, followed by a blank and the time unless the time of day is midnight.
  std::string Text(const TVZDateTime& value) const;
  // The same text appended to `text`.
  void AppendText(std::string& text, const TVZDateTime& value) const;

 private:
  std::string FShortDateFormat;
  std::string FLongTimeFormat;
  std::string FLocaleId;                          // language of month and weekday names
  bool FDateOnlyFormat;                           // the short date format shows no part of the time
  std::optional<TTimeOfDayPattern> FTimePattern;  // the long time format, when it compiles
  struct TDaySlot {
    std::optional<int32_t> Day;
    std::string Text;
  };
  static constexpr size_t kDaySlots = 1024;
  mutable std::vector<TDaySlot> FDaySlots;  // by day number modulo kDaySlots
};

// YYYY-MM-DDTHH:NN:SS, the year without leading zeros, no milliseconds.
std::string FormatXmlDateTime(const TVZDateTime& value);

// `destFile` with its extension (from the last "." after the last "/") replaced by
// ".xml", or ".xml" appended when it has none.
std::string XmlOutputFileName(const std::string& destFile);

}  // namespace vz
