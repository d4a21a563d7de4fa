// The reminders table, 1,000,000 rows of (id, date-time, memo of 30 to 200 characters) with a
// unique index on id, on the engine (through its session and cursor) and on SQLite side by
// side: inserting every row in one transaction, reading every row once in storage order
// (memo text included, read whole or through a stream), and 10,000 lookups by id through the index.
// Both sides use their default durability (a synced commit). QL_BENCH_ROWS changes the row count.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "access/local/local_cursor.h"
#include "reminder_rows.h"
#include "sqlite_reminders.h"
#include "support/bench_files.h"

namespace vz::bench {
namespace {

// Each call to Lookup makes this many probes on either side. The lookup benchmarks therefore count
// items in probes, while the others count items in rows.
constexpr int kLookupCount = 10000;
// These are field numbers for GetFieldValue, SetFieldValue and the BLOB calls. They must follow
// the column order in Create (id, DagsTimi, Texti), so rfId is 0, rfWhen is 1 and rfText is 2.
enum TReminderField : int32_t { rfId, rfWhen, rfText };

// The file builders, the insert benchmarks and every SetItemsProcessed call all read the row count
// here, so the filled files and the reported item counts agree.
int RowCount() { return static_cast<int>(BenchRowCount()); }

class TEngineReminders {
 public:
  // FSession is given FDatabases, which must already be built. This holds only because FDatabases
  // is declared before FSession, so the two member declarations must not swap.
  explicit TEngineReminders(const std::string& path) : FSession(FDatabases) {
    // The session's database name and file are set here, before Create or Open connect through the
    // session.
    FSession.FDatabaseName = "QL";
    FSession.FDatabaseFileName = path;
  }

  // The column order in this array fixes the field numbers that TReminderField names. The table is
  // created through a cursor that exists only inside this method, so Insert, Scan and Lookup must
  // call Open for a cursor of their own.
  void Create() {
    FSession.CreateDatabase();
    FSession.SetConnected(true);
    TVZFieldDefs fields;
    const std::pair<const char*, TVZAdvancedFieldType> columns[] = {
        {"id", TVZAdvancedFieldType::aftInteger},
        {"DagsTimi", TVZAdvancedFieldType::aftDateTime},
        {"Texti", TVZAdvancedFieldType::aftMemo}};
    for (const auto& [name, type] : columns) {
      auto& field = static_cast<TVZFieldDef&>(fields.AddCreated());
      field.FName = name;
      field.SetFieldDefDataType(type, 0);
    }
    // Offsets are recalculated once, after the loop, so that they cover all three columns before
    // CreateTable reads the definitions.
    fields.RecalcFieldOffsets();
    TVZIndexDefs indexes;
    auto& index = static_cast<TVZIndexDef&>(indexes.AddCreated());
    index.FName = "verk_id";
    index.AssignByNames({"id"}, {"ASC"}, {"CASE"});
    // This one ascending index on id is the index that Lookup selects by name as verk_id.
    index.FUnique = true;
    TVZConstraintDefs constraints;
    TVZLocalCursor cursor(FSession);
    cursor.SetTableName("verk");
    cursor.CreateTable(fields, indexes, constraints);
  }
  // Each call replaces FCursor with a new, freshly opened cursor, and the old one is destroyed.
  // Scan and Lookup call Open inside the benchmark loop, so opening the table is part of every
  // timed run.
  void Open() {
    FSession.SetConnected(true);
    FCursor = std::make_unique<TVZLocalCursor>(FSession);
    FCursor->SetTableName("verk");
    FCursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    FCursor->InternalInitFieldDefs();
  }

