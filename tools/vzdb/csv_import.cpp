/*
 * Parses CSV text into records and loads them into a table through the SQL executor. ImportCsv
 * reads the whole file, parses it with ParseCsv, and asks TableColumns whether the table exists,
 * creating it from the first record when it does not. It then runs one INSERT per record between
 * START TRANSACTION and COMMIT. A failure rolls back, drops any table the import created, and
 * rethrows with the file name and the record's starting line.
 */
#include "csv_import.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>

#include "schema_text.h"
#include "storage/exception.h"
#include "storage/interrupt.h"

namespace vz {

namespace {

// The engine's "table does not exist".
constexpr int32_t kNoSuchTable = 30396;

std::runtime_error LineError(size_t line, const std::string& message) {
  return std::runtime_error("line " + std::to_string(line) + ": " + message);
}

// Makes an SQL string literal by doubling single quotes: O'Brien becomes 'O''Brien'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + "'";
}

std::string ReadFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open \"" + fileName + "\"");
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Only a stream error counts as a read failure; an empty file gives an empty string.
  if (in.bad()) throw std::runtime_error("cannot read \"" + fileName + "\"");
  return text;
}

// The table's column names, or none when the table does not exist.
std::optional<std::vector<std::string>> TableColumns(TVzdbSqlExecutor& executor,
                                                     const std::string& table) {
  try {
    // Only the result's column list is used, to learn both whether the table exists and its column
    // count.
    const std::unique_ptr<TVzdbResult> result = executor.Execute("SELECT * FROM " + table);
    std::vector<std::string> names;
    for (const TVzdbColumn& column : result->Columns()) names.push_back(column.Name);
    return names;
  } catch (const EVZException& error) {
    // The error of opening the table carries the one of the missing table in its text.
    const std::string code = "Native error: " + std::to_string(kNoSuchTable);
    // The missing table is recognised either by the native code or by that code appearing in the
    // message text; any other engine error propagates.
    if (error.NativeError() == kNoSuchTable ||
        std::string_view(error.what()).find(code) != std::string_view::npos)
      return std::nullopt;
    throw;
  }
}

// Every column is WIDEMEMO. An empty header name becomes "column" plus its 1-based position, so a
// header "a,,c" gives a, column2, c; every name passes through SqlName.
std::string CreateTableStatement(const std::string& table, const TCsvRecord& header) {
  std::string text = "CREATE TABLE " + table + " (";
  for (size_t i = 0; i < header.Fields.size(); ++i) {
    const std::string& name = header.Fields[i];
    text += (i > 0 ? ", " : "") + SqlName(name.empty() ? "column" + std::to_string(i + 1) : name) +
            " WIDEMEMO";
  }
  return text + ")";
}

std::string InsertStatement(const std::string& table, const TCsvRecord& record) {
  std::string text = "INSERT INTO " + table + " VALUES (";
  for (size_t i = 0; i < record.Fields.size(); ++i) {
    if (i > 0) text += ", ";
    // An empty field becomes NULL, including a quoted "" field, since both parse to an empty
    // string.
    text += record.Fields[i].empty() ? "NULL" : Quoted(record.Fields[i]);
  }
  return text + ")";
}

}  // namespace

