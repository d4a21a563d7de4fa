// INSERT, UPDATE and DELETE statements on the engine (through the query component, as a
// program runs them) and on SQLite side by side, each on a new file, in one run:
//   insert, prepared: 1,000,000 rows, one INSERT prepared once and run with parameters
//   insert, literal:  the same rows, one INSERT text per row
//   (both inside one transaction)
//   update 10%:       one UPDATE of a tenth of the rows, found through an index
//   delete 10%:       one DELETE of another tenth, found through the same index
// Rows are (id INTEGER, k INTEGER with an index, v a 20-character text). Prints each CPU
// time and the engine's as a multiple of SQLite's. QL_BENCH_ROWS changes the row count.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "access/components/components.h"
#include "access/query/query.h"
#include "support/bench_files.h"
#include "support/sqlite_database.h"

namespace vz::bench {
namespace {

int RowCount() { return static_cast<int>(BenchRowCount()); }

// k spreads the rows over the index in another order than id.
int KeyOf(int id, int rows) { return static_cast<int>((static_cast<int64_t>(id) * 7919) % rows); }
std::string TextOf(int id) {
  char text[32];
  std::snprintf(text, sizeof text, "value %014d", id);
  return text;
}

// The process's CPU time: the machine may be busy with other work, which wall time would
// count against whichever side it happened to slow down.
double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double Seconds(const std::function<void()>& work) {
  const double start = CpuSeconds();
  work();
  return CpuSeconds() - start;
}

class TEngineSide {
 public:
  explicit TEngineSide(const std::string& path) : FPath(path) {
    std::filesystem::remove(path);
    FDatabase.SetDatabaseName("BENCH");
    FDatabase.SetDatabaseFileName(path);
    FDatabase.SetSilentMode(true);
    FDatabase.CreateDatabase();
    FDatabase.Open();
    TVZTable table;
    table.SetDatabaseName("BENCH");
    table.SetTableName("w");
    using enum TVZAdvancedFieldType;
    table.AdvFieldDefs() = {{.Name = "id", .DataType = aftInteger},
                            {.Name = "k", .DataType = aftInteger},
                            {.Name = "v", .DataType = aftString, .Size = 20}};
    table.AdvIndexDefs() = {{.Name = "ix_k", .Columns = {{.FFieldName = "k"}}}};
    table.CreateTable();
    FQuery.SetDatabaseName("BENCH");
  }
  ~TEngineSide() {
    FQuery.Close();
    FQuery.UnPrepare();
    FDatabase.Close();
    Sessions().GetSessionByName("Default").DropConnections();
    std::filesystem::remove(FPath);
  }

  void InsertPrepared(int rows) {
    FDatabase.StartTransaction();
    FQuery.SetSQL({"insert into w values (:id, :k, :v)"});
    FQuery.Prepare();
    for (int id = 0; id < rows; ++id) {
      FQuery.ParamByName("id").SetAsInteger(id);
      FQuery.ParamByName("k").SetAsInteger(KeyOf(id, rows));
      FQuery.ParamByName("v").SetAsString(TextOf(id));
      FQuery.ExecSQL();
    }
    FDatabase.Commit(true);
  }
  void InsertLiteral(int rows) {
    FDatabase.StartTransaction();
    FQuery.SetParamCheck(false);
    for (int id = 0; id < rows; ++id) {
      FQuery.SetSQL({"insert into w values (" + std::to_string(id) + ", " +
                     std::to_string(KeyOf(id, rows)) + ", '" + TextOf(id) + "')"});
      FQuery.ExecSQL();
    }
    FDatabase.Commit(true);
  }
  int64_t Exec(const std::string& statement) {
    FQuery.SetParamCheck(false);
    FQuery.SetSQL({statement});
    FQuery.ExecSQL();
    return FQuery.GetRowsAffected();
  }

 private:
  std::string FPath;
  TVZDatabase FDatabase;
  TVZQuery FQuery;
};

class TSqliteSide {
 public:
  explicit TSqliteSide(const std::string& path) : FPath(path), FDatabase(Fresh(path)) {
    FDatabase.Exec("CREATE TABLE w (id INTEGER, k INTEGER, v TEXT)");
    FDatabase.Exec("CREATE INDEX ix_k ON w (k)");
  }
  ~TSqliteSide() { std::filesystem::remove(FPath); }

  void InsertPrepared(int rows) {
    FDatabase.Exec("BEGIN");
    sqlite3_stmt* insert = FDatabase.Prepare("INSERT INTO w VALUES (?, ?, ?)");
    for (int id = 0; id < rows; ++id) {
      const std::string text = TextOf(id);
      sqlite3_bind_int(insert, 1, id);
      sqlite3_bind_int(insert, 2, KeyOf(id, rows));
      sqlite3_bind_text(insert, 3, text.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(insert) != SQLITE_DONE) FDatabase.Fail("insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    FDatabase.Exec("COMMIT");
  }
  void InsertLiteral(int rows) {
    FDatabase.Exec("BEGIN");
    for (int id = 0; id < rows; ++id) {
      const std::string statement = "INSERT INTO w VALUES (" + std::to_string(id) + ", " +
                                    std::to_string(KeyOf(id, rows)) + ", '" + TextOf(id) + "')";
      FDatabase.Exec(statement.c_str());
    }
    FDatabase.Exec("COMMIT");
  }
  void Exec(const std::string& statement) { FDatabase.Exec(statement.c_str()); }

 private:
  static const std::string& Fresh(const std::string& path) {
    std::filesystem::remove(path);
    return path;
  }
  std::string FPath;
  TSQLiteDatabase FDatabase;
};

void Report(const char* what, double engine, double sqlite) {
  std::printf("%-18s engine %8.3f s   sqlite3 %8.3f s   ratio %6.2fx\n", what, engine, sqlite,
              engine / sqlite);
  std::fflush(stdout);
}

}  // namespace
}  // namespace vz::bench

int main() {
  using namespace vz::bench;
  const int rows = RowCount();
  std::printf("%d rows\n", rows);
  const std::string enginePath = TempPath("ql_sql_write_bench.db");
  const std::string sqlitePath = TempPath("ql_sql_write_bench.sqlite");
  try {
    {
      TEngineSide engine(enginePath);
      TSqliteSide sqlite(sqlitePath);
      Report("insert, prepared", Seconds([&] { engine.InsertPrepared(rows); }),
             Seconds([&] { sqlite.InsertPrepared(rows); }));
      const std::string tenth = std::to_string(rows / 10);
      const std::string lastTenth = std::to_string(rows - rows / 10);
      int64_t updated = 0;
      const double engineUpdate =
          Seconds([&] { updated = engine.Exec("update w set v = 'changed' where k < " + tenth); });
      Report("update 10%", engineUpdate,
             Seconds([&] { sqlite.Exec("update w set v = 'changed' where k < " + tenth); }));
      int64_t deleted = 0;
      const double engineDelete =
          Seconds([&] { deleted = engine.Exec("delete from w where k >= " + lastTenth); });
      Report("delete 10%", engineDelete,
             Seconds([&] { sqlite.Exec("delete from w where k >= " + lastTenth); }));
      std::printf("(engine: %lld rows updated, %lld deleted)\n", static_cast<long long>(updated),
                  static_cast<long long>(deleted));
    }
    {
      TEngineSide engine(enginePath);
      TSqliteSide sqlite(sqlitePath);
      Report("insert, literal", Seconds([&] { engine.InsertLiteral(rows); }),
             Seconds([&] { sqlite.InsertLiteral(rows); }));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "sql_write_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
