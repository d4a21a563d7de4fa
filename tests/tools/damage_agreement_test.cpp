// Damaged copies of sample reminder databases, made at random but reproducibly from a seed:
// bits flipped, extreme values written, the file cut short, pages swapped or zeroed, over
// every kind of page. Whatever the damage, the readers must agree: the export and `vzdb dump`
// give the same values for every record both read, a record the dump cannot read the export
// does not give either, `vzdb check` finds something wherever a reader fails (unless only a
// name changed, which no check can know), and nobody changes the file. Seeds of variants that
// disagree are printed.
//
// Repairing each variant must keep every row the dump read and leave a file that checks clean.
//
// QL_DAMAGE_SEED=N runs the one variant of seed N; QL_DAMAGE_VARIANTS=N runs N variants;
// QL_DAMAGE_PAGE_TYPE=T damages pages of type T only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "access/components/components.h"
#include "database_check.h"
#include "dump_text.h"
#include "export/export_query.h"
#include "export/query_row_source.h"
#include "sample_database.h"
#include "storage/database_fixture.h"
#include "storage/page_header.h"
#include "storage/system_files/system_directory.h"
#include "storage/system_files/table_list_file.h"
#include "support/temp_folder.h"
#include "table_dump.h"
#include "tables/maintenance/database_rewrite.h"
#include "tables/records/disk_table.h"
#include "values/date_time.h"

