// SELECT statements on the engine (through the query component, as a program runs them) and
// on SQLite side by side, over the same tables in files of their own, in one run:
//   join2       two-table equi-join, one side through an index: every row of t1
//   join5       five-table join: t1 and t2 on id, three 1,000-row tables on the group
//   group       GROUP BY with five aggregates over 1,000 groups
//   union       UNION of two selects of every row
//   except      EXCEPT of the same two selects
//   correlated  a correlated scalar subquery in WHERE, read through an index
//   order       ORDER BY an unindexed column, every row
// t1 and t2 hold QL_BENCH_ROWS rows (default 100,000) of (id with an index, g the group
// 0..999, v a permutation of the ids, s a 20-character text); d1, d2, d3 hold 1,000 rows of
// (g with an index, w). Every case runs in a process of its own, so that its peak memory
// (VmHWM) is its own; each reads every result row and both sides must agree
// on the row count and a checksum. Prints each time, the engine's time as a multiple of
// SQLite's, and both peaks. "--prepare" only writes the two files and keeps them, so that a
// profiler can run one case alone: "--case NAME engine|sqlite".
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "access/components/components.h"
#include "access/query/query.h"
#include "support/bench_files.h"
#include "support/sqlite_database.h"

namespace vz::bench {
namespace {

constexpr int kGroups = 1000;

int RowCount() { return static_cast<int>(BenchRowCount(100000)); }

struct TCase {
  const char* Name;
  // Both dialects mean the same by it.
  std::string Sql;
  // The result's order is part of the answer.
  bool Ordered = false;
};

std::vector<TCase> Cases(int rows) {
  const std::string scale = std::to_string(rows / kGroups);
  return {
      {"join2", "select t1.id, t2.s from t1, t2 where t1.v = t2.id"},
      {"join5",
       "select t1.id, t2.v, d1.w, d2.w, d3.w from t1, t2, d1, d2, d3 where t1.id = t2.id and "
       "t1.g = d1.g and t2.g = d2.g and t1.g = d3.g"},
      {"group", "select g, count(*), sum(v), min(v), max(v), avg(v) from t1 group by g"},
      {"union", "select g, v from t1 union select g, v from t2"},
      {"except", "select g, v from t1 except select g, v from t2"},
      {"correlated",
       "select t1.id from t1 where t1.v < (select d1.w * " + scale + " from d1 where d1.g = t1.g)"},
      {"order", "select v, id, s from t1 order by v", true},
  };
}

// The rows of the tables, the same on both sides.
struct TRow {
  int Id;
  int G;
  int V;
  std::string S;
};

TRow BigRow(int table, int i, int rows) {
  const int64_t factor = table == 1 ? 7919 : 104729;
  const int g = table == 1 ? i % kGroups : static_cast<int>((int64_t{i} * 13) % kGroups);
  char text[32];
  std::snprintf(text, sizeof text, "text %015d", static_cast<int>((int64_t{i} * 31) % rows));
  return {i, g, static_cast<int>((int64_t{i} * factor) % rows), text};
}

int SmallW(int table, int g) { return (g * (31 + table * 6)) % kGroups; }

const char* kDatabaseName = "QBENCH";

class TEngineFile {
 public:
  explicit TEngineFile(const std::string& path) {
    FDatabase.SetDatabaseName(kDatabaseName);
    FDatabase.SetDatabaseFileName(path);
    FDatabase.SetSilentMode(true);
  }
  ~TEngineFile() {
    FDatabase.Close();
    Sessions().GetSessionByName("Default").DropConnections();
  }

  void Create(int rows) {
    FDatabase.CreateDatabase();
    FDatabase.Open();
    using enum TVZAdvancedFieldType;
    for (int table = 1; table <= 2; ++table) {
      const std::string name = "t" + std::to_string(table);
      Fill(name,
           {{.Name = "id", .DataType = aftInteger},
            {.Name = "g", .DataType = aftInteger},
            {.Name = "v", .DataType = aftInteger},
            {.Name = "s", .DataType = aftString, .Size = 20}},
           {{.Name = "ix_" + name + "_id", .Columns = {{.FFieldName = "id"}}}}, rows,
           [&](TVZTable& component, int i) {
             const TRow row = BigRow(table, i, rows);
             component.GetField(0).SetAsInteger(row.Id);
             component.GetField(1).SetAsInteger(row.G);
             component.GetField(2).SetAsInteger(row.V);
             component.GetField(3).SetAsString(row.S);
           });
    }
    for (int table = 1; table <= 3; ++table) {
      const std::string name = "d" + std::to_string(table);
      Fill(name, {{.Name = "g", .DataType = aftInteger}, {.Name = "w", .DataType = aftInteger}},
           {{.Name = "ix_" + name + "_g", .Columns = {{.FFieldName = "g"}}}}, kGroups,
           [&](TVZTable& component, int g) {
             component.GetField(0).SetAsInteger(g);
             component.GetField(1).SetAsInteger(SmallW(table, g));
           });
    }
  }