  void Insert(int rowCount) {
    Open();
    FSession.StartTransaction();
    TReminderRows rows;
    TVZVariant id, when;
    // The current record buffer is fetched once and used again for every row. InternalInitRecord
    // resets it at the top of each pass.
    uint8_t* record = FCursor->GetCurrentRecordBuffer();
    for (int i = 0; i < rowCount; ++i) {
      const TReminderRow& row = rows.Next();
      FCursor->InternalInitRecord(record, true);
      id.SetAsInteger(row.Id);
      FCursor->SetFieldValue(id, rfId, record, false);
      // Each value keeps the day number and the milliseconds apart. For row id 1: 7 minutes gives
      // day 738000 and 420000 ms. The SQLite side stores the same value as 738000 +
      // 420000/86400000, about 738000.00486.
      when.SetAsVZDateTime({row.DayNumber, row.Milliseconds});
      FCursor->SetFieldValue(when, rfWhen, record, false);
      // The memo is written in full and its BLOB closed before InternalInsert, so the text goes in
      // with the record it belongs to.
      TVZStream* text =
          FCursor->InternalCreateBlobStream(true, false, false, TVZBLOBOpenMode::bomWrite, rfText);
      text->Write({reinterpret_cast<const uint8_t*>(row.Text.data()), row.Text.size()});
      FCursor->InternalCloseBLOB(rfText);
      if (!FCursor->InternalInsert()) throw std::runtime_error("insert refused");
    }
    // One commit covers all rows of the run.
    FSession.Commit(true);
  }

  // The memo text is read whole, as the dataset's fields read it, or through a BLOB stream.
  int64_t Scan(bool textThroughStream) {
    Open();
    // An empty index name makes InternalFirst and grmNext follow storage order rather than
    // verk_id.
    FCursor->SetIndexName("");
    FCursor->InternalFirst();
    int64_t sum = 0;
    TVZVariant value;
    // The 256 bytes exceed the longest memo, which is 200 characters.
    uint8_t text[256];
    std::string wholeText;
    while (FCursor->GetRecordBuffer(TVZGetRecordMode::grmNext) == TVZGetRecordResult::grrOK) {
      FCursor->GetFieldValue(value, rfId, false);
      sum += value.GetAsInteger();
      FCursor->GetFieldValue(value, rfWhen, false);
      // Only the day part of the date-time goes into the checksum. The SQLite side likewise
      // truncates the fractional day to its whole day.
      sum += value.GetAsVZDateTime().Date;
      if (textThroughStream) {
        sum += ReadText(text);
      } else {
        // The whole memo is copied into wholeText, which is reused from row to row. Memos have at
        // least 30 characters, so wholeText[0] always exists.
        if (!FCursor->ReadBlobBytes(rfText, wholeText)) throw std::runtime_error("memo unread");
        // The checksum adds the memo length and its first byte, read as unsigned, just as
        // TSQLiteReminders::Scan does.
        sum += static_cast<int64_t>(wholeText.size()) + static_cast<uint8_t>(wholeText[0]);
      }
    }
    return sum;
  }

  // The key buffer is filled with one id per probe. FindKey then seeks it exactly, and the current
  // record is fetched so its memo can be read. With 1,000,000 rows, probe 1 asks for id
  // (1·7919·127) % 1000000 + 1 = 5714, and probe 0 asks for id 1.
  int64_t Lookup(int lookupCount, int rowCount) {
    Open();
    FCursor->SetIndexName("verk_id");
    TVZVariant id;
    uint8_t text[256];
    int64_t sum = 0;
    for (int i = 0; i < lookupCount; ++i) {
      // Each probe starts from a freshly initialised key buffer, so no value from the previous
      // probe is left behind.
      FCursor->InternalInitKeyBuffer(FCursor->GetKeyBuffer());
      id.SetAsInteger(LookupId(i, rowCount));
      FCursor->SetFieldValue(id, rfId, FCursor->GetKeyBuffer(), false);
      // Only the first key field, id, takes part in the search, matching the one column of
      // verk_id.
      FCursor->SetKeyFieldCount(1);
      if (!FCursor->FindKey(TVZSearchCondition::scEqual) ||
          FCursor->GetRecordBuffer(TVZGetRecordMode::grmCurrent) != TVZGetRecordResult::grrOK) {
        // A missed id or an unreadable record throws, so the run stops rather than timing empty
        // probes.
        throw std::runtime_error("lookup missed");
      }
      sum += ReadText(text);
    }
    return sum;
  }

 private:
  // The memo is read through a read-mode BLOB stream into the caller's buffer. The buffer is sized
  // above the 200-character maximum memo. The method returns the byte count plus the first byte.
  int64_t ReadText(uint8_t (&buffer)[256]) {
    TVZStream* stream =
        FCursor->InternalCreateBlobStream(false, false, true, TVZBLOBOpenMode::bomRead, rfText);
    const int64_t read = stream->Read(buffer);
    FCursor->InternalCloseBLOB(rfText);
    return read + buffer[0];
  }

