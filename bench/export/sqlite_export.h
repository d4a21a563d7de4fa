// The export on SQLite, the peer the engine is measured against: table verk(id, DagsTimi,
// Texti) holding the same sample reminders (DagsTimi as Unix seconds, optionally indexed),
// and the same CSV file made from a date range: the header, then each row's date-time
// (strftime, as the engine writes it in the C locale) and memo, both quoted with their
// quotes doubled, CR LF after every line, through the same atomic output file.
#pragma once

#include <sqlite3.h>

#include <string>

#include "platform/atomic_file_output_stream.h"
#include "sample_reminders.h"
#include "support/sqlite_database.h"

namespace vz::bench {

// Unix seconds of an engine date-time.
inline int64_t UnixSeconds(const TVZDateTime& value) {
  constexpr int64_t kUnixEpochDayNumber = 719163;  // 1970-01-01
  return (value.Date - kUnixEpochDayNumber) * int64_t{86400} + value.Time / 1000;
}

class TSQLiteExport {
 public:
  explicit TSQLiteExport(const std::string& path) : FDb(path) {}

  // `orderedRows` as TSampleReminders takes it: 0 for rows in random date order.
  void Create(int64_t rowCount, int32_t firstDay, int32_t days, uint64_t seed, bool index,
              int64_t orderedRows = 0) {
    Exec("CREATE TABLE verk(id INTEGER, DagsTimi INTEGER, Texti TEXT)");
    Exec("CREATE UNIQUE INDEX verk_id ON verk(id)");
    if (index) Exec("CREATE INDEX verk_dagstimi ON verk(DagsTimi)");
    Exec("BEGIN");
    sqlite3_stmt* insert = Prepare("INSERT INTO verk VALUES(?, ?, ?)");
    TSampleReminders reminders(firstDay, days, seed, orderedRows);
    for (int64_t i = 0; i < rowCount; ++i) {
      const TSampleReminder& row = reminders.Next();
      sqlite3_bind_int(insert, 1, row.Id);
      sqlite3_bind_int64(insert, 2, UnixSeconds(row.DagsTimi));
      sqlite3_bind_text(insert, 3, row.Texti.data(), static_cast<int>(row.Texti.size()),
                        SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) Fail("insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }

  // Writes the rows of [from, to] (Unix seconds, both included) to `outputFile`.
  void Export(int64_t from, int64_t to, const std::string& outputFile) {
    sqlite3_stmt* select = Prepare(
        "SELECT strftime('%Y-%m-%d %H:%M:%S', DagsTimi, 'unixepoch'), Texti FROM verk "
        "WHERE DagsTimi >= ? AND DagsTimi <= ?");
    sqlite3_bind_int64(select, 1, from);
    sqlite3_bind_int64(select, 2, to);
    TAtomicFileOutputStream file(outputFile);
    std::string bytes = "\"DATETIME\";\"TEXT\"\r\n";
    int step;
    while ((step = sqlite3_step(select)) == SQLITE_ROW) {
      AppendQuoted(bytes, select, 0);
      bytes += ';';
      AppendQuoted(bytes, select, 1);
      bytes += "\r\n";
      if (bytes.size() >= kWriteSize) {
        file.Write(bytes);
        bytes.clear();
      }
    }
    sqlite3_finalize(select);
    if (step != SQLITE_DONE) Fail("select");
    file.Write(bytes);
    file.Commit();
  }

 private:
  static constexpr size_t kWriteSize = 64 * 1024;

  static void AppendQuoted(std::string& bytes, sqlite3_stmt* select, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, column));
    const int size = sqlite3_column_bytes(select, column);
    bytes += '"';
    for (int i = 0; i < size; ++i) {
      if (text[i] == '"') bytes += '"';
      bytes += text[i];
    }
    bytes += '"';
  }
  void Exec(const char* sql) { FDb.Exec(sql); }
  sqlite3_stmt* Prepare(const char* sql) { return FDb.Prepare(sql); }
  [[noreturn]] void Fail(const std::string& what) { FDb.Fail(what); }

  TSQLiteDatabase FDb;
};

}  // namespace vz::bench
