// One export run over generated rows, timed, with the peak resident memory of the process
// that ran it. Each run happens in a child process of its own, so its peak is its own.
//
//   CsvStreamed      the export's CSV: rows go to the file as they are read
//   CsvHeldInMemory  the same bytes gathered in memory and written in one piece at the end,
//                    the way the lines were once collected before saving
//   Xml              the export's XML: the document is built whole, then saved
//
// Counters: peak_rss_mib (the child's maximum resident set) and bytes_per_row of output.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "export/csv_export_writer.h"
#include "export/export_run.h"
#include "platform/atomic_file_output_stream.h"
#include "platform/code_page.h"

namespace {

using namespace vz;

class TGeneratedRows final : public TExportRowSource {
 public:
  explicit TGeneratedRows(int64_t count) : FCount(count) {}
  bool Next(TExportRow& row) override {
    if (FDone == FCount) return false;
    ++FDone;
    row.Id = static_cast<int32_t>(FDone);
    row.DagsTimi = TVZDateTime{735000 + static_cast<int32_t>(FDone / 1000),
                               static_cast<int32_t>(FDone % 86400) * 1000};
    if (!row.Texti) row.Texti.emplace();
    const std::string text = "Reminder " + std::to_string(FDone) +
                             (FDone % 10 == 0 ? ": pay \"rent\"; now" : ": call the bank");
    row.Texti->assign(text.begin(), text.end());
    return true;
  }

 private:
  int64_t FCount;
  int64_t FDone = 0;
};

std::string OutputPath() {
  const char* folder = std::getenv("TMPDIR");
  return std::string(folder != nullptr && *folder ? folder : "/tmp") + "/export_writer_" +
         std::to_string(getpid()) + ".xml";  // the name every format keeps
}

void ExportStreamed(int64_t rows, const std::string& path, const char* format) {
  TGeneratedRows source(rows);
  ExportRows(source, {{2013, 4, 1}, {2013, 4, 1}, path, format, ""}, "");
}

void ExportHeldInMemory(int64_t rows, const std::string& path) {
  TGeneratedRows source(rows);
  TMemoryOutputStream lines;
  TCsvExportWriter writer(lines, TDateTimeTextForm::User(), AnsiCodePage());
  writer.WriteHeader();
  for (TExportRow row; source.Next(row);) writer.WriteRow(row);
  writer.Flush();
  TAtomicFileOutputStream file(path);
  file.Write(lines.GetBytes());
  file.Commit();
}

// Runs `run` in a child process; returns the child's peak resident memory in KiB.
long RunInChild(const std::function<void()>& run) {
  const pid_t pid = fork();
  if (pid == 0) {
    run();
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::abort();
  return usage.ru_maxrss;
}

void Measure(benchmark::State& state, const std::function<void(int64_t, const std::string&)>& run) {
  const int64_t rows = state.range(0);
  const std::string path = OutputPath();
  long peakKib = 0;
  for (auto _ : state) peakKib = RunInChild([&] { run(rows, path); });
  FILE* file = std::fopen(path.c_str(), "rb");
  std::fseek(file, 0, SEEK_END);
  const long bytes = std::ftell(file);
  std::fclose(file);
  std::remove(path.c_str());
  state.counters["peak_rss_mib"] = static_cast<double>(peakKib) / 1024.0;
  state.counters["bytes_per_row"] = rows > 0 ? static_cast<double>(bytes) / rows : 0.0;
}

void BM_CsvStreamed(benchmark::State& state) {
  Measure(state, [](int64_t rows, const std::string& path) { ExportStreamed(rows, path, "CSV"); });
}
void BM_CsvHeldInMemory(benchmark::State& state) { Measure(state, ExportHeldInMemory); }
void BM_Xml(benchmark::State& state) {
  Measure(state, [](int64_t rows, const std::string& path) { ExportStreamed(rows, path, "XML"); });
}

BENCHMARK(BM_CsvStreamed)
    ->Arg(0)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_CsvHeldInMemory)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_Xml)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
