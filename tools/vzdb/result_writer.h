// How the SQL shell writes result rows.
//
//   tabs  one row a line, values separated by a TAB (the default)
//   list  the same with "|"
//   csv   RFC 4180: values separated by ",", quoted when they hold the separator, a quote,
//         CR or LF (quotes doubled), lines ending in CR LF; an empty text is "" so that it
//         differs from NULL, which is an empty field
//   box   a table drawn with box characters, always with the column names
//
// In tabs, list and box, text is escaped so that a row stays one line: \\ \t \r \n and
// other control characters as \xHH. NULL is written as "NULL" (empty in csv) unless a null
// text is set. Floats are written in the shortest form that reads back to the same value,
// bytes as lowercase hex, booleans as true/false. With the header on, the column names
// come before the first row (a result without rows writes nothing).
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "sql_executor.h"

namespace vz {

enum class TVzdbOutputMode { omTabs, omList, omCsv, omBox };

struct TVzdbOutputFormat {
  TVzdbOutputMode Mode = TVzdbOutputMode::omTabs;
  // Replaces the mode's separator (tabs, list and csv).
  std::optional<std::string> Separator;
  std::optional<std::string> NullText;
  bool Header = false;
};

// "tabs", "list", "csv", "box"; none for another name.
std::optional<TVzdbOutputMode> OutputModeFromName(std::string_view name);

// The shortest decimal text that reads back to exactly `value` ("0.1", "1e+300", "-0",
// "inf", "nan").
std::string ShortestFloatText(double value);
std::string ShortestFloatText(float value);

// Writes every row of `result`; rows are written as they come (box mode reads them all
// first, to size its columns). Answers the number of rows written.
int64_t WriteResult(TVzdbResult& result, const TVzdbOutputFormat& format, std::ostream& out);

}  // namespace vz
