// The reminders workload on SQLite, the peer the engine is measured against: a table of
// (id, date-time, memo) with a unique index on id, filled in one transaction, scanned in full
// and probed by id. Default settings (rollback journal, full sync at commit), like the engine.
#pragma once

#include <sqlite3.h>

#include <string>

#include "reminder_rows.h"
#include "support/sqlite_database.h"

namespace vz::bench {

class TSQLiteReminders {
 public:
  explicit TSQLiteReminders(const std::string& path) : FDb(path) {}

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
  void Exec(const char* sql) { FDb.Exec(sql); }
  sqlite3_stmt* Prepare(const char* sql) { return FDb.Prepare(sql); }
  [[noreturn]] void Fail(const std::string& what) { FDb.Fail(what); }

  TSQLiteDatabase FDb;
};

}  // namespace vz::bench
