// 1,000,000 result rows inserted into a temporary table and read back in order, side by
// side with SQLite doing the same with a TEMP table.
//
// A row is 64 bytes: a null bitmap, an integer, a date-time and a 51-character text, as a
// query over the reminders would materialize them. The engine appends memory records to a
// temporary record manager, either with a budget that holds them all ("InMemory") or with
// a 1 MiB budget so that nearly every row goes to the temporary file ("Spilled"), and scans
// them with next-record requests. SQLite inserts the same values into a TEMP table inside
// one transaction and scans it with a prepared SELECT; temp_store=MEMORY keeps its table in
// memory, temp_store=FILE with a 1 MiB cache sends it to a temporary file like the engine's
// spilled case. Both sides sum a column while scanning so that nothing is optimised away.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "sql/temporary/memory_record_manager.h"
#include "sql/temporary/temporary_record_manager.h"
#include "storage/coding.h"

namespace vz {
namespace {

constexpr int kRowCount = 1000000;
constexpr int32_t kRecordSize = 64;
constexpr int32_t kSession = 0;
constexpr int64_t kSpillBudget = 1 << 20;

std::string RowText(int row) {
  std::string text = "reminder number " + std::to_string(row) + " about something";
  text.resize(50, '.');
  return text;
}

void FillRecord(int row, uint8_t* record) {
  std::memset(record, 0, kRecordSize);
  EncodeFixed32(record + 1, static_cast<uint32_t>(row));
  EncodeFixed64(record + 5, static_cast<uint64_t>(700000 + row % 3000) << 32 | (row % 86400000));
  const std::string text = RowText(row);
  std::memcpy(record + 13, text.data(), text.size());
}

template <typename TManager>
int64_t InsertAndScan(TManager& manager) {
  std::vector<uint8_t> record(kRecordSize);
  TVZPageItemID id;
  for (int row = 0; row < kRowCount; ++row) {
    FillRecord(row, record.data());
    manager.AddRecord(kSession, record, id);
  }
  TVZNavigationInfo info;
  info.RecordBuffer = record.data();
  info.FirstPosition = true;
  info.GetRecordMode = TVZGetRecordMode::grmNext;
  int64_t sum = 0;
  int64_t rows = 0;
  for (manager.GetRecordBuffer(kSession, info); info.GetRecordResult == TVZGetRecordResult::grrOK;
       manager.GetRecordBuffer(kSession, info)) {
    sum += DecodeFixed32(record.data() + 1);
    rows++;
  }
  if (rows != kRowCount) throw std::runtime_error("rows lost");
  return sum;
}

void BM_TemporaryTable(benchmark::State& state) {
  const bool spilled = state.range(0) != 0;
  for (auto _ : state) {
    TVZTemporaryRecordManager manager(kRecordSize, false,
                                      spilled ? kSpillBudget : int64_t{kRowCount} * kRecordSize);
    benchmark::DoNotOptimize(InsertAndScan(manager));
  }
  state.SetLabel(spilled ? "Spilled" : "InMemory");
  state.SetItemsProcessed(state.iterations() * kRowCount);
}
BENCHMARK(BM_TemporaryTable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MemoryTable(benchmark::State& state) {
  for (auto _ : state) {
    TVZMemoryRecordManager manager(kRecordSize);
    benchmark::DoNotOptimize(InsertAndScan(manager));
  }
  state.SetItemsProcessed(state.iterations() * kRowCount);
}
BENCHMARK(BM_MemoryTable)->Unit(benchmark::kMillisecond);

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error != nullptr ? error : "sqlite error";
    sqlite3_free(error);
    throw std::runtime_error(message);
  }
}

void BM_SQLiteTempTable(benchmark::State& state) {
  const bool spilled = state.range(0) != 0;
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    Exec(db, spilled ? "PRAGMA temp_store=FILE; PRAGMA cache_size=-1024;"
                     : "PRAGMA temp_store=MEMORY;");
    Exec(db, "CREATE TEMP TABLE r(id INTEGER, dt INTEGER, t TEXT); BEGIN;");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO r VALUES(?, ?, ?)", -1, &insert, nullptr);
    for (int row = 0; row < kRowCount; ++row) {
      const std::string text = RowText(row);
      sqlite3_bind_int(insert, 1, row);
      sqlite3_bind_int64(insert, 2,
                         static_cast<int64_t>(700000 + row % 3000) << 32 | (row % 86400000));
      sqlite3_bind_text(insert, 3, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("insert failed");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(db, "COMMIT;");
    sqlite3_stmt* scan = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, dt, t FROM r", -1, &scan, nullptr);
    int64_t sum = 0;
    int64_t rows = 0;
    while (sqlite3_step(scan) == SQLITE_ROW) {
      sum += sqlite3_column_int(scan, 0);
      benchmark::DoNotOptimize(sqlite3_column_text(scan, 2));
      rows++;
    }
    sqlite3_finalize(scan);
    sqlite3_close(db);
    if (rows != kRowCount) throw std::runtime_error("rows lost");
    benchmark::DoNotOptimize(sum);
  }
  state.SetLabel(spilled ? "Spilled" : "InMemory");
  state.SetItemsProcessed(state.iterations() * kRowCount);
}
BENCHMARK(BM_SQLiteTempTable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vz

BENCHMARK_MAIN();