  void Open() { FDatabase.Open(); }

  // Rows and checksum of the result, every row read.
  std::pair<int64_t, int64_t> Run(const TCase& query) {
    TVZQuery statement;
    statement.SetDatabaseName(kDatabaseName);
    statement.SetParamCheck(false);
    statement.SetSQL({query.Sql});
    statement.Open();
    int64_t rows = 0;
    int64_t checksum = 0;
    for (; !statement.GetEof(); statement.Next()) {
      const int64_t value = statement.GetField(0).GetAsLargeInt();
      checksum += query.Ordered ? (value ^ rows) : value;
      ++rows;
    }
    statement.Close();
    return {rows, checksum};
  }

 private:
  template <typename TSetRow>
  void Fill(const std::string& name, std::vector<TVZAdvFieldDef> fields,
            std::vector<TVZAdvIndexDef> indexes, int rows, TSetRow setRow) {
    TVZTable table;
    table.SetDatabaseName(kDatabaseName);
    table.SetTableName(name);
    table.AdvFieldDefs() = std::move(fields);
    table.AdvIndexDefs() = std::move(indexes);
    table.CreateTable();
    table.Open();
    FDatabase.StartTransaction();
    for (int i = 0; i < rows; ++i) {
      table.Append();
      setRow(table, i);
      table.Post();
    }
    FDatabase.Commit(true);
    table.Close();
  }

  TVZDatabase FDatabase;
};

class TSqliteFile {
 public:
  explicit TSqliteFile(const std::string& path) : FDatabase(path) {}

  void Create(int rows) {
    FDatabase.Exec("BEGIN");
    for (int table = 1; table <= 2; ++table) {
      const std::string name = "t" + std::to_string(table);
      FDatabase.Exec(
          ("CREATE TABLE " + name + " (id INTEGER, g INTEGER, v INTEGER, s TEXT)").c_str());
      FDatabase.Exec(("CREATE INDEX ix_" + name + "_id ON " + name + " (id)").c_str());
      sqlite3_stmt* insert =
          FDatabase.Prepare(("INSERT INTO " + name + " VALUES (?, ?, ?, ?)").c_str());
      for (int i = 0; i < rows; ++i) {
        const TRow row = BigRow(table, i, rows);
        sqlite3_bind_int(insert, 1, row.Id);
        sqlite3_bind_int(insert, 2, row.G);
        sqlite3_bind_int(insert, 3, row.V);
        sqlite3_bind_text(insert, 4, row.S.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE) FDatabase.Fail("insert");
        sqlite3_reset(insert);
      }
      sqlite3_finalize(insert);
    }
    for (int table = 1; table <= 3; ++table) {
      const std::string name = "d" + std::to_string(table);
      FDatabase.Exec(("CREATE TABLE " + name + " (g INTEGER, w INTEGER)").c_str());
      FDatabase.Exec(("CREATE INDEX ix_" + name + "_g ON " + name + " (g)").c_str());
      for (int g = 0; g < kGroups; ++g) {
        FDatabase.Exec(("INSERT INTO " + name + " VALUES (" + std::to_string(g) + ", " +
                        std::to_string(SmallW(table, g)) + ")")
                           .c_str());
      }
    }
    FDatabase.Exec("COMMIT");
  }

  std::pair<int64_t, int64_t> Run(const TCase& query) {
    sqlite3_stmt* statement = FDatabase.Prepare(query.Sql.c_str());
    int64_t rows = 0;
    int64_t checksum = 0;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
      const int64_t value = sqlite3_column_int64(statement, 0);
      checksum += query.Ordered ? (value ^ rows) : value;
      ++rows;
    }
    sqlite3_finalize(statement);
    if (step != SQLITE_DONE) FDatabase.Fail(query.Sql);
    return {rows, checksum};
  }

