// Storing and reading back memo values through the BLOB manager (write stream, record
// buffer, shared or own pages, commit; read stream), side by side with SQLite storing the same
// values in a BLOB column. Values of 200 bytes share pages; values of 20000 bytes take pages
// of their own (or SQLite overflow pages). The engine reads each value through a new read
// stream, and also as its table data reads a whole value: straight off a shared page, else
// through one stream reopened for every value. The engine side keeps its record buffers in memory,
// so SQLite also pays for its table B-tree: the figures bound the BLOB layer's cost from above
// only when the engine is the slower. Neither side syncs to disk (SQLite synchronous=OFF,
// journal in memory); the operating system's cache is warm.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "storage/disk_page_manager.h"
#include "support/bench_files.h"
#include "tables/blobs/blob_reference.h"
#include "tables/blobs/disk_blob_manager.h"
#include "tables/blobs/disk_blob_page_index.h"

namespace vz {
namespace {

using bench::TempPath;

constexpr int kValueCount = 1000;
constexpr int32_t kSession = 0;

std::vector<uint8_t> Memo(size_t size, int seed) {
  std::vector<uint8_t> value(size);
  for (size_t i = 0; i < size; ++i)
    value[i] = static_cast<uint8_t>("call the dentist at noon "[(i + seed) % 25]);
  return value;
}

// One memo column at offset 1 of an 11-byte memory record.
class TEngineTable {
 public:
  explicit TEngineTable(const std::string& path) : FPath(path) {
    std::filesystem::remove(path);
    FPages.CreateAndOpenDatabase(path, {}, 4096, 8);
    FPages.SetFlushOnCommit(false);  // as SQLite with synchronous=OFF
    TVZBlobRecordLayout layout;
    layout.FieldCount = 1;
    layout.Columns.push_back({0, 1, TVZBaseFieldType::bftClob});
    FManager = std::make_unique<TVZDiskBlobManager>(FPages, layout,
                                                    std::make_unique<TVZDiskBlobPageIndex>(FPages));
    FManager->CreateBlobPageIndex(kSession);
    FPages.ApplyChanges(kSession);
    std::vector<uint8_t> empty(11);
    empty[0] = 1;  // NULL, no stored value
    FRecords.assign(kValueCount, empty);
  }
  ~TEngineTable() {
    FManager.reset();
    FPages.CloseDatabase();
    std::filesystem::remove(FPath);
  }

  void StoreAll(size_t size) {
    for (int i = 0; i < kValueCount; ++i) {
      std::vector<uint8_t>& record = FRecords[static_cast<size_t>(i)];
      auto stream = FManager->CreateBlobStream(kSession, record, 0, TVZBLOBOpenMode::bomWrite);
      stream->Write(Memo(size, i));
      FManager->CopyBlobFromStreamToRecordBuffer(record, 0, *stream);
      FManager->WriteBlob(kSession, record, 0);
    }
    FPages.ApplyChanges(kSession);
  }
  int64_t ReadAll() {
    int64_t bytes = 0;
    std::vector<uint8_t> value;
    for (std::vector<uint8_t>& record : FRecords) {
      auto stream = FManager->CreateBlobStream(kSession, record, 0, TVZBLOBOpenMode::bomRead);
      value.resize(static_cast<size_t>(stream->GetSize()));
      bytes += stream->Read(value);
      stream.reset();
      FManager->ClearBlobInRecordBuffer(record, 0, false);
    }
    return bytes;
  }
  int64_t ReadAllValues() {
    int64_t bytes = 0;
    std::string value;
    std::vector<uint8_t> buffer;
    std::unique_ptr<TVZDiskBlobStream> stream;
    for (std::vector<uint8_t>& record : FRecords) {
      if (FManager->ReadSharedValue(kSession, record, 0, value)) {
        bytes += static_cast<int64_t>(value.size());
        continue;
      }
      if (stream == nullptr ||
          !FManager->ReopenBlobStreamForRead(kSession, record, 0, *stream, false)) {
        stream = FManager->CreateBlobStream(kSession, record, 0, TVZBLOBOpenMode::bomRead);
      }
      buffer.resize(static_cast<size_t>(stream->GetSize()));
      bytes += stream->Read(buffer);
      FManager->ClearBlobInRecordBuffer(record, 0, false);
    }
    return bytes;
  }