// Skipped lines are counted by raw LF characters, without regard to quotes. The line counter
// continues from there, so records keep their real file line.
std::vector<TCsvRecord> ParseCsv(std::string_view text, size_t skipLines) {
  size_t at = 0, line = 1;
  for (; line <= skipLines && at < text.size(); ++line) {
    const size_t end = text.find('\n', at);
    at = end == std::string_view::npos ? text.size() : end + 1;
  }
  std::vector<TCsvRecord> records;
  TCsvRecord record;
  std::string field;
  bool fieldStarted = false;  // the record has a field in progress (maybe empty)
  const auto endField = [&] {
    record.Fields.push_back(std::move(field));
    field.clear();
  };
  // Records with no fields are dropped; this is how an empty line is passed over. A line holding
  // only "," still yields two empty fields.
  const auto endRecord = [&] {
    if (fieldStarted) endField();
    if (!record.Fields.empty()) records.push_back(std::move(record));
    record = TCsvRecord{};
    fieldStarted = false;
  };
  while (at < text.size()) {
    // The line is set at a record's first character, so a quoted field spanning several lines
    // reports the line where it began.
    if (!fieldStarted && record.Fields.empty()) record.Line = line;
    const char c = text[at];
    // A quote opens a quoted field only at the start of a field; a quote inside unquoted text is
    // kept as an ordinary character.
    if (c == '"' && field.empty()) {
      const size_t quoteLine = line;
      ++at;
      for (;;) {
        if (at >= text.size()) throw LineError(quoteLine, "a quoted field is not closed");
        if (text[at] == '"') {
          // A doubled quote inside quotes stands for one literal quote.
          if (at + 1 < text.size() && text[at + 1] == '"') {
            field += '"';
            at += 2;
            continue;
          }
          ++at;
          break;
        }
        // Line breaks inside quotes stay in the field but are still counted, so later records get
        // correct line numbers.
        if (text[at] == '\n') ++line;
        field += text[at++];
      }
      fieldStarted = true;
      // After the closing quote, only a comma, LF, CR LF, a lone CR at the very end, or the end of
      // text may follow.
      const bool ends = at >= text.size() || text[at] == ',' || text[at] == '\n' ||
                        (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ||
                        (text[at] == '\r' && at + 1 == text.size());
      if (!ends) throw LineError(line, "text after the closing quote of a field");
      continue;
    }
    if (c == ',') {
      endField();
      fieldStarted = true;
      ++at;
    } else if (c == '\n' || (c == '\r' && (at + 1 == text.size() || text[at + 1] == '\n'))) {
      endRecord();
      at += c == '\r' ? 2 : 1;
      ++line;
    } else {
      field += c;
      fieldStarted = true;
      ++at;
    }
  }
  // Ends the last record when the text has no final line break.
  endRecord();
  return records;
}

void ImportCsv(TVzdbSqlExecutor& executor, const std::string& fileName, const std::string& table,
               size_t skipLines) {
  const std::string name = SqlName(table);
  const std::string text = ReadFile(fileName);
  std::vector<TCsvRecord> records;
  try {
    records = ParseCsv(text, skipLines);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(fileName + " " + error.what());
  }
  std::optional<std::vector<std::string>> columns = TableColumns(executor, name);
  // A missing table is created from the first record, which then serves as column names and is not
  // inserted. For an existing table every record is data, so a header line is inserted unless
  // skipLines skips it.
  const bool created = !columns;
  size_t first = 0;
  if (created) {
    if (records.empty()) throw std::runtime_error(fileName + ": no line with column names");
    executor.Execute(CreateTableStatement(name, records.front()));
    columns = records.front().Fields;
    first = 1;
  }
  // Stays 0 outside the insert loop, so errors from START TRANSACTION or COMMIT name only the
  // file.
  size_t line = 0;
  try {
    executor.Execute("START TRANSACTION");
    try {
      for (size_t i = first; i < records.size(); ++i) {
        const TCsvRecord& record = records[i];
        line = record.Line;
        // Ctrl-C stops the import like a bad line: nothing of it stays.
        CheckInterrupt();
        // Each record must have exactly as many fields as the table has columns.
        if (record.Fields.size() != columns->size()) {
          throw std::runtime_error(std::to_string(columns->size()) + " values expected, " +
                                   std::to_string(record.Fields.size()) + " found");
        }
        executor.Execute(InsertStatement(name, record));
      }
      line = 0;
      executor.Execute("COMMIT");
    } catch (...) {
      executor.Execute("ROLLBACK");
      throw;
    }
  } catch (const std::exception& error) {
    // CREATE TABLE ran before the transaction, so the rollback does not undo it; the new table is
    // dropped here instead.
    if (created) executor.Execute("DROP TABLE " + name);
    const std::string where = line > 0 ? fileName + " line " + std::to_string(line) : fileName;
    throw std::runtime_error(where + ": " + error.what());
  }
}

}  // namespace vz
