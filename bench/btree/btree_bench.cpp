// 1,000,000 inserts and then 1,000,000 point lookups of integer and date-time keys in a
// table index, side by side with SQLite doing the same through its own index.
//
// Both sides get the same keys in the same (random) order, with the same record numbers as
// references: the engine inserts (key, record identifier) entries into a B-tree of 4096-byte
// pages in one session's changes and writes them with one ApplyChanges; SQLite inserts
// (key, record number) rows into a WITHOUT ROWID table whose primary key is that pair (a
// pure index B-tree, 4096-byte pages) inside one transaction. SQLite runs with
// synchronous=OFF. Each case runs twice: with both page caches at 65536 pages, enough for the
// whole index, and with both at their defaults (the engine's at most 1000 pages, SQLite's
// 2000 KiB), where most pages a lookup needs come from the file (the operating system's
// cache). Lookups search each key once, in another random order, and read the reference of
// the first match (SQLite inside one read transaction, so that it does not lock and
// revalidate its cache for every lookup).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/coding.h"
#include "storage/disk_page_manager.h"
#include "support/bench_files.h"
#include "tables/btree/btree.h"
#include "tables/btree/key_ref.h"

namespace vz {
namespace {

using bench::TempPath;

constexpr int kKeyCount = 1000000;
constexpr int32_t kSession = 0;
constexpr int kRecordsPerPage = 100;
constexpr int kCachePages = 65536;  // 256 MiB on both sides: each holds its whole index

enum class TKeyKind { kInteger, kDateTime };
enum class TCache { kDefault, kWholeIndex };

struct TKeys {
  std::vector<int64_t> Values;   // in insertion order; date-times as day x 86400000 + ms
  std::vector<int> LookupOrder;  // positions into Values
};

const TKeys& Keys(TKeyKind kind) {
  static TKeys keys[2];
  TKeys& result = keys[static_cast<int>(kind)];
  if (result.Values.empty()) {
    std::mt19937_64 random(kind == TKeyKind::kInteger ? 1 : 2);
    result.Values.resize(kKeyCount);
    for (int64_t& value : result.Values) {
      if (kind == TKeyKind::kInteger) {
        value = static_cast<int32_t>(random());
      } else {
        value = static_cast<int64_t>(700000 + random() % 40000) * 86400000 +
                static_cast<int64_t>(random() % 86400000);
      }
    }
    result.LookupOrder.resize(kKeyCount);
    std::iota(result.LookupOrder.begin(), result.LookupOrder.end(), 0);
    std::shuffle(result.LookupOrder.begin(), result.LookupOrder.end(), random);
  }
  return result;
}

// The engine's side: one index over a one-column record (null bitmap, then the value).
class TEngineIndex {
 public:
  TEngineIndex(TKeyKind kind, TCache cache) : FKind(kind), FPath(TempPath("btree_bench.db")) {
    std::remove(FPath.c_str());
    FManager.CreateAndOpenDatabase(FPath, {}, 4096, 8);
    if (cache == TCache::kWholeIndex) FManager.SetCacheCapacity(kCachePages);
    if (kind == TKeyKind::kInteger) {
      FKeyRef.AddPart(0, TVZBaseFieldType::bftSignedInt32, 4, 1, 20, false, false);
    } else {
      FKeyRef.AddPart(0, TVZBaseFieldType::bftDateTime, 8, 1, 20, false, false);
    }
    FTree.CreateIndex(kSession);
    FManager.ApplyChanges(kSession);
  }
  ~TEngineIndex() {
    FManager.CloseDatabase();
    std::remove(FPath.c_str());
  }

  void MakeKey(int64_t value, uint8_t* key) {
    uint8_t record[9] = {};
    if (FKind == TKeyKind::kInteger) {
      EncodeFixed32(record + 1, static_cast<uint32_t>(value));
    } else {
      EncodeFixed32(record + 1, static_cast<uint32_t>(value / 86400000));
      EncodeFixed32(record + 5, static_cast<uint32_t>(value % 86400000));
    }
    FKeyRef.MakeShortKeyFromRecordBuffer(record, key);
  }

  void InsertAll(const TKeys& keys) {
    uint8_t key[16];
    uint8_t reference[6];
    for (int i = 0; i < kKeyCount; ++i) {
      MakeKey(keys.Values[static_cast<size_t>(i)], key);
      EncodeFixed32(reference, static_cast<uint32_t>(i / kRecordsPerPage + 1));
      EncodeFixed16(reference + 4, static_cast<uint16_t>(i % kRecordsPerPage));
      FTree.InsertEntry(kSession, key, reference);
    }
    FManager.ApplyChanges(kSession);
  }

