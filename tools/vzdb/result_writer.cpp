/*
 * Writes a statement's result rows to a stream in one of the shell's output modes. WriteResult
 * reads rows one at a time. The tabs, list and csv modes go through TRowWriter, which writes each
 * row as soon as it is read; line and json build their text row by row. The grid modes (box,
 * table, markdown) keep every row as text until the end, since column widths depend on all of
 * them. Text is escaped per mode: backslash escapes for plain lines, CSV quoting, JSON string
 * escapes, or a backslash before markdown bars.
 */
#include "result_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "byte_runs.h"

namespace vz {

namespace {

// to_chars without a format gives the shortest text that reads back as the same value: 0.1 gives
// "0.1".
template <typename T>
std::string Shortest(T value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Two lowercase digits per byte, high half first: bytes 0x0a, 0xff give "0aff".
std::string Hex(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// Control characters are ASCII, so UTF-8 text can be escaped byte by byte.
constexpr std::array<bool, 256> kNeedsEscape = [] {
  // Marks bytes 0x00 to 0x1f, the backslash and DEL.
  std::array<bool, 256> table{};
  for (int byte = 0; byte < 0x20; ++byte) table[byte] = true;
  table['\\'] = true;
  table[0x7f] = true;
  return table;
}();

// Appends the escaped text to `line`.
void AppendEscaped(std::string& line, std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Both tests flag the same bytes as kNeedsEscape, one over a whole vector of bytes and one a
  // byte at a time; they must stay in step.
  const auto marks = [](TByteVector bytes) {
    return (bytes < 0x20) | (bytes == '\\') | (bytes == 0x7f);
  };
  const auto ends = [](unsigned char byte) { return kNeedsEscape[byte]; };
  size_t i = 0;
  while (i < text.size()) {
    // Everything from i up to `run` needs no escape and is copied as it is.
    const size_t run = RunEnd(text, i, marks, ends);
    line.append(text.data() + i, run - i);
    // A run that reaches the end leaves nothing to escape.
    if (run == text.size()) break;
    const auto c = static_cast<unsigned char>(text[run]);
    i = run + 1;
    // Starts as a backslash and the byte itself, which the backslash case keeps: "\" is written
    // "\\".
    char escape[4] = {'\\', static_cast<char>(c), 0, 0};
    size_t length = 2;
    switch (c) {
      case '\t':
        escape[1] = 't';
        break;
      case '\r':
        escape[1] = 'r';
        break;
      case '\n':
        escape[1] = 'n';
        break;
      case '\\':
        break;
      default:
        // Other control bytes and DEL become \x and two hex digits: byte 0x01 gives "\x01".
        escape[1] = 'x';
        escape[2] = kDigits[c >> 4];
        escape[3] = kDigits[c & 15];
        length = 4;
    }
    line.append(escape, length);
  }
}

std::string EscapeLineText(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  AppendEscaped(escaped, text);
  return escaped;
}

// Quoted when empty, when it holds a quote, CR or LF, or when it holds the separator; quotes
// inside are doubled: a"b gives "a""b".
std::string CsvField(std::string_view text, std::string_view separator) {
  const bool quote = text.empty() || text.find_first_of("\"\r\n") != std::string_view::npos ||
                     (!separator.empty() && text.find(separator) != std::string_view::npos);
  if (!quote) return std::string(text);
  std::string field = "\"";
  for (const char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  field += '"';
  return field;
}

// Writes the line modes with a separator and a line end fixed at construction; it holds the format
// by reference, so the format must outlive it.
class TRowWriter {
 public:
  TRowWriter(const TVzdbOutputFormat& format, std::ostream& out)
      : FFormat(format), FOut(out), FSeparator(Separator(format)) {
    // CSV lines end in CRLF; every other mode ends them in LF.
    if (format.Mode == TVzdbOutputMode::omCsv) FLineEnd = "\r\n";
  }

  // The text of one value as this mode writes it.
  std::string Text(const TVzdbValue& value) const {
    const bool csv = FFormat.Mode == TVzdbOutputMode::omCsv;
    if (std::holds_alternative<std::monostate>(value)) {
      const std::string null = NullText(FFormat);
      // An empty NULL text is written bare, while an empty string is quoted as "", so the two stay
      // apart in CSV.
      return csv && !null.empty() ? CsvField(null, FSeparator) : null;
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
      return csv ? CsvField(*text, FSeparator) : EscapeLineText(*text);
    }
    // A separator may be any text, even one a number holds.
    return csv ? CsvField(Plain(value), FSeparator) : Plain(value);
  }

  // Appends the text of one value, as Text gives it, to `line`; text and whole numbers
  // without a string of their own where the mode writes them as they are.
  void AppendText(std::string& line, const TVzdbValue& value) const {
    // Outside CSV, text and whole numbers go straight into the line with no temporary string; the
    // text matches what Text gives.
    if (FFormat.Mode != TVzdbOutputMode::omCsv) {
      if (const auto* text = std::get_if<std::string>(&value)) return AppendEscaped(line, *text);
      if (const auto* number = std::get_if<int64_t>(&value)) {
        // 24 characters hold any int64_t: at most 19 digits and a sign.
        char digits[24];
        line.append(digits, std::to_chars(digits, digits + sizeof digits, *number).ptr);
        return;
      }
    }
    line += Text(value);
  }

  // Writes a row as one line: values, separators and the line end.
  void Row(const std::vector<TVzdbValue>& row) {
    FLine.clear();
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) FLine += FSeparator;
      AppendText(FLine, row[i]);
    }
    FLine += FLineEnd;
    FOut.write(FLine.data(), static_cast<std::streamsize>(FLine.size()));
  }

  // Column names get the same quoting or escaping as text values.
  std::string Name(const std::string& name) const {
    return FFormat.Mode == TVzdbOutputMode::omCsv ? CsvField(name, FSeparator)
                                                  : EscapeLineText(name);
  }

  // The fields come already formatted; this only joins them.
  void Line(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) line += FSeparator;
      line += fields[i];
    }
    line += FLineEnd;
    FOut << line;
  }

