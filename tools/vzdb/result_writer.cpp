#include "result_writer.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace vz {

namespace {

template <typename T>
std::string Shortest(T value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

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
bool NeedsEscape(char c) { return c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

std::string EscapeLineText(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(text.size() + 8);
  size_t i = 0;
  while (i < text.size()) {
    // Runs with nothing to escape are copied whole.
    size_t run = i;
    while (run < text.size() && !NeedsEscape(text[run])) ++run;
    escaped.append(text.data() + i, run - i);
    if (run == text.size()) break;
    const char c = text[run];
    i = run + 1;
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\r':
        escaped += "\\r";
        break;
      case '\n':
        escaped += "\\n";
        break;
      default:
        escaped += "\\x";
        escaped += kDigits[static_cast<unsigned char>(c) >> 4];
        escaped += kDigits[static_cast<unsigned char>(c) & 15];
    }
  }
  return escaped;
}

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

class TRowWriter {
 public:
  TRowWriter(const TVzdbOutputFormat& format, std::ostream& out) : FFormat(format), FOut(out) {
    switch (format.Mode) {
      case TVzdbOutputMode::omTabs:
      case TVzdbOutputMode::omBox:
        FSeparator = "\t";
        break;
      case TVzdbOutputMode::omList:
        FSeparator = "|";
        break;
      case TVzdbOutputMode::omCsv:
        FSeparator = ",";
        FLineEnd = "\r\n";
        break;
    }
    if (format.Separator) FSeparator = *format.Separator;
  }

  // The text of one value as this mode writes it.
  std::string Text(const TVzdbValue& value) const {
    const bool csv = FFormat.Mode == TVzdbOutputMode::omCsv;
    if (std::holds_alternative<std::monostate>(value)) {
      const std::string null = FFormat.NullText.value_or(csv ? "" : "NULL");
      return csv && !null.empty() ? CsvField(null, FSeparator) : null;
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
      return csv ? CsvField(*text, FSeparator) : EscapeLineText(*text);
    }
    // A separator may be any text, even one a number holds.
    return csv ? CsvField(Plain(value), FSeparator) : Plain(value);
  }

  std::string Name(const std::string& name) const {
    return FFormat.Mode == TVzdbOutputMode::omCsv ? CsvField(name, FSeparator)
                                                  : EscapeLineText(name);
  }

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
};

// Characters on screen, taking one for every UTF-8 sequence.
size_t DisplayWidth(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

void WriteBox(const std::vector<std::string>& names,
              const std::vector<std::vector<std::string>>& rows, std::ostream& out) {
  std::vector<size_t> widths(names.size());
  for (size_t i = 0; i < names.size(); ++i) widths[i] = DisplayWidth(names[i]);
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], DisplayWidth(row[i]));
  }
  auto rule = [&](const char* left, const char* middle, const char* right) {
    std::string line = left;
    for (size_t i = 0; i < widths.size(); ++i) {
      if (i > 0) line += middle;
      for (size_t n = 0; n < widths[i] + 2; ++n) line += "\u2500";
    }
    out << line << right << "\n";
  };
  auto cells = [&](const std::vector<std::string>& values) {
    std::string line = "\u2502";
    for (size_t i = 0; i < values.size(); ++i) {
      line += " " + values[i] + std::string(widths[i] - DisplayWidth(values[i]), ' ') + " \u2502";
    }
    out << line << "\n";
  };
  rule("\u250c", "\u252c", "\u2510");
  cells(names);
  rule("\u251c", "\u253c", "\u2524");
  for (const auto& row : rows) cells(row);
  rule("\u2514", "\u2534", "\u2518");
}

}  // namespace

std::optional<TVzdbOutputMode> OutputModeFromName(std::string_view name) {
  if (name == "tabs") return TVzdbOutputMode::omTabs;
  if (name == "list") return TVzdbOutputMode::omList;
  if (name == "csv") return TVzdbOutputMode::omCsv;
  if (name == "box") return TVzdbOutputMode::omBox;
  return std::nullopt;
}

std::string ShortestFloatText(double value) { return Shortest(value); }
std::string ShortestFloatText(float value) { return Shortest(value); }

int64_t WriteResult(TVzdbResult& result, const TVzdbOutputFormat& format, std::ostream& out) {
  TRowWriter writer(format, out);
  const std::vector<TVzdbColumn>& columns = result.Columns();
  std::vector<std::string> names;
  for (const TVzdbColumn& column : columns) names.push_back(writer.Name(column.Name));

  std::vector<TVzdbValue> row;
  std::vector<std::string> fields;
  std::vector<std::vector<std::string>> boxRows;
  int64_t count = 0;
  while (result.NextRow(row)) {
    fields.clear();
    for (const TVzdbValue& value : row) fields.push_back(writer.Text(value));
    fields.resize(names.size());
    if (format.Mode == TVzdbOutputMode::omBox) {
      boxRows.push_back(fields);
    } else {
      if (count == 0 && format.Header) writer.Line(names);
      writer.Line(fields);
    }
    count++;
  }
  if (format.Mode == TVzdbOutputMode::omBox && count > 0) WriteBox(names, boxRows, out);
  return count;
}

}  // namespace vz
