// The reminders-shaped table (int id, date-time, memo of 30 to 200 characters) through table
// cursors, side by side with SQLite: inserting the rows in one transaction, and reading every
// row with its memo text. Both sides use their default durability (the engine's commit and
// SQLite's rollback journal with synchronous FULL flush to disk once per transaction).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "storage/system_files/disk_database_data.h"
#include "support/bench_files.h"
#include "support/reminder_columns.h"
#include "tables/data/table_data_cursor.h"
#include "tables/meta/table_definition.h"
#include "tables/records/disk_table.h"

namespace vz {
namespace {

using bench::TempPath;

// This row count drives both sides' inserts and each SetItemsProcessed call.
constexpr int kRows = 5000;

// The memo length runs from 30 to 200 characters: row 0 gives 30, and row 5 gives 30 + 185 % 171 =
// 44. The words are repeated until they are long enough, then cut to size.
std::string Memo(int row) {
  static const std::string kWords = "call the dentist at noon and buy milk on the way home ";
  std::string text;
  const size_t size = 30 + static_cast<size_t>(row * 37 % 171);
  while (text.size() < size) text += kWords;
  text.resize(size);
  return text;
}

// The session reports that it is always connected, and every table check is answered true. All of
// its transaction calls do nothing, so InsertAll sets FInTransaction by hand and commits through
// the database data.
class TBenchSession : public TVZBaseSession {
 public:
  bool GetConnected() const override { return true; }
  void SetConnected(bool) override {}
  void CreateDatabase() override {}
  void GetTablesList(std::vector<std::string>&) override {}
  bool TableExists(const std::string&) override { return true; }
  void StartTransaction() override {}
  void Commit(bool) override {}
  void Rollback() override {}
  void FlushBuffers() override {}
};

class TEngine {
 public:
  // FData is constructed from the path before the body runs. The creator sits in its own scope, so
  // it is destroyed after making the file and before FData connects the session.
  explicit TEngine(const std::string& path) : FPath(path), FData(path) {
    std::filesystem::remove(path);
    {
      TVZDiskDatabaseData creator(path);
      creator.CreateDatabase();
    }
    FData.ConnectSession(FSession.FConnection);
    // The connection's session id is copied so that CreateTable and Commit can be given it.
    FSession.FSessionID = FSession.FConnection.SessionID;
    TVZTableDefinition definition;
    bench::DefineReminderColumns(definition);
    TVZDiskTable::CreateTable(FData, FSession.FSessionID, "verk", definition);
    // The session and database data are attached before the table is named and opened.
    FCursor.SetSession(&FSession);
    FCursor.SetDatabaseData(&FData);
    FCursor.SetTableName("verk");
    FCursor.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  }
  // Teardown reverses construction: close the cursor, disconnect the session, then delete the
  // file.
  ~TEngine() {
    FCursor.CloseTable();
    FData.DisconnectSession(FSession.FConnection);
    std::filesystem::remove(FPath);
  }

  void InsertAll() {
    // The stub session's StartTransaction does nothing, so the flag is set here directly and
    // cleared again after the commit.
    FSession.FInTransaction = true;
    TVZVariant id;
    TVZVariant date;
    for (int row = 0; row < kRows; ++row) {
      FCursor.InternalInitRecord(FCursor.GetCurrentRecordBuffer(), true);
      id.SetAsInteger(row);
      FCursor.SetFieldValue(id, 0, FCursor.GetCurrentRecordBuffer(), false);
      // Ten rows share each day. Row 25, for example, gets day 738002 and 25000 ms.
      date.SetAsVZDateTime({738000 + row / 10, row * 1000});
      FCursor.SetFieldValue(date, 1, FCursor.GetCurrentRecordBuffer(), false);
      const std::string memo = Memo(row);
      TVZStream* stream =
          FCursor.InternalCreateBlobStream(true, false, false, TVZBLOBOpenMode::bomWrite, 2);
      stream->Write({reinterpret_cast<const uint8_t*>(memo.data()), memo.size()});
      FCursor.InternalCloseBLOB(2);
      // A refused insert ends the process, since there is no recovery path here.
      if (!FCursor.InternalInsert()) std::abort();
    }
    FData.Commit(FSession.FSessionID, true);
    FSession.FInTransaction = false;
  }