 private:
  // Used only for values that are neither text nor NULL; bytes come out as lowercase hex.
  static std::string Plain(const TVzdbValue& value) {
    if (const auto* flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
    if (const auto* number = std::get_if<int64_t>(&value)) return std::to_string(*number);
    if (const auto* single = std::get_if<float>(&value)) return ShortestFloatText(*single);
    if (const auto* number = std::get_if<double>(&value)) return ShortestFloatText(*number);
    return Hex(std::get<TVzdbBytes>(value).Data);
  }

  const TVzdbOutputFormat& FFormat;
  std::ostream& FOut;
  std::string FSeparator;
  std::string FLineEnd = "\n";
  std::string FLine;  // kept between rows, so that its memory is reused
};

// Characters on screen, taking one for every UTF-8 sequence.
size_t DisplayWidth(std::string_view text) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "é" is two bytes and counts
  // as one.
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The characters a drawn table is made of.
struct TGridStyle {
  const char* Horizontal;
  const char* Top[3];     // left, between columns, right; none for no rule
  const char* Header[3];  // the rule under the names
  const char* Bottom[3];
  const char* Vertical;
};

constexpr TGridStyle kBoxStyle = {"\u2500",
                                  {"\u250c", "\u252c", "\u2510"},
                                  {"\u251c", "\u253c", "\u2524"},
                                  {"\u2514", "\u2534", "\u2518"},
                                  "\u2502"};
constexpr TGridStyle kTableStyle = {"-", {"+", "+", "+"}, {"+", "+", "+"}, {"+", "+", "+"}, "|"};
// Markdown has no top or bottom rule, and its header rule of bars and dashes is what marks the
// header row.
constexpr TGridStyle kMarkdownStyle = {
    "-", {nullptr, nullptr, nullptr}, {"|", "|", "|"}, {nullptr, nullptr, nullptr}, "|"};

// Each column is as wide as its widest name or cell, with a space on either side, so a rule runs
// width + 2 horizontals: a column 5 wide gets 7.
void WriteGrid(const TGridStyle& style, const std::vector<std::string>& names,
               const std::vector<std::vector<std::string>>& rows, std::ostream& out) {
  std::vector<size_t> widths(names.size());
  for (size_t i = 0; i < names.size(); ++i) widths[i] = DisplayWidth(names[i]);
  for (const auto& row : rows) {
    // WriteResult sizes every row to the column count, so `i` stays inside widths.
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], DisplayWidth(row[i]));
  }
  auto rule = [&](const char* const(&ends)[3]) {
    // A null left end means the style has no such rule.
    if (ends[0] == nullptr) return;
    std::string line = ends[0];
    for (size_t i = 0; i < widths.size(); ++i) {
      if (i > 0) line += ends[1];
      for (size_t n = 0; n < widths[i] + 2; ++n) line += style.Horizontal;
    }
    out << line << ends[2] << "\n";
  };
  auto cells = [&](const std::vector<std::string>& values) {
    std::string line = style.Vertical;
    for (size_t i = 0; i < values.size(); ++i) {
      // widths[i] is at least this cell's width, so the padding count never goes below zero.
      line += " " + values[i] + std::string(widths[i] - DisplayWidth(values[i]), ' ') + " " +
              style.Vertical;
    }
    out << line << "\n";
  };
  rule(style.Top);
  cells(names);
  rule(style.Header);
  for (const auto& row : rows) cells(row);
  rule(style.Bottom);
}