namespace vz {
namespace {

constexpr int kDefaultVariants = 300;
// Each repaired variant is read three times over: fewer of them by default.
constexpr int kDefaultRepairVariants = 120;

// A reader's rows in the dump's text form (id, DagsTimi, Texti), in the order read, and
// its failure, if it failed.
struct TReading {
  std::vector<std::array<std::string, 3>> Rows;
  std::optional<std::string> Error;
};

std::string DateTimeText(const std::optional<TVZDateTime>& value) {
  if (!value) return "\\N";
  const TCalendarDate date = CivilFromDayNumber(value->Date);
  const int64_t ms = value->Time < 0 ? -int64_t{value->Time} : value->Time;
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d %s%02lld:%02lld:%02lld.%03lld",
                static_cast<long long>(date.Year), date.Month, date.Day, value->Time < 0 ? "-" : "",
                static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  return buffer;
}

// A date-time text of the dump's form as milliseconds from day 0, and whether its time lies
// within a day; nullopt for "\N".
std::optional<std::pair<int64_t, bool>> Instant(const std::string& text) {
  long long year = 0, hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
  int month = 0, day = 0;
  const size_t blank = text.find(' ');
  if (blank == std::string::npos ||
      std::sscanf(text.c_str(), "%lld-%d-%d", &year, &month, &day) != 3) {
    return std::nullopt;
  }
  const bool negative = text[blank + 1] == '-';
  std::sscanf(text.c_str() + blank + (negative ? 2 : 1), "%lld:%lld:%lld.%lld", &hours, &minutes,
              &seconds, &milliseconds);
  const int64_t time =
      (((hours * 60 + minutes) * 60 + seconds) * 1000 + milliseconds) * (negative ? -1 : 1);
  const int64_t date = DayNumberFromCivil({year, month, day});
  return std::pair{date * kMillisecondsPerDay + time, std::abs(time) < kMillisecondsPerDay};
}

// Whether the export's row is the dump's. Date-times are compared as instants: the engine's
// host value keeps the sign of a time before 1899-12-30, the dump shows it as stored. A stored
// time beyond a day, which the host value cuts to its part within a day (as the file format
// defines the conversion), is not compared.
bool SameRow(const std::array<std::string, 3>& exported, const std::array<std::string, 3>& dumped) {
  if (exported[0] != dumped[0] || exported[2] != dumped[2]) return false;
  const auto fromDump = Instant(dumped[1]);
  const auto fromExport = Instant(exported[1]);
  if (!fromDump || !fromExport) return exported[1] == dumped[1];
  return !fromDump->second || fromDump->first == fromExport->first;
}

TReading ReadByExport(const std::string& path) {
  TReading reading;
  try {
    TExportQuery query(path);
    query.Open({{1, 1, 1}, {9999, 12, 31}, "unused.csv", "CSV", ""});
    TQueryRowSource source(query.GetQuery());
    TExportRow row;
    while (source.Next(row)) {
      const std::optional<std::u16string> text = row.TextiText();
      reading.Rows.push_back({row.Id ? std::to_string(*row.Id) : "\\N", DateTimeText(row.DagsTimi),
                              text ? EscapeDumpText(*text) : "\\N"});
    }
    query.Close();
  } catch (const std::exception& error) {
    reading.Error = error.what();
  }
  return reading;
}

TReading ReadByDump(const std::string& path, const std::string& table = "verk") {
  TReading reading;
  std::ostringstream out;
  try {
    WriteTableDump(path, {}, table, std::nullopt, out);
  } catch (const std::exception& error) {
    reading.Error = error.what();
  }
  std::istringstream lines(out.str());
  std::string line;
  std::getline(lines, line);  // the column names
  while (std::getline(lines, line)) {
    std::array<std::string, 3> row;
    std::istringstream fields(line);
    for (std::string& field : row) std::getline(fields, field, '\t');
    reading.Rows.push_back(row);
  }
  return reading;
}

// The id of the record at `index` (from 0) in storage order, when its record can be read: the
// record the dump failed on, when it gave `index` rows.
std::optional<std::string> IdInStorageOrder(const std::string& path, size_t index) {
  try {
    TVZDiskPageManager pageManager;
    test::OpenForTest(pageManager, path, {}, true);
    TVZSystemDirectory directory(pageManager);
    directory.LoadDirectory();
    TVZTableListFile tables(pageManager);
    tables.OpenFile(directory.GetFileFirstPageNo(TVZDBFileType::dbftTablesList));
    tables.Load();
    TVZDiskTable table(pageManager, 0, tables.OpenTable("verk"));
    std::vector<uint8_t> record(table.GetFieldManager().GetMemoryRecordBufferSize());
    TVZNavigationInfo info;
    info.GetRecordMode = TVZGetRecordMode::grmNext;
    info.FirstPosition = true;
    info.RecordBuffer = record.data();
    for (size_t i = 0; i <= index; ++i) {
      table.GetRecordManager().GetRecordBuffer(0, info);
      if (info.GetRecordResult != TVZGetRecordResult::grrOK) return std::nullopt;
    }
    const TVZFieldDef& id = table.GetFieldManager().GetFieldDefs().GetFieldDef(0);
    return IsFieldNull(record, 0) ? "\\N" : DumpFieldValue(id, record);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Whether the check finds nothing; a file it cannot open is not clean.
bool CheckIsClean(const std::string& path) {
  std::ostringstream out;
  try {
    return CheckDatabase(path, {}, out) == 0;
  } catch (const std::exception&) {
    return false;
  }
}

// A sample database as bytes, with what each page holds.
struct TBase {
  std::string Name;
  std::string Bytes;
  int64_t FirstPage = 0;
  int32_t PageSize = 0;
  std::vector<uint16_t> PageTypes;

  int32_t Pages() const { return static_cast<int32_t>(PageTypes.size()); }
  int64_t PageOffset(int32_t pageNo) const { return FirstPage + int64_t{pageNo} * PageSize; }
};

TBase LoadBase(const std::string& name, const std::string& path) {
  TBase base;
  base.Name = name;
  base.Bytes = test::ReadWholeFile(path);
  TVZDiskPageManager manager;
  test::OpenForTest(manager, path, {}, true);
  base.FirstPage = manager.GetOffsetToFirstPage();
  base.PageSize = manager.GetPageSize();
  for (int64_t at = base.FirstPage; at + base.PageSize <= static_cast<int64_t>(base.Bytes.size());
       at += base.PageSize) {
    base.PageTypes.push_back(static_cast<uint16_t>(
        static_cast<uint8_t>(base.Bytes[at + TVZPageHeaderOffsets::kPageType]) |
        static_cast<uint8_t>(base.Bytes[at + TVZPageHeaderOffsets::kPageType + 1]) << 8));
  }
  return base;
}

// Adds rows whose memos are too long for a shared BLOB page, so that values on pages of their
// own are damaged too.
void AddLongMemos(const std::string& path) {
  TVZDatabase database;
  database.SetDatabaseName("LongMemos");
  database.SetDatabaseFileName(path);
  database.SetSilentMode(true);
  database.Open();
  TVZTable table;
  table.SetDatabaseName("LongMemos");
  table.SetTableName("verk");
  table.Open();
  for (int i = 0; i < 6; ++i) {
    table.Insert();
    table.FieldByName("id").SetAsInteger(100000 + i);
    table.FieldByName("DagsTimi").SetAsDateTime(VZDateTimeToDateTime({735000 + i, 3600000}));
    std::string memo;
    while (memo.size() < 3000u + 2500u * i)
      memo += "Long memo " + std::to_string(memo.size()) + "; ";
    table.FieldByName("Texti").SetAsString(memo);
    table.Post();
  }
  table.Close();
  database.Close();
}

struct TDamage {
  std::string What;
  std::string Bytes;
  bool NameOnly = false;  // only bytes of a table name in the table list changed
};

class TDamageMaker {
 public:
  TDamageMaker(const TBase& base, uint64_t seed) : LBase(base), FRandom(seed) {}

  TDamage Make() {
    TDamage damage{"", LBase.Bytes};
    // A kind of page first, so that the rare kinds are hit as often as record pages.
    std::map<uint16_t, std::vector<int32_t>> byType;
    const char* onlyType = std::getenv("QL_DAMAGE_PAGE_TYPE");
    for (int32_t pageNo = 0; pageNo < LBase.Pages(); ++pageNo) {
      if (onlyType == nullptr || std::atoi(onlyType) == LBase.PageTypes[pageNo])
        byType[LBase.PageTypes[pageNo]].push_back(pageNo);
    }
    const size_t kind = Below(byType.size() + (onlyType == nullptr ? 1 : 0));
    if (kind == byType.size()) {
      DamageRange(damage, 0, LBase.FirstPage, "file header");
      return damage;
    }
    auto type = byType.begin();
    std::advance(type, static_cast<ptrdiff_t>(kind));
    const std::vector<int32_t>& pages = type->second;
    const int32_t pageNo = pages[Below(pages.size())];
    const std::string where =
        "page " + std::to_string(pageNo) + " (type " + std::to_string(type->first) + ")";
    const int64_t at = LBase.PageOffset(pageNo);
    switch (Below(5)) {
      case 0: {
        const int32_t other = static_cast<int32_t>(Below(static_cast<size_t>(LBase.Pages())));
        std::swap_ranges(damage.Bytes.begin() + at, damage.Bytes.begin() + at + LBase.PageSize,
                         damage.Bytes.begin() + LBase.PageOffset(other));
        damage.What = where + " swapped with page " + std::to_string(other);
        return damage;
      }
      case 1: {
        // The whole page, or its data only (the header says what the page is).
        const int64_t from = Below(2) == 0 ? at : at + kPageHeaderSize;
        std::fill(damage.Bytes.begin() + from, damage.Bytes.begin() + at + LBase.PageSize, '\0');
        damage.What = where + (from == at ? " zeroed" : " data zeroed");
        return damage;
      }
      default: {
        // The page header's fields are few and each matters: a third of the hits go there.
        const bool header = Below(3) == 0;
        DamageRange(damage, header ? at : at + kPageHeaderSize,
                    header ? kPageHeaderSize : LBase.PageSize - kPageHeaderSize, where);
        damage.NameOnly = type->first == static_cast<uint16_t>(TVZPageType::ptTableList) &&
                          !damage.What.starts_with("cut") && OnlyNamesChanged(damage, pageNo);
        return damage;
      }
    }
  }

 private:
  size_t Below(size_t n) { return static_cast<size_t>(FRandom() % n); }

  // Flips bits, writes an extreme value or cuts the file inside [from, from + size).
  void DamageRange(TDamage& damage, int64_t from, int64_t size, const std::string& where) {
    std::string& bytes = damage.Bytes;
    const int64_t at = from + static_cast<int64_t>(Below(static_cast<size_t>(size)));
    switch (Below(3)) {
      case 0: {
        const size_t flips = 1 + Below(3);
        damage.What = "bits flipped in " + where + " at";
        for (size_t i = 0; i < flips; ++i) {
          const int64_t flipAt = i == 0 ? at : from + static_cast<int64_t>(Below(size));
          bytes[flipAt] = static_cast<char>(bytes[flipAt] ^ (1 << Below(8)));
          damage.What += " " + std::to_string(flipAt - from);
        }
        return;
      }
      case 1: {
        static constexpr uint64_t kValues[] = {0,          ~uint64_t{0}, 0x7FFFFFFFFFFFFFFF,
                                               0x80000000, 0x7FFFFFFF,   1};
        static constexpr int kWidths[] = {1, 2, 4, 8};
        const uint64_t value = kValues[Below(std::size(kValues))];
        const int width = std::min<int>(kWidths[Below(4)], static_cast<int>(from + size - at));
        for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
        damage.What = "value " + std::to_string(value) + " (" + std::to_string(width) +
                      " bytes) in " + where + " at " + std::to_string(at - from);
        return;
      }
      default:
        bytes.resize(static_cast<size_t>(at));
        damage.What = "cut in " + where + " at " + std::to_string(at - from);
        return;
    }
  }

  // Whether every changed byte of the table list page lies in an entry's name field.
  bool OnlyNamesChanged(const TDamage& damage, int32_t pageNo) const {
    constexpr int64_t kFileHeader = 10, kEntry = 272, kName = 256;
    const int64_t data = LBase.PageOffset(pageNo) + kPageHeaderSize;
    for (int64_t i = LBase.PageOffset(pageNo); i < LBase.PageOffset(pageNo) + LBase.PageSize; ++i) {
      if (damage.Bytes[i] == LBase.Bytes[i]) continue;
      const int64_t inContent = i - data - kFileHeader;
      if (inContent < 0 || inContent % kEntry >= kName) return false;
    }
    return true;
  }

  const TBase& LBase;
  std::mt19937_64 FRandom;
};

class DamagedSamples : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FFolder = new test::TTempFolder;
    const int32_t firstDay = static_cast<int32_t>(DayNumberFromCivil({2013, 4, 1}));
    struct Sample {
      const char* name;
      TSampleDatabaseOptions options;
      bool longMemos;
    };
    const Sample samples[] = {
        {"small", {.Rows = 40, .FirstDay = firstDay, .Days = 10, .Seed = 1}, false},
        {"plain", {.Rows = 300, .FirstDay = firstDay, .Days = 60, .Seed = 2}, true},
        {"indexed",
         {.Rows = 1200, .FirstDay = firstDay, .Days = 90, .Seed = 3, .DagsTimiIndex = true},
         true},
    };
    FBases = new std::vector<TBase>;
    for (const Sample& sample : samples) {
      const std::string path = *FFolder / (std::string(sample.name) + ".db");
      CreateSampleDatabase(path, sample.options);
      if (sample.longMemos) AddLongMemos(path);
      FBases->push_back(LoadBase(sample.name, path));
    }
  }
  static void TearDownTestSuite() {
    delete FBases;
    delete FFolder;
  }

  // The disagreements of the readers on one damaged copy; empty when they agree.
  std::vector<std::string> Disagreements(const TDamage& damage) {
    const std::string path = *FFolder / "damaged.db";
    test::WriteWholeFile(path, damage.Bytes);
    const bool clean = CheckIsClean(path);
    const TReading dump = ReadByDump(path);
    const TReading exported = ReadByExport(path);
    std::vector<std::string> found;
    if (test::ReadWholeFile(path) != damage.Bytes) found.push_back("the file changed");

    // The dump shows every record it read, in storage order, and stops at the first it
    // cannot read; the export may pass over records outside its range.
    std::multimap<std::string, std::array<std::string, 3>> dumped;
    for (const auto& row : dump.Rows) dumped.emplace(row[0], row);
    for (const auto& row : exported.Rows) {
      const auto [first, last] = dumped.equal_range(row[0]);
      if (first == last) continue;
      if (std::none_of(first, last,
                       [&](const auto& entry) { return SameRow(row, entry.second); })) {
        found.push_back("record id " + row[0] + ": the export gives " + row[1] + " " + row[2] +
                        ", the dump " + first->second[1] + " " + first->second[2]);
      }
    }
    // A record the dump failed on the export must not give either. (The id names it: the
    // samples' ids are unique, and damage that repeats one only makes the rule stricter.)
    if (dump.Error && !exported.Error) {
      if (const auto failedId = IdInStorageOrder(path, dump.Rows.size())) {
        for (const auto& row : exported.Rows) {
          if (row[0] != *failedId || dumped.contains(row[0])) continue;
          found.push_back("the dump fails on record id " + *failedId + " (" + *dump.Error +
                          "), the export gives " + row[1] + " " + row[2]);
        }
      }
    }
    const std::optional<std::string>& failure = dump.Error ? dump.Error : exported.Error;
    if (failure && clean && !damage.NameOnly) {
      found.push_back("check is clean, yet a reader fails: " + *failure);
    }
    return found;
  }

  static test::TTempFolder* FFolder;
  static std::vector<TBase>* FBases;
};

test::TTempFolder* DamagedSamples::FFolder = nullptr;
std::vector<TBase>* DamagedSamples::FBases = nullptr;

TEST_F(DamagedSamples, ReadersAgreeOnEveryDamagedCopy) {
  uint64_t first = 1;
  int variants = kDefaultVariants;
  if (const char* seed = std::getenv("QL_DAMAGE_SEED")) {
    first = std::strtoull(seed, nullptr, 10);
    variants = 1;
  } else if (const char* count = std::getenv("QL_DAMAGE_VARIANTS")) {
    variants = std::atoi(count);
  }
  int failed = 0;
  for (uint64_t seed = first; seed < first + static_cast<uint64_t>(variants); ++seed) {
    const TBase& base = (*FBases)[seed % FBases->size()];
    const TDamage damage = TDamageMaker(base, seed).Make();
    const std::vector<std::string> found = Disagreements(damage);
    if (found.empty()) continue;
    std::string text;
    for (const std::string& line : found) text += "\n  " + line;
    ADD_FAILURE() << "seed " << seed << ", " << base.Name << " base, " << damage.What << text;
    if (++failed == 20) break;
  }
}

// The rows of `rows` that `within` does not hold, counting repeats.
std::vector<std::string> RowsMissing(const std::vector<std::array<std::string, 3>>& rows,
                                     const std::vector<std::array<std::string, 3>>& within) {
  std::multiset<std::array<std::string, 3>> left(within.begin(), within.end());
  std::vector<std::string> missing;
  for (const auto& row : rows) {
    const auto found = left.find(row);
    if (found == left.end()) {
      missing.push_back(row[0] + " " + row[1]);
    } else {
      left.erase(found);
    }
  }
  return missing;
}

// Repair of each damaged copy: it may fail only where the dump read nothing; afterwards every
// row the dump read before is still there, the file checks clean, and a row the undamaged
// base had and the repaired file lacks has left a line in the log.
TEST_F(DamagedSamples, RepairKeepsEveryReadableRowAndChecksClean) {
  std::vector<TReading> baseRows;
  for (const TBase& base : *FBases) {
    test::WriteWholeFile(*FFolder / "base.db", base.Bytes);
    baseRows.push_back(ReadByDump(*FFolder / "base.db"));
  }
  uint64_t first = 1;
  int variants = kDefaultRepairVariants;
  if (const char* seed = std::getenv("QL_DAMAGE_SEED")) {
    first = std::strtoull(seed, nullptr, 10);
    variants = 1;
  } else if (const char* count = std::getenv("QL_DAMAGE_VARIANTS")) {
    variants = std::atoi(count);
  }
  const std::string path = *FFolder / "repaired.db";
  int failed = 0;
  for (uint64_t seed = first; seed < first + static_cast<uint64_t>(variants); ++seed) {
    const TBase& base = (*FBases)[seed % FBases->size()];
    const TDamage damage = TDamageMaker(base, seed).Make();
    test::WriteWholeFile(path, damage.Bytes);
    const TReading before = ReadByDump(path);
    std::vector<std::string> found;
    std::vector<std::string> log;
    try {
      TVZRewriteOptions options;
      options.Salvage = true;
      log = RewriteDatabase(path, {}, options);
    } catch (const EVZException& error) {
      if (!before.Rows.empty()) found.push_back(std::string("repair failed: ") + error.what());
      if (test::ReadWholeFile(path) != damage.Bytes) found.push_back("a failed repair changed it");
    }
    if (found.empty() && test::ReadWholeFile(path) != damage.Bytes) {
      // Rows a unique index refused are kept in a table of their own.
      TReading after = ReadByDump(path);
      const TReading duplicates = ReadByDump(path, "verk_duplicates");
      after.Rows.insert(after.Rows.end(), duplicates.Rows.begin(), duplicates.Rows.end());
      for (const std::string& row : RowsMissing(before.Rows, after.Rows))
        found.push_back("row lost: " + row);
      if (!CheckIsClean(path)) found.push_back("check is not clean after repair");
      // Changed values cannot be told from true ones, but fewer rows can.
      const TReading& undamaged = baseRows[static_cast<size_t>(&base - FBases->data())];
      if (log.empty() && after.Rows.size() < undamaged.Rows.size()) {
        found.push_back("rows lost without a line in the log");
      }
    }
    if (found.empty()) continue;
    std::string text;
    for (const std::string& line : found) text += "\n  " + line;
    for (const std::string& line : log) text += "\n  log: " + line;
    ADD_FAILURE() << "seed " << seed << ", " << base.Name << " base, " << damage.What << text;
    if (++failed == 20) break;
  }
}

}  // namespace
}  // namespace vz