  int64_t ReadAll(bool withMemo) {
    int64_t checksum = 0;
    std::string text;
    TVZVariant value;
    FCursor.InternalFirst();
    while (FCursor.GetRecordBuffer(TVZGetRecordMode::grmNext) == TVZGetRecordResult::grrOK) {
      FCursor.GetFieldValue(value, 0, false);
      checksum += value.GetAsInteger();
      FCursor.GetFieldValue(value, 1, false);
      checksum += value.GetAsVZDateTime().Date;
      // With withMemo false, the BLOB is never opened, so argument 0 measures the fixed-size
      // columns alone.
      if (!withMemo) continue;
      TVZStream* stream =
          FCursor.InternalCreateBlobStream(false, false, false, TVZBLOBOpenMode::bomRead, 2);
      // The string is sized to the stream's reported size, so a single Read takes in the whole
      // memo.
      text.resize(static_cast<size_t>(stream->GetSize()));
      stream->Read({reinterpret_cast<uint8_t*>(text.data()), text.size()});
      FCursor.InternalCloseBLOB(2);
      checksum += static_cast<int64_t>(text.size());
    }
    return checksum;
  }

 private:
  std::string FPath;
  TVZDiskDatabaseData FData;
  TBenchSession FSession;
  TVZTableDataCursor FCursor;
};

// This SQLite counterpart has the same columns as the engine side but no index.
class TSqlite {
 public:
  explicit TSqlite(const std::string& path) : FPath(path) {
    std::filesystem::remove(path);
    sqlite3_open(path.c_str(), &FDb);
    sqlite3_exec(FDb, "CREATE TABLE verk(id INTEGER, DagsTimi REAL, Texti TEXT)", nullptr, nullptr,
                 nullptr);
  }
  ~TSqlite() {
    sqlite3_close(FDb);
    std::filesystem::remove(FPath);
  }
  void InsertAll() {
    sqlite3_exec(FDb, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(FDb, "INSERT INTO verk VALUES(?, ?, ?)", -1, &insert, nullptr);
    for (int row = 0; row < kRows; ++row) {
      const std::string memo = Memo(row);
      sqlite3_bind_int(insert, 1, row);
      // Integer division gives ten rows per whole day; row 25 stores 45002 + 25000/86400000.
      sqlite3_bind_double(insert, 2, 45000.0 + row / 10 + row * 1000 / 86400000.0);
      // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because memo is destroyed at
      // the end of each pass.
      sqlite3_bind_text(insert, 3, memo.data(), static_cast<int>(memo.size()), SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr);
  }
  int64_t ReadAll(bool withMemo) {
    int64_t checksum = 0;
    sqlite3_stmt* select = nullptr;
    // Without the memo, the SELECT leaves out Texti, so SQLite never reads that column.
    sqlite3_prepare_v2(
        FDb, withMemo ? "SELECT id, DagsTimi, Texti FROM verk" : "SELECT id, DagsTimi FROM verk",
        -1, &select, nullptr);
    std::string text;
    while (sqlite3_step(select) == SQLITE_ROW) {
      checksum += sqlite3_column_int(select, 0);
      checksum += static_cast<int64_t>(sqlite3_column_double(select, 1));
      if (!withMemo) continue;
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(select, 2));
      // The text is copied into a reusable string, matching the copy the engine side makes.
      text.assign(bytes, static_cast<size_t>(sqlite3_column_bytes(select, 2)));
      checksum += static_cast<int64_t>(text.size());
    }
    sqlite3_finalize(select);
    return checksum;
  }

 private:
  std::string FPath;
  sqlite3* FDb = nullptr;
};

// Construction, which includes creating the file and table, and destruction, which includes
// closing and deleting the file, both run with timing paused, so only InsertAll is measured.
template <typename TSide>
void BM_Insert(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto side = std::make_unique<TSide>(TempPath("table_data_bench.db"));
    state.ResumeTiming();
    side->InsertAll();
    state.PauseTiming();
    side.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// Every row with its memo text (range(0) = 1), or only the id and the date-time.
template <typename TSide>
void BM_FullScan(benchmark::State& state) {
  // The side is built and filled once, outside the timed loop. Its destructor deletes the file
  // when the function returns.
  TSide side(TempPath("table_data_scan.db"));
  side.InsertAll();
  for (auto _ : state) benchmark::DoNotOptimize(side.ReadAll(state.range(0) != 0));
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The names make runs read as operation/side in the report.
BENCHMARK(BM_Insert<TEngine>)->Name("Insert/engine")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert<TSqlite>)->Name("Insert/sqlite")->Unit(benchmark::kMillisecond);
// Arg(1) reads the memos, and Arg(0) reads the id and date-time only.
BENCHMARK(BM_FullScan<TEngine>)
    ->Name("FullScan/engine")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullScan<TSqlite>)
    ->Name("FullScan/sqlite")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vz

BENCHMARK_MAIN();