// A "|" in a cell would end it.
std::string MarkdownCell(const std::string& text) {
  std::string cell;
  for (const char c : text) {
    if (c == '|') cell += '\\';
    cell += c;
  }
  return cell;
}

// Null for the modes written line by line.
const TGridStyle* GridStyleOf(TVzdbOutputMode mode) {
  switch (mode) {
    case TVzdbOutputMode::omBox:
      return &kBoxStyle;
    case TVzdbOutputMode::omTable:
      return &kTableStyle;
    case TVzdbOutputMode::omMarkdown:
      return &kMarkdownStyle;
    default:
      return nullptr;
  }
}

std::string JsonText(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string json = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (c == '\n') {
      json += "\\n";
    } else if (c == '\r') {
      json += "\\r";
    } else if (c == '\t') {
      json += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      json += "\\u00";
      json += kDigits[byte >> 4];
      json += kDigits[byte & 15];
    } else {
      json += c;
    }
  }
  return json + "\"";
}

std::string JsonValue(const TVzdbValue& value) {
  if (std::holds_alternative<std::monostate>(value)) return "null";
  if (const auto* flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
  if (const auto* number = std::get_if<int64_t>(&value)) return std::to_string(*number);
  if (const auto* text = std::get_if<std::string>(&value)) return JsonText(*text);
  // Bytes appear as a JSON string of hex digits.
  if (const auto* bytes = std::get_if<TVzdbBytes>(&value)) return JsonText(Hex(bytes->Data));
  // JSON has no infinity or NaN.
  const double number =
      std::holds_alternative<float>(value) ? std::get<float>(value) : std::get<double>(value);
  // A float widened to double keeps infinity and NaN, so one check covers both types.
  if (!std::isfinite(number)) return "null";
  // A float is written from the float itself: 0.1f gives "0.1", not the longer digits of its
  // double.
  return std::holds_alternative<float>(value) ? ShortestFloatText(std::get<float>(value))
                                              : ShortestFloatText(number);
}

}  // namespace

// Each mode's name, read both ways by OutputModeFromName and OutputModeName.
constexpr std::pair<TVzdbOutputMode, std::string_view> kModeNames[] = {
    {TVzdbOutputMode::omTabs, "tabs"},         {TVzdbOutputMode::omList, "list"},
    {TVzdbOutputMode::omCsv, "csv"},           {TVzdbOutputMode::omBox, "box"},
    {TVzdbOutputMode::omLine, "line"},         {TVzdbOutputMode::omJson, "json"},
    {TVzdbOutputMode::omMarkdown, "markdown"}, {TVzdbOutputMode::omTable, "table"}};

