// The export of one date range to CSV, on the engine (the export run itself, in process)
// and on SQLite side by side: 1,000,000 sample reminders (memos of 30 to 200 characters)
// over 1,000 days, exporting 1 day, 10% and 100% of the days, from files without and with
// an index on DagsTimi. Each file comes twice: rows stored in random date order, and rows
// stored in date order a few days either way, as a reminders file grows over time. The
// engine's index cases also count the pages read from the file per row exported: whole pages
// read into the cache and pages of which only a record was read.
// QL_BENCH_ROWS changes the row count.
//
// Also the peak memory (maximum resident set) of a QLExportData process exporting every
// row to CSV, for a tenth of the rows and for all of them: it should not grow with them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "export/command_line.h"
#include "export/export_query.h"
#include "export/export_run.h"
#include "export/query_row_source.h"
#include "platform/code_page.h"
#include "sample_database.h"
#include "sqlite_export.h"
#include "storage/page_manager.h"
#include "support/bench_files.h"

namespace vz::bench {
namespace {

constexpr int32_t kDays = 1000;
const int32_t kFirstDay = static_cast<int32_t>(DayNumberFromCivil({2020, 1, 1}));
constexpr uint64_t kSeed = 1;

int64_t RowCount() { return BenchRowCount(); }

// The share of the days a case exports: its first day and day count.
struct TRange {
  const char* Name;
  int32_t FirstDay;
  int32_t Days;
};
const TRange kRanges[] = {
    {"1day", kFirstDay + kDays / 2, 1},
    {"10pct", kFirstDay + kDays * 45 / 100, kDays / 10},
    {"100pct", kFirstDay, kDays},
};

TExportDate ExportDateOf(int32_t dayNumber) {
  const TCalendarDate date = CivilFromDayNumber(dayNumber);
  return {static_cast<uint16_t>(date.Year), static_cast<uint16_t>(date.Month),
          static_cast<uint16_t>(date.Day)};
}

// How the rows of a file are stored: in random date order, or in date order.
enum class TOrder { Random, Dated };

const char* OrderName(TOrder order) { return order == TOrder::Random ? "random" : "dated"; }

// The engine's Quillet.db with `rows` sample rows, in a folder of its own; made once a run.
std::string EngineFolder(int64_t rows, TOrder order, bool index) {
  const std::string folder =
      TempPath("ql-bench-export-" + std::to_string(rows) +
               (order == TOrder::Dated ? "-dated" : "") + (index ? "-index" : ""));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  CreateSampleDatabase(folder + "/Quillet.db", {.Rows = rows,
                                                .FirstDay = kFirstDay,
                                                .Days = kDays,
                                                .Seed = kSeed,
                                                .DagsTimiIndex = index,
                                                .DateOrdered = order == TOrder::Dated});
  return folder;
}

const std::string& EngineFile(TOrder order, bool index) {
  static const std::string files[2][2] = {
      {EngineFolder(RowCount(), TOrder::Random, false) + "/Quillet.db",
       EngineFolder(RowCount(), TOrder::Random, true) + "/Quillet.db"},
      {EngineFolder(RowCount(), TOrder::Dated, false) + "/Quillet.db",
       EngineFolder(RowCount(), TOrder::Dated, true) + "/Quillet.db"}};
  return files[static_cast<int>(order)][index];
}

std::string SQLiteFileMade(TOrder order, bool index) {
  const std::string path = TempPath(std::string("ql-bench-export-") + OrderName(order) +
                                    (index ? "-index" : "") + ".sqlite");
  std::filesystem::remove(path);
  TSQLiteExport(path).Create(RowCount(), kFirstDay, kDays, kSeed, index,
                             order == TOrder::Dated ? RowCount() : 0);
  return path;
}

const std::string& SQLiteFile(TOrder order, bool index) {
  static const std::string files[2][2] = {
      {SQLiteFileMade(TOrder::Random, false), SQLiteFileMade(TOrder::Random, true)},
      {SQLiteFileMade(TOrder::Dated, false), SQLiteFileMade(TOrder::Dated, true)}};
  return files[static_cast<int>(order)][index];
}

// Counts the rows a source hands out.
class TCountingSource : public TExportRowSource {
 public:
  explicit TCountingSource(TExportRowSource& source) : LSource(source) {}
  bool Next(TExportRow& row) override {
    if (!LSource.Next(row)) return false;
    ++FRows;
    return true;
  }
  int64_t GetRows() const { return FRows; }

