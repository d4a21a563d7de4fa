// Random inserts, updates and deletes with random commits and rollbacks, each step checked
// against a model of the rows and of every index's order; then the file is reopened and
// checked again. Random WHERE conditions select the same rows from a table with indexes as
// from a copy without. QL_MODEL_SEED replays a run, QL_MODEL_STEPS makes it longer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "cursor_table.h"
#include "platform/calendar.h"
#include "platform/code_page.h"
#include "platform/collation.h"
#include "storage/database_file.h"
#include "support/engine_error.h"
#include "support/temp_folder.h"
#include "where_table.h"

namespace vz::test {
namespace {

uint64_t EnvironmentNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

class TRandomEdits {
 public:
  explicit TRandomEdits(uint64_t seed) : FRandom(seed) {}

  int Below(int bound) { return static_cast<int>(FRandom() % static_cast<uint64_t>(bound)); }
  bool Chance(int percent) { return Below(100) < percent; }

  TModelRow NewRow(int32_t id) {
    TModelRow row;
    row.Id = id;
    row.Group = Below(8);
    row.Name.resize(1 + Below(10));
    for (char& c : row.Name) c = static_cast<char>('a' + Below(4));
    if (!Chance(10)) {
      const int size = Chance(8) ? 1000 + Below(20000) : 1 + Below(300);
      row.Memo = std::string(static_cast<size_t>(size), ' ');
      for (char& c : *row.Memo) c = static_cast<char>(' ' + Below(95));
    }
    row.Day = 730000 + Below(5000);
    row.Milliseconds = Below(86400000);
    return row;
  }
  int32_t UnusedId(const TModelTable& model) {
    int32_t id = 0;
    do id = 1 + Below(100000);
    while (model.Rows.contains(id));
    return id;
  }
  int32_t AnyId(const TModelTable& model) {
    auto it = model.Rows.begin();
    std::advance(it, Below(static_cast<int>(model.Rows.size())));
    return it->first;
  }

 private:
  std::mt19937_64 FRandom;
};

void ExpectTableMatches(TCursorTable& table, const TModelTable& model) {
  ASSERT_EQ(table.Cursor().GetRecordCount(), static_cast<int64_t>(model.Rows.size()));
  std::vector<TModelRow> rows = table.Rows();
  std::sort(rows.begin(), rows.end());
  ASSERT_EQ(rows, model.SortedRows());
  for (TModelIndex index : kModelIndexes) {
    ASSERT_EQ(table.Keys(index), model.KeysInOrder(index)) << IndexName(index);
  }
}

// Run as a file is read by a system call per page until it was read a few thousand times,
// and as it is read through a memory view from its first read on: the view must follow
// every commit written to the file and every page the file loses.
class TableModelTest : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override { TVZDatabaseFile::SetReadsBeforeView(GetParam()); }
  void TearDown() override { TVZDatabaseFile::SetReadsBeforeView(kDefaultReadsBeforeView); }

  std::unique_ptr<TVZLocalSession> Connect() {
    auto session = std::make_unique<TVZLocalSession>(FDatabases);
    session->FDatabaseName = "MODEL";
    session->FDatabaseFileName = FFolder / "model.db";
    session->SetConnected(true);
    return session;
  }