 private:
  TSQLiteDatabase FDatabase;
};

std::string EnginePath() { return TempPath("ql_sql_query_bench.db"); }
std::string SqlitePath() { return TempPath("ql_sql_query_bench.sqlite"); }

double Seconds(const std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The peak resident set of this program since it started (VmHWM): unlike the maximum
// resident set of getrusage, it does not count the parent's memory before the exec.
long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// One case on one side, in this process: prints "seconds rows checksum peak-KiB".
int RunCase(const std::string& caseName, const std::string& side) {
  for (const TCase& query : Cases(RowCount())) {
    if (caseName != query.Name) continue;
    std::pair<int64_t, int64_t> answer;
    const auto start = std::chrono::steady_clock::now();
    if (side == "engine") {
      TEngineFile file(EnginePath());
      file.Open();
      answer = file.Run(query);
    } else {
      TSqliteFile file(SqlitePath());
      answer = file.Run(query);
    }
    const double seconds = Seconds(start);
    std::printf("%.6f %lld %lld %ld\n", seconds, static_cast<long long>(answer.first),
                static_cast<long long>(answer.second), PeakResidentKiB());
    return 0;
  }
  std::fprintf(stderr, "no case %s\n", caseName.c_str());
  return 2;
}

struct TMeasure {
  double Seconds = 0;
  int64_t Rows = 0;
  int64_t Checksum = 0;
  long PeakKiB = 0;
};

// Runs the case in a child process of this program and reads what it printed.
TMeasure Measure(const char* self, const std::string& caseName, const std::string& side) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    execl(self, self, "--case", caseName.c_str(), side.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeEnds[1]);
  std::string output;
  char buffer[256];
  ssize_t got = 0;
  while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) output.append(buffer, got);
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  TMeasure measure;
  long long rows = 0;
  long long checksum = 0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(output.c_str(), "%lf %lld %lld %ld", &measure.Seconds, &rows, &checksum,
                  &measure.PeakKiB) != 4) {
    throw std::runtime_error(caseName + " on " + side + " failed");
  }
  measure.Rows = rows;
  measure.Checksum = checksum;
  return measure;
}

std::map<std::string, TMeasure>& Measured() {
  static std::map<std::string, TMeasure> measured;
  return measured;
}

}  // namespace
}  // namespace vz::bench

int main(int argc, char** argv) {
  using namespace vz::bench;
  if (argc == 4 && std::string(argv[1]) == "--case") {
    try {
      return RunCase(argv[2], argv[3]);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "sql_query_bench: %s\n", error.what());
      return 1;
    }
  }
  const int rows = RowCount();
  const bool prepareOnly = argc == 2 && std::string(argv[1]) == "--prepare";
  std::printf("t1, t2: %d rows each; d1, d2, d3: %d rows each\n", rows, kGroups);
  try {
    std::filesystem::remove(EnginePath());
    std::filesystem::remove(SqlitePath());
    auto start = std::chrono::steady_clock::now();
    {
      TEngineFile engine(EnginePath());
      engine.Create(rows);
    }
    const double engineLoad = Seconds(start);
    start = std::chrono::steady_clock::now();
    TSqliteFile(SqlitePath()).Create(rows);
    std::printf("loading: engine %.3f s, sqlite3 %.3f s\n", engineLoad, Seconds(start));
    if (prepareOnly) return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "sql_query_bench: %s\n", error.what());
    return 1;
  }
  const char* self = argv[0];
  for (const TCase& query : Cases(rows)) {
    for (const char* side : {"engine", "sqlite3"}) {
      const std::string caseName = query.Name;
      const std::string sideName = side;
      benchmark::RegisterBenchmark(
          (caseName + "/" + sideName).c_str(),
          [self, caseName, sideName](benchmark::State& state) {
            TMeasure measure;
            for (auto _ : state) {
              try {
                measure = Measure(self, caseName, sideName == "sqlite3" ? "sqlite" : "engine");
              } catch (const std::exception& error) {
                state.SkipWithError(error.what());
                return;
              }
              state.SetIterationTime(measure.Seconds);
            }
            state.counters["rows"] = static_cast<double>(measure.Rows);
            state.counters["peak_MiB"] = static_cast<double>(measure.PeakKiB) / 1024.0;
            Measured()[caseName + "/" + sideName] = measure;
          })
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  int failures = 0;
  std::printf("\n%-11s %10s %10s %7s %11s %11s %9s\n", "case", "engine s", "sqlite3 s", "ratio",
              "engine MiB", "sqlite MiB", "rows");
  for (const TCase& query : Cases(rows)) {
    const auto engine = Measured().find(std::string(query.Name) + "/engine");
    const auto sqlite = Measured().find(std::string(query.Name) + "/sqlite3");
    if (engine == Measured().end() || sqlite == Measured().end()) continue;
    const TMeasure& e = engine->second;
    const TMeasure& s = sqlite->second;
    std::printf("%-11s %10.3f %10.3f %6.2fx %11.1f %11.1f %9lld\n", query.Name, e.Seconds,
                s.Seconds, e.Seconds / s.Seconds, e.PeakKiB / 1024.0, s.PeakKiB / 1024.0,
                static_cast<long long>(e.Rows));
    if (e.Rows != s.Rows || e.Checksum != s.Checksum) {
      std::printf("  results differ: engine %lld rows, checksum %lld; sqlite3 %lld rows, %lld\n",
                  static_cast<long long>(e.Rows), static_cast<long long>(e.Checksum),
                  static_cast<long long>(s.Rows), static_cast<long long>(s.Checksum));
      ++failures;
    }
  }
  std::filesystem::remove(EnginePath());
  std::filesystem::remove(SqlitePath());
  return failures == 0 ? 0 : 1;
}
