// The reminders workload on SQLite, the peer the engine is measured against: a table of
// (id, date-time, memo) with a unique index on id, filled in one transaction, scanned in full
// and probed by id. Default settings (rollback journal, full sync at commit), like the engine.
#pragma once

#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "reminder_rows.h"

namespace vz::bench {

class TSQLiteReminders {
 public:
  explicit TSQLiteReminders(const std::string& path) {
    if (sqlite3_open(path.c_str(), &FDb) != SQLITE_OK) Fail("open");
  }
  ~TSQLiteReminders() { sqlite3_close(FDb); }
  TSQLiteReminders(const TSQLiteReminders&) = delete;
  TSQLiteReminders& operator=(const TSQLiteReminders&) = delete;

  void Create() {
    Exec("CREATE TABLE verk(id INTEGER, DagsTimi REAL, Texti TEXT)");
    Exec("CREATE UNIQUE INDEX verk_id ON verk(id)");
  }

  void Insert(int rowCount) {
    Exec("BEGIN");
    sqlite3_stmt* insert = Prepare("INSERT INTO verk VALUES(?, ?, ?)");
    TReminderRows rows;
    for (int i = 0; i < rowCount; ++i) {
      const TReminderRow& row = rows.Next();
      sqlite3_bind_int(insert, 1, row.Id);
      sqlite3_bind_double(insert, 2, row.DayNumber + row.Milliseconds / 86400000.0);
      sqlite3_bind_text(insert, 3, row.Text.data(), static_cast<int>(row.Text.size()),
                        SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) Fail("insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }

  // Answers a checksum of what was read, so that nothing is optimised away.
  int64_t Scan() {
    sqlite3_stmt* select = Prepare("SELECT id, DagsTimi, Texti FROM verk");
    int64_t sum = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      sum += sqlite3_column_int(select, 0);
      sum += static_cast<int64_t>(sqlite3_column_double(select, 1));
      sum += sqlite3_column_bytes(select, 2);
      sum += sqlite3_column_text(select, 2)[0];
    }
    sqlite3_finalize(select);
    return sum;
  }

  int64_t Lookup(int lookupCount, int rowCount) {
    sqlite3_stmt* select = Prepare("SELECT id, DagsTimi, Texti FROM verk WHERE id = ?");
    int64_t sum = 0;
    for (int i = 0; i < lookupCount; ++i) {
      sqlite3_bind_int(select, 1, LookupId(i, rowCount));
      if (sqlite3_step(select) != SQLITE_ROW) Fail("lookup");
      sum += sqlite3_column_bytes(select, 2);
      sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    return sum;
  }

 private:
  void Exec(const char* sql) {
    if (sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDb, sql, -1, &statement, nullptr) != SQLITE_OK) Fail(sql);
    return statement;
  }
  [[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("sqlite3 " + what + ": " + sqlite3_errmsg(FDb));
  }

  sqlite3* FDb = nullptr;
};

}  // namespace vz::bench