  TTempFolder FFolder;
  TVZDatabaseDataList FDatabases;
};

TEST_P(TableModelTest, RandomEditsMatchTheModelThroughCommitsRollbacksAndReopening) {
  const uint64_t seed = EnvironmentNumber("QL_MODEL_SEED", std::random_device{}());
  const uint64_t steps = EnvironmentNumber("QL_MODEL_STEPS", 1500);
  SCOPED_TRACE("replay with QL_MODEL_SEED=" + std::to_string(seed));
  TRandomEdits random(seed);
  {
    TVZLocalSession creator(FDatabases);
    creator.FDatabaseName = "MODEL";
    creator.FDatabaseFileName = FFolder / "model.db";
    creator.CreateDatabase();
  }
  std::unique_ptr<TVZLocalSession> session = Connect();
  TCursorTable::Create(*session, "items");
  auto table = std::make_unique<TCursorTable>(*session, "items");
  TModelTable committed;
  TModelTable working;

  for (uint64_t step = 0; step < steps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const bool inTransaction = session->FInTransaction;
    // Long transactions with edits in between that commit on their own: each commit syncs
    // the file, which is what the run's time goes to.
    const int roll = random.Below(100);
    if (!inTransaction && roll < 25) {
      session->StartTransaction();
    } else if (inTransaction && roll < 3) {
      session->Commit(random.Chance(50));
      committed = working;
    } else if (inTransaction && roll < 5) {
      session->Rollback();
      working = committed;
    } else if (!inTransaction && roll < 27) {
      // Reopen: the cursor, the session and the file's database data all go.
      table.reset();
      session.reset();
      session = Connect();
      table = std::make_unique<TCursorTable>(*session, "items");
    } else {
      const bool crowded = working.Rows.size() > 30;
      const int kind =
          working.Rows.empty() ? 0 : random.Below(crowded ? 60 : 100) + (crowded ? 40 : 0);
      if (kind < 45) {
        const bool duplicate = !working.Rows.empty() && random.Chance(5);
        const TModelRow row =
            random.NewRow(duplicate ? random.AnyId(working) : random.UnusedId(working));
        if (duplicate) {
          EXPECT_NE(ErrorCodeOf([&] { table->Insert(row); }), 0) << "second row with id " << row.Id;
        } else {
          ASSERT_TRUE(table->Insert(row)) << table->Cursor().FErrorCode;
          working.Rows[row.Id] = row;
        }
      } else if (kind < 75) {
        const int32_t id = random.AnyId(working);
        TModelRow row = random.NewRow(random.Chance(20) ? random.UnusedId(working) : id);
        ASSERT_TRUE(table->Update(id, row)) << table->Cursor().FErrorCode;
        working.Rows.erase(id);
        working.Rows[row.Id] = row;
      } else {
        const int32_t id = random.AnyId(working);
        ASSERT_TRUE(table->Delete(id)) << table->Cursor().FErrorCode;
        working.Rows.erase(id);
      }
      if (!inTransaction) committed = working;
    }
    ASSERT_NO_FATAL_FAILURE(ExpectTableMatches(*table, working));
  }
  if (session->FInTransaction) {
    session->Commit(true);
    committed = working;
  }
  table.reset();
  session.reset();
  session = Connect();
  TCursorTable reopened(*session, "items");
  ExpectTableMatches(reopened, committed);
}

// Rows and WHERE conditions whose bounds an index cannot take as they are: fractions on
// whole numbers, date-times on dates and times, strings longer than an index keeps that
// share their first 20 letters up to case.
class TRandomWhere {
 public:
  static constexpr int32_t kFirstDay = 738950;  // 2024-03-05

  explicit TRandomWhere(uint64_t seed) : FRandom(seed) {}

  int Below(int bound) { return static_cast<int>(FRandom() % static_cast<uint64_t>(bound)); }
  bool Chance(int percent) { return Below(100) < percent; }

  TWhereRow NewRow(int32_t id) {
    TWhereRow row;
    row.Id = id;
    if (!Chance(10)) row.Number = Below(13) - 6;
    if (!Chance(10)) row.Day = kFirstDay + Below(15);
    if (!Chance(10)) row.When = TVZDateTime{kFirstDay + Below(15), Milliseconds()};
    if (!Chance(10)) row.Clock = Milliseconds();
    if (!Chance(10)) row.Name = Name();
    if (!Chance(15)) {
      row.Note = std::string(static_cast<size_t>(Chance(5) ? 5000 : 1 + Below(40)), ' ');
      for (char& c : *row.Note) c = "abcAB "[Below(6)];
    }
    return row;
  }

  std::u16string NewCondition() {
    switch (Below(6)) {
      case 0: {
        const char16_t* column = Chance(50) ? u"num" : u"rev";
        std::u16string where = Comparison(column, NumberLiteral());
        if (Chance(60)) where += u" AND " + Comparison(column, NumberLiteral());
        return where;
      }
      case 1:
        return Comparison(u"[day]", DayLiteral()) + u" AND " + Comparison(u"[day]", DayLiteral());
      case 2:
        return Comparison(u"[when]", DayLiteral()) +
               (Chance(50) ? u" AND " + Comparison(u"[when]", DayLiteral()) : u"");
      case 3:
        return Comparison(u"clock", Chance(50) ? TimeLiteral(Milliseconds()) : DayLiteral());
      case 4: {
        std::u16string where = Comparison(u"name", u"'" + AnsiToUnicode(Name()) + u"'");
        if (Chance(50))
          where += u" AND " + Comparison(u"name", u"'" + AnsiToUnicode(Name()) + u"'");
        return where;
      }
      default:
        return Chance(50) ? u"note LIKE '" + AnsiToUnicode(NotePrefix()) + u"%'"
                          : u"length(note) > " + Utf8ToUtf16(std::to_string(Below(45)));
    }
  }
  std::string NotePrefix() {
    std::string prefix(static_cast<size_t>(1 + Below(2)), ' ');
    for (char& c : prefix) c = "abcAB"[Below(5)];
    return prefix;
  }