  TVZDatabaseDataList FDatabases;
  TVZLocalSession FSession;
  // FCursor stays null until Open runs. It is declared last, so it is destroyed before the session
  // it was built on.
  std::unique_ptr<TVZLocalCursor> FCursor;
};

// A filled file of each side, made once and shared by the scan and lookup benchmarks.
const std::string& FilledFile(bool engine) {
  // Both statics are initialised on the first call, whichever side is asked for. The first scan or
  // lookup benchmark therefore builds both files, before its timed loop starts.
  static const std::string engineFile = [] {
    const std::string path = TempPath("ql-bench-verk.db");
    // Any file left over from an earlier run is removed, so Create starts from nothing.
    std::filesystem::remove(path);
    TEngineReminders reminders(path);
    reminders.Create();
    reminders.Insert(RowCount());
    return path;
  }();
  static const std::string sqliteFile = [] {
    const std::string path = TempPath("ql-bench-verk.sqlite");
    std::filesystem::remove(path);
    TSQLiteReminders reminders(path);
    reminders.Create();
    reminders.Insert(RowCount());
    return path;
  }();
  return engine ? engineFile : sqliteFile;
}

// Each iteration builds a fresh file with an empty table while timing is paused, so only Insert is
// measured.
void BM_Insert_Engine(benchmark::State& state) {
  const std::string path = TempPath("ql-bench-insert.db");
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(path);
    auto reminders = std::make_unique<TEngineReminders>(path);
    reminders->Create();
    state.ResumeTiming();
    reminders->Insert(RowCount());
    state.PauseTiming();
    // The session is released while timing is paused, so closing the file does not count as insert
    // time.
    reminders.reset();
    state.ResumeTiming();
  }
  std::filesystem::remove(path);
  state.SetItemsProcessed(state.iterations() * RowCount());
}

void BM_Insert_SQLite(benchmark::State& state) {
  const std::string path = TempPath("ql-bench-insert.sqlite");
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(path);
    auto reminders = std::make_unique<TSQLiteReminders>(path);
    reminders->Create();
    state.ResumeTiming();
    reminders->Insert(RowCount());
    state.PauseTiming();
    reminders.reset();
    state.ResumeTiming();
  }
  std::filesystem::remove(path);
  state.SetItemsProcessed(state.iterations() * RowCount());
}

void BM_Scan_Engine(benchmark::State& state) {
  // No Create call is made here: the file is already filled, and Scan opens it through Open.
  TEngineReminders reminders(FilledFile(true));
  for (auto _ : state) benchmark::DoNotOptimize(reminders.Scan(false));
  state.SetItemsProcessed(state.iterations() * RowCount());
}

void BM_ScanTextStreams_Engine(benchmark::State& state) {
  TEngineReminders reminders(FilledFile(true));
  for (auto _ : state) benchmark::DoNotOptimize(reminders.Scan(true));
  state.SetItemsProcessed(state.iterations() * RowCount());
}

void BM_Scan_SQLite(benchmark::State& state) {
  TSQLiteReminders reminders(FilledFile(false));
  for (auto _ : state) benchmark::DoNotOptimize(reminders.Scan());
  state.SetItemsProcessed(state.iterations() * RowCount());
}

void BM_Lookup_Engine(benchmark::State& state) {
  TEngineReminders reminders(FilledFile(true));
  for (auto _ : state) benchmark::DoNotOptimize(reminders.Lookup(kLookupCount, RowCount()));
  state.SetItemsProcessed(state.iterations() * kLookupCount);
}

void BM_Lookup_SQLite(benchmark::State& state) {
  TSQLiteReminders reminders(FilledFile(false));
  for (auto _ : state) benchmark::DoNotOptimize(reminders.Lookup(kLookupCount, RowCount()));
  state.SetItemsProcessed(state.iterations() * kLookupCount);
}

// Iterations(1) is used because each run inserts the full table into a new file.
BENCHMARK(BM_Insert_Engine)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Insert_SQLite)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Scan_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanTextStreams_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lookup_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lookup_SQLite)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vz::bench

// This supplies main(), which runs every benchmark registered above.
BENCHMARK_MAIN();
