// Statements of about a megabyte from text to result, through the SQL shell's engine
// executor on a one-row table: a string literal, a CHAR too large to hold, a chain of ANDs, a LIKE
// pattern, nested parentheses (refused at the nesting limit, which must come quickly), and a select
// list of 10,000 items. Each should take well under a second: every step is linear in the text.
//
// "peak_rss_mb" is the process's maximum resident set so far, so that a literal costing far
// more than its length shows.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "sample_database.h"
#include "sql_executor.h"
#include "storage/exception.h"

namespace vz::bench {
namespace {

constexpr size_t kStatementBytes = 1'000'000;

const std::string& DatabasePath() {
  static const std::string path = [] {
    const char* folder = std::getenv("TMPDIR");
    const std::string file =
        std::string(folder != nullptr && *folder ? folder : "/tmp") + "/ql-bench-sql-text.db";
    std::filesystem::remove(file);
    CreateSampleDatabase(file, {.Rows = 1});
    return file;
  }();
  return path;
}

std::string Repeat(const std::string& piece, size_t count, const std::string& separator) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += (i > 0 ? separator : "") + piece;
  return text;
}

double PeakRssMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Runs the statement and reads every row; an engine error counts as the statement's end.
void RunStatement(benchmark::State& state, const std::string& statement) {
  TVzdbShellDatabase database(DatabasePath(), {});
  TVzdbEngineExecutor executor(database);
  for (auto _ : state) {
    try {
      std::unique_ptr<TVzdbResult> result = executor.Execute(statement);
      std::vector<TVzdbValue> row;
      while (result && result->NextRow(row)) benchmark::DoNotOptimize(row.data());
    } catch (const EVZException& error) {
      benchmark::DoNotOptimize(error.what());
    }
  }
  state.counters["statement_kb"] = static_cast<double>(statement.size()) / 1000.0;
  state.counters["peak_rss_mb"] = PeakRssMegabytes();
}

void BM_StringLiteral(benchmark::State& state) {
  RunStatement(state, "select '" + std::string(kStatementBytes, 'x') + "' from verk");
}

void BM_CastToHugeChar(benchmark::State& state) {
  // A result column larger than a record may be ends with an engine error, not an allocation.
  RunStatement(state, "select cast('x' as char(100000000)) from verk");
}

void BM_AndChain(benchmark::State& state) {
  RunStatement(state,
               "select id from verk where " + Repeat("id = 1", kStatementBytes / 11, " and "));
}

void BM_LikePattern(benchmark::State& state) {
  RunStatement(state, "select id from verk where Texti like '" +
                          Repeat("%a", kStatementBytes / 2, "") + "'");
}

void BM_LiteralLikePattern(benchmark::State& state) {
  // Text and pattern of half a megabyte each, a near miss at every place.
  RunStatement(state, "select id from verk where '" + std::string(kStatementBytes / 2, 'a') +
                          "' like '%" + std::string(kStatementBytes / 4, 'a') + "b%'");
}

void BM_NestedParentheses(benchmark::State& state) {
  RunStatement(state, "select " + std::string(kStatementBytes / 2, '(') + "1" +
                          std::string(kStatementBytes / 2, ')') + " from verk");
}

void BM_SelectList(benchmark::State& state) {
  RunStatement(state, "select " + Repeat("id", 10000, ", ") + " from verk");
}

void BM_SelectListExpressions(benchmark::State& state) {
  std::string list;
  for (int i = 0; i < 10000; ++i) list += (i > 0 ? ", id + " : "id + ") + std::to_string(i);
  RunStatement(state, "select " + list + " from verk");
}

BENCHMARK(BM_StringLiteral)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CastToHugeChar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AndChain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LikePattern)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiteralLikePattern)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedParentheses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectListExpressions)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vz::bench

BENCHMARK_MAIN();
