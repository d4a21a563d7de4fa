// `vzdb sql` beside the sqlite3 shell on the same 1,000,000 sample reminders (QL_BENCH_ROWS
// changes the count): every row, the rows from a date on, and the rows whose memo holds a
// word, written to /dev/null. Each iteration runs both programs once, so a busy machine slows both
// alike; the counters give each side's wall and CPU seconds, their ratios (vzdb / sqlite3) and each
// side's peak memory (maximum resident set), which must not grow with the row count.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sample_database.h"
#include "sample_reminders.h"
#include "support/bench_files.h"
#include "support/sqlite_database.h"
#include "values/date_time.h"

extern char** environ;

namespace vz::bench {
namespace {

constexpr int32_t kDays = 1000;
const int32_t kFirstDay = static_cast<int32_t>(DayNumberFromCivil({2020, 1, 1}));
constexpr uint64_t kSeed = 1;

int64_t RowCount() { return BenchRowCount(); }

// The date-time as both shells write it in the C locale.
std::string DateTimeText(const TVZDateTime& value) {
  const TCalendarDate date = CivilFromDayNumber(value.Date);
  const int32_t seconds = value.Time / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(date.Year),
                static_cast<int>(date.Month), static_cast<int>(date.Day), seconds / 3600,
                seconds / 60 % 60, seconds % 60);
  return text;
}

struct TFiles {
  std::string Engine;
  std::string SQLite;
};

const TFiles& Files() {
  static const TFiles files = [] {
    TFiles made{TempPath("ql-bench-shell.db"), TempPath("ql-bench-shell.sqlite")};
    std::filesystem::remove(made.Engine);
    std::filesystem::remove(made.SQLite);
    CreateSampleDatabase(made.Engine,
                         {.Rows = RowCount(), .FirstDay = kFirstDay, .Days = kDays, .Seed = kSeed});
    TSQLiteDatabase sqlite(made.SQLite);
    // The date-time as text, as the engine's shell writes it: both sides print the same.
    sqlite.Exec("CREATE TABLE verk(id INTEGER PRIMARY KEY, DagsTimi TEXT, Texti TEXT)");
    sqlite.Exec("BEGIN");
    sqlite3_stmt* insert = sqlite.Prepare("INSERT INTO verk VALUES(?, ?, ?)");
    TSampleReminders reminders(kFirstDay, kDays, kSeed);
    for (int64_t i = 0; i < RowCount(); ++i) {
      const TSampleReminder& row = reminders.Next();
      const std::string dateTime = DateTimeText(row.DagsTimi);
      sqlite3_bind_int(insert, 1, row.Id);
      sqlite3_bind_text(insert, 2, dateTime.data(), static_cast<int>(dateTime.size()),
                        SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, row.Texti.data(), static_cast<int>(row.Texti.size()),
                        SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) sqlite.Fail("insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite.Exec("COMMIT");
    return made;
  }();
  return files;
}

struct TRun {
  double WallSeconds = 0;
  double CpuSeconds = 0;
  double PeakMiB = 0;
};

// The option under which this program, started anew, runs the program after it with its
// output to /dev/null and prints its wall and CPU seconds and maximum resident set (KiB). A
// child started from the benchmark itself would be charged the benchmark's own memory,
// which it holds until it runs the program.
constexpr const char* kMeasureOption = "--measure";

int Measure(char** command) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const bool spawned = posix_spawnp(&child, command[0], &actions, nullptr, command, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  if (!spawned || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return 1;
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
  std::printf("%f %f %ld\n", wall, seconds(usage.ru_utime) + seconds(usage.ru_stime),
              usage.ru_maxrss);
  return 0;
}

bool RunProgram(const std::vector<std::string>& arguments, TRun& run) {
  std::string command =
      std::filesystem::read_symlink("/proc/self/exe").string() + " " + kMeasureOption;
  for (const std::string& argument : arguments) {
    std::string quoted = "'";
    for (const char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += " " + quoted + "'";
  }
  std::FILE* measure = popen(command.c_str(), "r");
  if (measure == nullptr) return false;
  long kib = -1;
  const bool read =
      std::fscanf(measure, "%lf %lf %ld", &run.WallSeconds, &run.CpuSeconds, &kib) == 3;
  run.PeakMiB = static_cast<double>(kib) / 1024.0;
  return pclose(measure) == 0 && read;
}

void ShellSelect(benchmark::State& state, const std::string& vzdbSql,
                 const std::string& sqliteSql) {
  const TFiles& files = Files();
  TRun engine, sqlite, engineTotal, sqliteTotal;
  for (auto _ : state) {
    if (!RunProgram({VZDB_PATH, "sql", files.Engine, vzdbSql}, engine) ||
        !RunProgram({"sqlite3", "-cmd", "PRAGMA case_sensitive_like = ON", files.SQLite, sqliteSql},
                    sqlite)) {
      state.SkipWithError("a shell failed");
      break;
    }
    state.SetIterationTime(engine.WallSeconds);
    engineTotal.WallSeconds += engine.WallSeconds;
    engineTotal.CpuSeconds += engine.CpuSeconds;
    engineTotal.PeakMiB = std::max(engineTotal.PeakMiB, engine.PeakMiB);
    sqliteTotal.WallSeconds += sqlite.WallSeconds;
    sqliteTotal.CpuSeconds += sqlite.CpuSeconds;
    sqliteTotal.PeakMiB = std::max(sqliteTotal.PeakMiB, sqlite.PeakMiB);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["vzdb_s"] = engineTotal.WallSeconds / n;
  state.counters["sqlite3_s"] = sqliteTotal.WallSeconds / n;
  state.counters["ratio"] = engineTotal.WallSeconds / sqliteTotal.WallSeconds;
  state.counters["vzdb_cpu_s"] = engineTotal.CpuSeconds / n;
  state.counters["sqlite3_cpu_s"] = sqliteTotal.CpuSeconds / n;
  state.counters["cpu_ratio"] = engineTotal.CpuSeconds / sqliteTotal.CpuSeconds;
  state.counters["vzdb_peak_MiB"] = engineTotal.PeakMiB;
  state.counters["sqlite3_peak_MiB"] = sqliteTotal.PeakMiB;
}

}  // namespace
}  // namespace vz::bench

int main(int argc, char** argv) {
  using namespace vz::bench;
  if (argc > 2 && std::string(argv[1]) == kMeasureOption) return Measure(argv + 2);
  setenv("LC_ALL", "C", 1);
  benchmark::Initialize(&argc, argv);
  struct TCase {
    const char* Name;
    const char* VzdbSql;
    const char* SQLiteSql;
  };
  // The date filter reads every row on both sides (no index on DagsTimi); the memo filter
  // also reads every memo.
  static const TCase cases[] = {
      {"all", "select * from verk", "select * from verk"},
      {"date_filter", "select * from verk where DagsTimi >= timestamp '2021-07-01 00:00:00'",
       "select * from verk where DagsTimi >= '2021-07-01 00:00:00'"},
      {"memo_filter", "select * from verk where Texti like '%rent%'",
       "select * from verk where Texti like '%rent%'"},
  };
  for (const TCase& c : cases) {
    benchmark::RegisterBenchmark((std::string("ShellSelect/") + c.Name).c_str(), ShellSelect,
                                 c.VzdbSql, c.SQLiteSql)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