std::optional<TVzdbOutputMode> OutputModeFromName(std::string_view name) {
  for (const auto& [mode, modeName] : kModeNames) {
    if (modeName == name) return mode;
  }
  return std::nullopt;
}

std::string OutputModeName(TVzdbOutputMode mode) {
  for (const auto& [known, name] : kModeNames) {
    if (known == mode) return std::string(name);
  }
  return {};
}

// A given separator wins, even an empty one; otherwise list uses "|", csv ",", and every other
// mode a tab.
std::string Separator(const TVzdbOutputFormat& format) {
  if (format.Separator) return *format.Separator;
  switch (format.Mode) {
    case TVzdbOutputMode::omList:
      return "|";
    case TVzdbOutputMode::omCsv:
      return ",";
    default:
      return "\t";
  }
}

std::string NullText(const TVzdbOutputFormat& format) {
  // CSV writes NULL as an empty field unless a null text is given; the other modes write "NULL".
  return format.NullText.value_or(format.Mode == TVzdbOutputMode::omCsv ? "" : "NULL");
}

std::string ShortestFloatText(double value) { return Shortest(value); }
std::string ShortestFloatText(float value) { return Shortest(value); }

// Answers the number of rows written.
int64_t WriteResult(TVzdbResult& result, const TVzdbOutputFormat& format, std::ostream& out) {
  TRowWriter writer(format, out);
  const std::vector<TVzdbColumn>& columns = result.Columns();
  const bool json = format.Mode == TVzdbOutputMode::omJson;
  const TGridStyle* grid = GridStyleOf(format.Mode);
  std::vector<std::string> names;
  size_t nameWidth = 0;
  for (const TVzdbColumn& column : columns) {
    // JSON names are JSON strings, so they can serve as object keys as they are.
    names.push_back(json ? JsonText(column.Name) : writer.Name(column.Name));
    nameWidth = std::max(nameWidth, DisplayWidth(names.back()));
  }

  std::vector<TVzdbValue> row;
  std::vector<std::string> fields;
  std::vector<std::vector<std::string>> gridRows;
  int64_t count = 0;
  while (result.NextRow(row)) {
    // One value per column for every row, which WriteGrid and the name-indexed loops below rely
    // on.
    row.resize(names.size());
    fields.clear();
    // The plain modes write the values straight into their line.
    if (json || grid != nullptr || format.Mode == TVzdbOutputMode::omLine) {
      for (const TVzdbValue& value : row)
        fields.push_back(json ? JsonValue(value) : writer.Text(value));
    }
    if (grid != nullptr) {
      if (grid == &kMarkdownStyle) {
        for (std::string& field : fields) field = MarkdownCell(field);
      }
      gridRows.push_back(fields);
    } else if (json) {
      // The first row opens the array and later rows start with ",\n", so an empty result writes
      // nothing at all.
      std::string line = count == 0 ? "[{" : ",\n{";
      for (size_t i = 0; i < fields.size(); ++i)
        line += (i > 0 ? "," : "") + names[i] + ":" + fields[i];
      out << line << "}";
    } else if (format.Mode == TVzdbOutputMode::omLine) {
      // One "name = value" a line, names aligned, a blank line between rows.
      std::string lines = count == 0 ? "" : "\n";
      for (size_t i = 0; i < fields.size(); ++i) {
        // Names are right-aligned: with "id" and "title", "id" gets three spaces before it.
        lines += std::string(nameWidth - DisplayWidth(names[i]), ' ') + names[i] + " = " +
                 fields[i] + "\n";
      }
      out << lines;
    } else {
      // The header goes out with the first row, so an empty result writes no header.
      if (count == 0 && format.Header) writer.Line(names);
      writer.Row(row);
    }
    count++;
  }
  if (json && count > 0) out << "]\n";
  if (grid == &kMarkdownStyle) {
    // The names are escaped for markdown like the cells, just before the grid is drawn.
    for (std::string& name : names) name = MarkdownCell(name);
  }
  // The grid is drawn only once all rows are in; an empty result draws nothing, not even the
  // names.
  if (grid != nullptr && count > 0) WriteGrid(*grid, names, gridRows, out);
  return count;
}

}  // namespace vz