  int64_t LookUpAll(const TKeys& keys) {
    uint8_t key[16];
    uint8_t reference[6];
    int64_t found = 0;
    TVZKeyPath path;
    for (const int position : keys.LookupOrder) {
      MakeKey(keys.Values[static_cast<size_t>(position)], key);
      if (FTree.FindByCondition(kSession, true, TVZSearchCondition::scEqual, key, path)) {
        FTree.ReadEntry(kSession, path, nullptr, reference);
        found += DecodeFixed16(reference + 4) >= 0 ? 1 : 0;
      }
    }
    return found;
  }

 private:
  TKeyKind FKind;
  std::string FPath;
  TVZDiskPageManager FManager;
  TVZRecordKeyRef FKeyRef;
  TVZBTree FTree{FManager, FKeyRef};
};

// SQLite's side.
class TSqliteIndex {
 public:
  explicit TSqliteIndex(TCache cache) : FPath(TempPath("btree_bench.sqlite")) {
    std::remove(FPath.c_str());
    if (sqlite3_open(FPath.c_str(), &FDatabase) != SQLITE_OK) throw std::runtime_error("open");
    Execute("PRAGMA page_size=4096");
    Execute("PRAGMA synchronous=OFF");
    if (cache == TCache::kWholeIndex)
      Execute(("PRAGMA cache_size=" + std::to_string(kCachePages)).c_str());
    Execute(
        "CREATE TABLE t(k INTEGER NOT NULL, r INTEGER NOT NULL, PRIMARY KEY(k, r)) "
        "WITHOUT ROWID");
  }
  ~TSqliteIndex() {
    sqlite3_close(FDatabase);
    std::remove(FPath.c_str());
    std::remove((FPath + "-journal").c_str());
  }

  void InsertAll(const TKeys& keys) {
    Execute("BEGIN");
    sqlite3_stmt* insert = Prepare("INSERT INTO t(k, r) VALUES(?, ?)");
    for (int i = 0; i < kKeyCount; ++i) {
      sqlite3_bind_int64(insert, 1, keys.Values[static_cast<size_t>(i)]);
      sqlite3_bind_int64(insert, 2, i);
      if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Execute("COMMIT");
  }

  int64_t LookUpAll(const TKeys& keys) {
    Execute("BEGIN");
    sqlite3_stmt* select = Prepare("SELECT r FROM t WHERE k = ? ORDER BY k, r LIMIT 1");
    int64_t found = 0;
    for (const int position : keys.LookupOrder) {
      sqlite3_bind_int64(select, 1, keys.Values[static_cast<size_t>(position)]);
      if (sqlite3_step(select) == SQLITE_ROW) found += sqlite3_column_int64(select, 0) >= 0 ? 1 : 0;
      sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    Execute("COMMIT");
    return found;
  }

 private:
  void Execute(const char* sql) {
    if (sqlite3_exec(FDatabase, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(FDatabase));
    }
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDatabase, sql, -1, &statement, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(FDatabase));
    }
    return statement;
  }

  std::string FPath;
  sqlite3* FDatabase = nullptr;
};

template <typename TIndex>
std::unique_ptr<TIndex> MakeIndex(TKeyKind kind, TCache cache) {
  if constexpr (std::is_same_v<TIndex, TEngineIndex>) {
    return std::make_unique<TEngineIndex>(kind, cache);
  } else {
    return std::make_unique<TSqliteIndex>(cache);
  }
}

template <typename TIndex>
void BM_Insert(benchmark::State& state) {
  const auto kind = static_cast<TKeyKind>(state.range(0));
  const auto cache = static_cast<TCache>(state.range(1));
  const TKeys& keys = Keys(kind);
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<TIndex> index = MakeIndex<TIndex>(kind, cache);
    state.ResumeTiming();
    index->InsertAll(keys);
    state.PauseTiming();
    index.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}

template <typename TIndex>
void BM_Lookup(benchmark::State& state) {
  const auto kind = static_cast<TKeyKind>(state.range(0));
  const auto cache = static_cast<TCache>(state.range(1));
  const TKeys& keys = Keys(kind);
  std::unique_ptr<TIndex> index = MakeIndex<TIndex>(kind, cache);
  index->InsertAll(keys);
  index->LookUpAll(keys);  // both sides start with as much of the index cached as they keep
  for (auto _ : state) {
    const int64_t found = index->LookUpAll(keys);
    if (found != kKeyCount) state.SkipWithError("a key was not found");
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}

// First argument 0: integer keys, 1: date-time keys; second 0: default caches, 1: 65536 pages.
void Cases(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"date", "cache64k"});
  for (const int cache : {1, 0}) {
    for (const int kind : {0, 1}) benchmark->Args({kind, cache});
  }
  benchmark->Iterations(3)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Insert<TEngineIndex>)->Apply(Cases);
BENCHMARK(BM_Insert<TSqliteIndex>)->Apply(Cases);
BENCHMARK(BM_Lookup<TEngineIndex>)->Apply(Cases);
BENCHMARK(BM_Lookup<TSqliteIndex>)->Apply(Cases);

}  // namespace
}  // namespace vz

BENCHMARK_MAIN();