 private:
  TExportRowSource& LSource;
  int64_t FRows = 0;
};

void ExportWithEngine(benchmark::State& state, const TRange& range, TOrder order, bool index) {
  const std::string& database = EngineFile(order, index);
  TExportRequest request;
  request.DateFrom = ExportDateOf(range.FirstDay);
  request.DateTo = ExportDateOf(range.FirstDay + range.Days - 1);
  request.DestFile = TempPath("ql-bench-export-engine.csv");
  request.Format = "CSV";
  uint64_t pagesRead = 0;
  uint64_t partPagesRead = 0;
  int64_t rows = 0;
  for (auto _ : state) {
    const uint64_t pagesBefore = TVZPageManager::GetPagesReadCount();
    const uint64_t partPagesBefore = TVZPageManager::GetPartPagesReadCount();
    TExportQuery query(database);
    query.Open(request);
    TQueryRowSource source(query.GetQuery());
    TCountingSource counting(source);
    ExportRows(counting, request, database);
    query.Close();
    pagesRead += TVZPageManager::GetPagesReadCount() - pagesBefore;
    partPagesRead += TVZPageManager::GetPartPagesReadCount() - partPagesBefore;
    rows += counting.GetRows();
  }
  const auto perRow = [&](uint64_t pages) {
    return rows > 0 ? static_cast<double>(pages) / static_cast<double>(rows) : 0.0;
  };
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(request.DestFile)) / 1e6;
  // Pages read whole into the cache, and those of which a record alone was read past it.
  state.counters["pages_per_row"] = perRow(pagesRead + partPagesRead);
  state.counters["whole_pages_per_row"] = perRow(pagesRead);
}

void ExportWithSQLite(benchmark::State& state, const TRange& range, TOrder order, bool index) {
  const std::string output = TempPath("ql-bench-export-sqlite.csv");
  const int64_t from = UnixSeconds({range.FirstDay, 0});
  const int64_t to = UnixSeconds({range.FirstDay + range.Days, 0}) - 1;
  // Opened for every export, as the engine's side and the export program are.
  for (auto _ : state) TSQLiteExport(SQLiteFile(order, index)).Export(from, to, output);
  // Same rows and forms on both sides: the files differ only in their code page.
  const std::string engineOutput = TempPath("ql-bench-export-engine.csv");
  std::string bytes(std::filesystem::file_size(output), '\0');
  std::FILE* file = std::fopen(output.c_str(), "rb");
  const size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  bytes.resize(read);
  const size_t ansiSize = EncodeCodePage(Utf8ToUtf16(bytes), 1252).size();
  if (!std::filesystem::exists(engineOutput) ||
      ansiSize != std::filesystem::file_size(engineOutput)) {
    state.SkipWithError("the engine's CSV file differs from SQLite's");
  }
  state.counters["MB"] = static_cast<double>(read) / 1e6;
}

// The option under which this program, started anew, runs QLExportData with the arguments
// after it and prints the child's maximum resident set in KiB. A child forked from the
// benchmark itself would be charged the benchmark's own memory, which it inherits until exec.
constexpr const char* kMeasureOption = "--measure-peak-memory";

int MeasurePeakMemory(char** command) {
  const pid_t child = fork();
  if (child == 0) {
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    execv(command[0], command);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return 1;
  }
  std::printf("%ld\n", usage.ru_maxrss);
  return 0;
}

// Runs QLExportData on every row of a `rows`-row file and reports its maximum resident set.
void PeakMemory(benchmark::State& state) {
  const int64_t rows = state.range(0);
  const std::string folder =
      rows == RowCount()
          ? std::filesystem::path(EngineFile(TOrder::Random, false)).parent_path().string()
          : EngineFolder(rows, TOrder::Random, false);
  const std::string command = std::filesystem::read_symlink("/proc/self/exe").string() + " " +
                              kMeasureOption + " " + QLEXPORTDATA_PATH + " 19000101 29991231 " +
                              TempPath("ql-bench-export-peak.csv") + " CSV " + folder;
  for (auto _ : state) {
    std::FILE* measure = popen(command.c_str(), "r");
    long kib = 0;
    if (measure == nullptr || std::fscanf(measure, "%ld", &kib) != 1) kib = -1;
    if (measure == nullptr || pclose(measure) != 0 || kib < 0) {
      state.SkipWithError("QLExportData failed");
      break;
    }
    state.counters["peak_rss_MiB"] = static_cast<double>(kib) / 1024.0;
  }
  state.counters["rows"] = static_cast<double>(rows);
}

}  // namespace
}  // namespace vz::bench

int main(int argc, char** argv) {
  using namespace vz::bench;
  if (argc > 2 && std::string(argv[1]) == kMeasureOption) return MeasurePeakMemory(argv + 2);
  // Both sides write dates as yyyy-MM-dd HH:mm:ss and the engine's memos in code page 1252.
  setenv("LC_ALL", "C", 1);
  setenv("XDG_CONFIG_HOME", TempPath("ql-bench-export-config").c_str(), 1);
  benchmark::Initialize(&argc, argv);
  // Every file is made before the first case runs, so that no case's time includes one.
  for (const TOrder order : {TOrder::Random, TOrder::Dated}) {
    for (const bool index : {false, true}) {
      EngineFile(order, index);
      SQLiteFile(order, index);
    }
  }
  for (const bool index : {false, true}) {
    for (const TRange& range : kRanges) {
      for (const TOrder order : {TOrder::Random, TOrder::Dated}) {
        const std::string name =
            std::string(range.Name) + "/" + OrderName(order) + (index ? "/index" : "/noindex");
        benchmark::RegisterBenchmark(("ExportCsv/" + name + "/engine").c_str(), ExportWithEngine,
                                     range, order, index)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("ExportCsv/" + name + "/sqlite3").c_str(), ExportWithSQLite,
                                     range, order, index)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
    }
  }
  benchmark::RegisterBenchmark("PeakMemoryCsv", PeakMemory)
      ->Arg(RowCount() / 10)
      ->Arg(RowCount())
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