 private:
  // Whole seconds, so that constants meet stored values now and then.
  int32_t Milliseconds() { return Below(24 * 3600) * 1000; }
  std::string Name() {
    if (Chance(15)) return std::string(static_cast<size_t>(1 + Below(4)), "aAbB"[Below(4)]);
    std::string name = "abababababababababab";
    for (char& c : name) {
      if (Chance(10)) c = static_cast<char>(c - 'a' + 'A');
    }
    if (Chance(30)) name[static_cast<size_t>(Below(20))] = 'c';
    for (int extra = Below(8); extra > 0; --extra) name += "abAB"[Below(4)];
    return name;
  }
  std::u16string NumberLiteral() {
    static const char* const kFractions[] = {"", ".5", ".25", ".75"};
    const std::string whole = Chance(10) ? "-0" : std::to_string(Below(15) - 7);
    return Utf8ToUtf16(whole + kFractions[Below(4)]);
  }
  std::u16string DayLiteral() {
    const TCalendarDate date = CivilFromDayNumber(kFirstDay + Below(17) - 1);
    char text[64];
    if (Chance(40)) {
      std::snprintf(text, sizeof text, "DATE '%04d-%02d-%02d'", static_cast<int>(date.Year),
                    date.Month, date.Day);
    } else {
      const int32_t seconds = Milliseconds() / 1000;
      std::snprintf(text, sizeof text, "TIMESTAMP '%04d-%02d-%02d %02d:%02d:%02d'",
                    static_cast<int>(date.Year), date.Month, date.Day, seconds / 3600,
                    seconds / 60 % 60, seconds % 60);
    }
    return Utf8ToUtf16(text);
  }
  static std::u16string TimeLiteral(int32_t milliseconds) {
    const int32_t seconds = milliseconds / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "TIME '%02d:%02d:%02d'", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return Utf8ToUtf16(text);
  }
  std::u16string Comparison(const std::u16string& column, const std::u16string& constant) {
    static const char16_t* const kOperators[] = {u" < ", u" <= ", u" > ", u" >= ", u" = "};
    const std::u16string op = kOperators[Below(Chance(90) ? 4 : 5)];
    return Chance(80) ? column + op + constant : constant + op + column;
  }

  std::mt19937_64 FRandom;
};

TEST_P(TableModelTest, WhereConditionsSelectTheSameRowsWithAndWithoutIndexes) {
  const uint64_t seed = EnvironmentNumber("QL_MODEL_SEED", std::random_device{}());
  const uint64_t steps = EnvironmentNumber("QL_MODEL_STEPS", 1500);
  SCOPED_TRACE("replay with QL_MODEL_SEED=" + std::to_string(seed));
  TRandomWhere random(seed);
  {
    TVZLocalSession creator(FDatabases);
    creator.FDatabaseName = "MODEL";
    creator.FDatabaseFileName = FFolder / "model.db";
    creator.CreateDatabase();
  }
  std::unique_ptr<TVZLocalSession> session = Connect();
  TWhereTable::Create(*session, "indexed", true);
  TWhereTable::Create(*session, "plain", false);
  TWhereTable indexed(*session, "indexed");
  TWhereTable plain(*session, "plain");
  std::vector<TWhereRow> rows;
  session->StartTransaction();
  for (int32_t id = 1; id <= 400; ++id) {
    rows.push_back(random.NewRow(id));
    ASSERT_TRUE(indexed.Insert(rows.back())) << indexed.Cursor().FErrorCode;
    ASSERT_TRUE(plain.Insert(rows.back())) << plain.Cursor().FErrorCode;
  }
  session->Commit(false);

  // Keys that agree on their stored prefix are ordered by their whole values.
  const std::vector<std::string> names = indexed.NamesInIndexOrder();
  const auto disorder =
      std::adjacent_find(names.begin(), names.end(), [](const auto& a, const auto& b) {
        return TCollator::UserDefault().CompareAnsi(a, b, false) > 0;
      });
  if (disorder != names.end()) ADD_FAILURE() << *disorder << " before " << *(disorder + 1);
  int throughIndex = 0;
  const uint64_t conditions = std::max<uint64_t>(steps / 5, 60);
  for (uint64_t step = 0; step < conditions; ++step) {
    const std::u16string where = random.NewCondition();
    SCOPED_TRACE(Utf16ToUtf8(where));
    const TWhereTable::TSelection fromIndexed = indexed.Select(where);
    ASSERT_EQ(fromIndexed.Ids, plain.Select(where).Ids);
    throughIndex += fromIndexed.ThroughIndex ? 1 : 0;
  }
  // Enough conditions are narrow enough for an index range.
  EXPECT_GT(throughIndex, static_cast<int>(conditions / 8));

  // A memo is compared by its whole text, whatever storage it has.
  for (int round = 0; round < 20; ++round) {
    const std::string prefix = random.NotePrefix();
    std::vector<int32_t> expected;
    for (const TWhereRow& row : rows) {
      if (row.Note && row.Note->starts_with(prefix)) expected.push_back(row.Id);
    }
    EXPECT_EQ(plain.Select(u"note LIKE '" + AnsiToUnicode(prefix) + u"%'").Ids, expected) << prefix;
  }
}

INSTANTIATE_TEST_SUITE_P(ReadsBeforeView, TableModelTest,
                         ::testing::Values(kDefaultReadsBeforeView, 1));

}  // namespace
}  // namespace vz::test
