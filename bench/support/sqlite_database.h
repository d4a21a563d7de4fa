// A SQLite database file opened for a benchmark's peer side: statements run or prepared on
// it, and any failure thrown with SQLite's own message so that a broken run cannot pass for
// a fast one.
#pragma once

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace vz::bench {

class TSQLiteDatabase {
 public:
  explicit TSQLiteDatabase(const std::string& path) {
    if (sqlite3_open(path.c_str(), &FDb) != SQLITE_OK) Fail("open");
  }
  ~TSQLiteDatabase() { sqlite3_close(FDb); }
  TSQLiteDatabase(const TSQLiteDatabase&) = delete;
  TSQLiteDatabase& operator=(const TSQLiteDatabase&) = delete;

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

 private:
  sqlite3* FDb = nullptr;
};

}  // namespace vz::bench
