// Repairing a file of many tables into a new file: QL_BENCH_TABLES tables (default 50) share
// QL_BENCH_ROWS rows (default 200,000), each an integer, a date-time and a short memo. The
// file is built once per run; each iteration salvages it whole into another file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bench_files.h"
#include "support/reminder_columns.h"
#include "tables/blobs/disk_blob_manager.h"
#include "tables/maintenance/database_rewrite.h"
#include "tables/records/disk_table.h"

namespace vz {
namespace {

using bench::TempPath;

// Falls back to 50 when QL_BENCH_TABLES is unset or empty.
int64_t TableCount() {
  const char* text = std::getenv("QL_BENCH_TABLES");
  return text != nullptr && *text ? std::atoll(text) : 50;
}

int64_t RowCount() { return bench::BenchRowCount(200000); }

// The table is created in an inner scope, so the temporary definition is gone before the table is
// opened. Each row writes the id little-endian into field 0 and the memo as a blob in field 2,
// then adds the record. An AddRecord failure aborts the run.
void FillTable(TVZDiskDatabaseData& database, int32_t session, const std::string& name,
               int64_t rows) {
  {
    TVZTableDefinition created;
    bench::DefineReminderColumns(created);
    TVZDiskTable::CreateTable(database, session, name, created);
  }
  TVZDiskTable table(database, session, name);
  TVZTableDefinition& definition = table.GetDefinition();
  TVZDiskBlobManager blobs(*database.GetPageManager(), definition.GetFieldDefs(),
                           table.GetTableID());
  blobs.OpenBlobPageIndex(definition.FBlobPageIndexRoot);
  const TVZFieldDefs& fields = definition.GetFieldDefs();
  std::vector<uint8_t> record(definition.GetFieldManager().GetMemoryRecordBufferSize());
  for (int64_t row = 0; row < rows; ++row) {
    std::fill(record.begin(), record.end(), uint8_t{0});
    const auto id = static_cast<int32_t>(row);
    for (int b = 0; b < 4; ++b)
      record[fields.GetFieldDef(0).FMemoryOffset + b] = static_cast<uint8_t>(id >> (8 * b));
    const std::string memo = "reminder " + std::to_string(row) + " of table " + name;
    TVZPartialTemporaryBLOBDescriptor descriptor;
    descriptor.UncompressedSize = static_cast<int64_t>(memo.size());
    blobs.SetDirectBlobInfoFromRecordBuffer(
        record, {reinterpret_cast<const uint8_t*>(memo.data()), memo.size()}, descriptor, 2);
    blobs.WriteBlob(session, record, 2);
    TVZPageItemID recordID;
    if (!table.GetRecordManager().AddRecord(session, record, recordID)) std::abort();
    // Saves and commits after rows 4095, 8191 and so on, in batches of 4096. Only the final commit
    // passes true.
    if (row % 4096 == 4095) {
      table.SaveMostUpdated(session);
      database.Commit(session, false);
    }
  }
  table.SaveMostUpdated(session);
  table.SaveMetadata(session);
  database.Commit(session, true);
}

void BuildFile(const std::string& path) {
  std::filesystem::remove(path);
  {
    // The creating instance is destroyed before the file is reopened for filling.
    TVZDiskDatabaseData creator(path);
    creator.CreateDatabase();
  }
  TVZDiskDatabaseData database(path);
  TVZSessionConnection session;
  database.ConnectSession(session);
  const int64_t tables = TableCount();
  for (int64_t t = 0; t < tables; ++t) {
    // Splits the rows evenly, and the first remainder tables get one extra. For example, 200,000
    // rows over 7 tables gives 28,571 each, plus one more for tables 0 to 2.
    const int64_t rows = RowCount() / tables + (t < RowCount() % tables ? 1 : 0);
    FillTable(database, session.SessionID, "table" + std::to_string(t), rows);
  }
  database.DisconnectSession(session);
}

void BM_RepairIntoAnotherFile(benchmark::State& state) {
  const std::string path = TempPath("repair_bench.db");
  const std::string repaired = TempPath("repair_bench_repaired.db");
  // The source file is built once, outside the timed loop. Every iteration salvages it into the
  // same destination file.
  BuildFile(path);
  for (auto _ : state) {
    TVZRewriteOptions options;
    options.Salvage = true;
    options.DestinationFileName = repaired;
    const std::vector<std::string> log = RewriteDatabase(path, {}, options);
    // Any log line counts as a failure, and only the first one is reported.
    if (!log.empty()) state.SkipWithError(log.front().c_str());
  }
  // The source file's size divided by 4096.
  state.counters["pages"] = static_cast<double>(std::filesystem::file_size(path) / 4096);
  std::filesystem::remove(path);
  std::filesystem::remove(repaired);
}
BENCHMARK(BM_RepairIntoAnotherFile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vz

BENCHMARK_MAIN();
