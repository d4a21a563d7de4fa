/*
 * Shapes engine error messages for the shell. MoveErrorPositions turns "at line L, column C"
 * positions counted within one statement into positions in the whole input. StatementFirstLine
 * gives a short, printable excerpt of a statement. NotSupportedText names the kind of statement
 * from its first words.
 */
#include "error_text.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

#include "statement_kind.h"

namespace vz {

namespace {

constexpr size_t kShownStatementBytes = 120;

// The number at text[pos], moving pos past it.
std::optional<size_t> NumberAt(const std::string& text, size_t& pos) {
  size_t value = 0;
  const auto [end, error] = std::from_chars(text.data() + pos, text.data() + text.size(), value);
  if (error != std::errc{}) return std::nullopt;
  pos = static_cast<size_t>(end - text.data());
  return value;
}

}  // namespace

bool MoveErrorPositions(std::string& message, size_t statementLine, size_t statementColumn) {
  static constexpr std::string_view kLine = "at line ";
  static constexpr std::string_view kColumn = ", column ";
  bool moved = false;
  std::string result;
  size_t from = 0;
  // Each search starts one past the previous match. A match not followed by a number, ", column "
  // and a number is skipped and copied unchanged with the surrounding text.
  for (size_t at = message.find(kLine); at != std::string::npos; at = message.find(kLine, at + 1)) {
    size_t pos = at + kLine.size();
    const std::optional<size_t> line = NumberAt(message, pos);
    if (!line || message.compare(pos, kColumn.size(), kColumn) != 0) continue;
    pos += kColumn.size();
    const std::optional<size_t> column = NumberAt(message, pos);
    if (!column) continue;
    result.append(message, from, at - from);
    // Only the statement's first line starts later than its input line does.
    result += "at line " + std::to_string(*line + statementLine - 1) + ", column " +
              std::to_string(*line == 1 ? *column + statementColumn - 1 : *column);
    from = pos;
    moved = true;
  }
  // If nothing matched, the message is left untouched and false is returned.
  if (!moved) return false;
  result.append(message, from);
  message = std::move(result);
  return true;
}

std::string StatementFirstLine(const std::string& statement) {
  std::string line = statement.substr(0, statement.find_first_of("\r\n"));
  bool cut = false;
  if (line.size() > kShownStatementBytes) {
    size_t end = kShownStatementBytes;
    // Not inside a UTF-8 sequence.
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) end--;
    line.resize(end);
    cut = true;
  }
  // Control characters shown, not sent to the terminal.
  std::string shown;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    // Tab is kept as it is, while DEL and every other byte below 0x20 become \xHH.
    if ((byte < 0x20 && c != '\t') || byte == 0x7f) {
      static constexpr char kDigits[] = "0123456789abcdef";
      shown += "\\x";
      shown += kDigits[byte >> 4];
      shown += kDigits[byte & 15];
    } else {
      shown += c;
    }
  }
  // "..." is appended only when the line was actually cut.
  return cut ? shown + "..." : shown;
}

std::string NotSupportedText(const std::string& statement, const std::string& message) {
  const std::vector<TVzdbWord> words = StatementWords(statement);
  std::string what;
  // An empty statement is also reported as "this SELECT is".
  if (words.empty() || words.front().Text == "SELECT") {
    what = "this SELECT is";
  } else {
    what = words.front().Text;
    // The object a definition statement names belongs to what it is.
    static constexpr std::string_view kTwoWords[] = {"CREATE",   "DROP",  "ALTER",
                                                     "TRUNCATE", "START", "RENAME"};
    for (std::string_view first : kTwoWords) {
      if (what != first) continue;
      // Takes one more word, or two when that word is UNIQUE. So "CREATE TABLE t" gives "CREATE
      // TABLE is" and "CREATE UNIQUE INDEX i" gives "CREATE UNIQUE INDEX is"; a first word outside
      // the list, such as INSERT, gives "INSERT is".
      for (size_t i = 1; i < words.size() && i < 3; ++i) {
        what += " " + words[i].Text;
        if (words[i].Text != "UNIQUE") break;
      }
    }
    what += " is";
  }
  return what + " not supported yet (" + message + ")";
}

}  // namespace vz