 private:
  std::string FPath;
  TVZDiskPageManager FPages;
  std::unique_ptr<TVZDiskBlobManager> FManager;
  std::vector<std::vector<uint8_t>> FRecords;
};

class TSQLiteTable {
 public:
  explicit TSQLiteTable(const std::string& path) : FPath(path) {
    std::filesystem::remove(path);
    sqlite3_open(path.c_str(), &FDatabase);
    Exec("PRAGMA page_size=4096; PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;");
    Exec("CREATE TABLE verk(id INTEGER PRIMARY KEY, texti BLOB)");
  }
  ~TSQLiteTable() {
    sqlite3_close(FDatabase);
    std::filesystem::remove(FPath);
  }

  void StoreAll(size_t size) {
    Exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(FDatabase, "INSERT INTO verk(id, texti) VALUES(?, ?)", -1, &insert, nullptr);
    for (int i = 0; i < kValueCount; ++i) {
      const std::vector<uint8_t> value = Memo(size, i);
      sqlite3_bind_int(insert, 1, i + 1);
      sqlite3_bind_blob(insert, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }
  int64_t ReadAll() {
    int64_t bytes = 0;
    std::vector<uint8_t> value;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(FDatabase, "SELECT texti FROM verk ORDER BY id", -1, &select, nullptr);
    while (sqlite3_step(select) == SQLITE_ROW) {
      const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(select, 0));
      value.assign(blob, blob + sqlite3_column_bytes(select, 0));
      bytes += static_cast<int64_t>(value.size());
    }
    sqlite3_finalize(select);
    return bytes;
  }
  void Clear() { Exec("DELETE FROM verk"); }

 private:
  void Exec(const char* sql) { sqlite3_exec(FDatabase, sql, nullptr, nullptr, nullptr); }

  std::string FPath;
  sqlite3* FDatabase = nullptr;
};

void BM_EngineStore(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto table = std::make_unique<TEngineTable>(TempPath("blobs_bench_engine.db"));
    state.ResumeTiming();
    table->StoreAll(size);
    state.PauseTiming();
    table.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kValueCount * static_cast<int64_t>(size));
}

void BM_SQLiteStore(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto table = std::make_unique<TSQLiteTable>(TempPath("blobs_bench_sqlite.db"));
    state.ResumeTiming();
    table->StoreAll(size);
    state.PauseTiming();
    table.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kValueCount * static_cast<int64_t>(size));
}

void BM_EngineRead(benchmark::State& state) {
  TEngineTable table(TempPath("blobs_bench_engine_read.db"));
  table.StoreAll(static_cast<size_t>(state.range(0)));
  int64_t bytes = 0;
  for (auto _ : state) bytes += table.ReadAll();
  state.SetBytesProcessed(bytes);
}

void BM_EngineReadValue(benchmark::State& state) {
  TEngineTable table(TempPath("blobs_bench_engine_read.db"));
  table.StoreAll(static_cast<size_t>(state.range(0)));
  int64_t bytes = 0;
  for (auto _ : state) bytes += table.ReadAllValues();
  state.SetBytesProcessed(bytes);
}

void BM_SQLiteRead(benchmark::State& state) {
  TSQLiteTable table(TempPath("blobs_bench_sqlite_read.db"));
  table.StoreAll(static_cast<size_t>(state.range(0)));
  int64_t bytes = 0;
  for (auto _ : state) bytes += table.ReadAll();
  state.SetBytesProcessed(bytes);
}

BENCHMARK(BM_EngineStore)->Arg(200)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteStore)->Arg(200)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineRead)->Arg(200)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineReadValue)->Arg(200)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteRead)->Arg(200)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vz

BENCHMARK_MAIN();
