// How the SQL shell writes result rows.
//
//   tabs  one row a line, values separated by a TAB (the default)
//   list  the same with "|"
//   csv   RFC 4180: values separated by ",", quoted when they hold the separator, a quote,
//         CR or LF (quotes doubled), lines ending in CR LF; an empty text is "" so that it
//         differs from NULL, which is an empty field
//   box   a table drawn with box characters, always with the column names
//   table the same drawn with + - |
//   markdown  a Markdown table
//   line  one "name = value" a line (names right-aligned), a blank line between rows
//   json  an array of objects, one a line, keys the column names (NULL as null, bytes as a
//         hex string, infinity and NaN as null)
//
// In every mode but csv and json, text is escaped so that a row stays one line: \\ \t \r \n and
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

enum class TVzdbOutputMode { omTabs, omList, omCsv, omBox, omLine, omJson, omMarkdown, omTable };

struct TVzdbOutputFormat {
  TVzdbOutputMode Mode = TVzdbOutputMode::omTabs;
  // Replaces the mode's separator (tabs, list and csv).
  std::optional<std::string> Separator;
  std::optional<std::string> NullText;
  bool Header = false;
};

// "tabs", "list", "csv", "box", "line", "json", "markdown", "table"; none for another name.
std::optional<TVzdbOutputMode> OutputModeFromName(std::string_view name);
std::string OutputModeName(TVzdbOutputMode mode);

// The separator and the text for NULL the format writes.
std::string Separator(const TVzdbOutputFormat& format);
std::string NullText(const TVzdbOutputFormat& format);

// The shortest decimal text that reads back to exactly `value` ("0.1", "1e+300", "-0",
// "inf", "nan").
std::string ShortestFloatText(double value);
std::string ShortestFloatText(float value);

// Writes every row of `result`; rows are written as they come (box, table and markdown read
// them all first, to size their columns). Answers the number of rows written.
int64_t WriteResult(TVzdbResult& result, const TVzdbOutputFormat& format, std::ostream& out);

}  // namespace vz
