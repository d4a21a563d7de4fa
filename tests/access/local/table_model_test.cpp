// Random inserts, updates and deletes with random commits and rollbacks, each step checked
// against a model of the rows and of every index's order; then the file is reopened and
// checked again. The same with two connections of one process and with two processes in
// multi-user mode, each side with tables and a model of its own. Random WHERE conditions
// select the same rows from a table with indexes as from a copy without. QL_MODEL_SEED
// replays a run, QL_MODEL_STEPS makes it longer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "cursor_table.h"
#include "platform/calendar.h"
#include "platform/code_page.h"
#include "platform/collation.h"
#include "storage/database_file.h"
#include "support/engine_error.h"
#include "support/forked_child.h"
#include "support/temp_folder.h"
#include "tables/data/range_batch.h"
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

  std::unique_ptr<TVZLocalSession> CreateAndConnect() {
    {
      TVZLocalSession creator(FDatabases);
      creator.FDatabaseName = "MODEL";
      creator.FDatabaseFileName = FFolder / "model.db";
      creator.CreateDatabase();
    }
    return Connect();
  }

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
  std::unique_ptr<TVZLocalSession> session = CreateAndConnect();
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
          ASSERT_TRUE(table->Insert(row)) << table->Cursor().GetErrorCode();
          working.Rows[row.Id] = row;
        }
      } else if (kind < 75) {
        const int32_t id = random.AnyId(working);
        TModelRow row = random.NewRow(random.Chance(20) ? random.UnusedId(working) : id);
        ASSERT_TRUE(table->Update(id, row)) << table->Cursor().GetErrorCode();
        working.Rows.erase(id);
        working.Rows[row.Id] = row;
      } else {
        const int32_t id = random.AnyId(working);
        ASSERT_TRUE(table->Delete(id)) << table->Cursor().GetErrorCode();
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
  std::unique_ptr<TVZLocalSession> session = CreateAndConnect();
  TWhereTable::Create(*session, "indexed", true);
  TWhereTable::Create(*session, "plain", false);
  TWhereTable indexed(*session, "indexed");
  TWhereTable plain(*session, "plain");
  std::vector<TWhereRow> rows;
  session->StartTransaction();
  for (int32_t id = 1; id <= 400; ++id) {
    rows.push_back(random.NewRow(id));
    ASSERT_TRUE(indexed.Insert(rows.back())) << indexed.Cursor().GetErrorCode();
    ASSERT_TRUE(plain.Insert(rows.back())) << plain.Cursor().GetErrorCode();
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
    // An index range read in batches of a few rows each gives the same rows in the same order.
    TVZRangeBatch::SetRowLimitForTests(1 + static_cast<int32_t>(step % 5));
    const TWhereTable::TSelection inBatches = indexed.Select(where);
    TVZRangeBatch::SetRowLimitForTests(0);
    ASSERT_EQ(inBatches.InReadOrder, fromIndexed.InReadOrder);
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

using TModelTables = std::map<std::string, TModelTable>;

// Two sides, each with tables of its own ("a…" and "b…") and a model of them. Every step is
// one side's: begin, commit or roll back a transaction, create or drop one of its tables
// (outside a transaction: both commit), empty one, or insert (also a refused duplicate),
// update or delete a row. The steps follow from the seed alone, so two processes running
// the same seed each know both models.
class TTwoSidedRun {
 public:
  enum class TAction {
    aBegin,
    aCommit,
    aRollback,
    aCreate,
    aDrop,
    aEmpty,
    aInsert,
    aDuplicate,
    aUpdate,
    aDelete
  };
  struct TStep {
    int Side = 0;
    TAction Action = TAction::aBegin;
    std::string Table;
    TModelRow Row;
    int32_t Id = 0;
  };
  struct TSide {
    TModelTables Committed;
    TModelTables Working;
    bool InTransaction = false;
  };

  explicit TTwoSidedRun(uint64_t seed) : FRandom(seed) {}

  // Draws the next step and applies it to the models.
  TStep Next() {
    TStep step;
    step.Side = FRandom.Below(2);
    TSide& side = FSides[step.Side];
    const int roll = FRandom.Below(100);
    const bool inTransaction = side.InTransaction;
    if (side.Working.empty()) {
      step.Action = inTransaction ? TAction::aCommit : TAction::aCreate;
    } else if (!inTransaction && roll < 12) {
      step.Action = TAction::aBegin;
    } else if (inTransaction && roll < 7) {
      step.Action = TAction::aCommit;
    } else if (inTransaction && roll < 12) {
      step.Action = TAction::aRollback;
    } else if (!inTransaction && roll < 15 && side.Working.size() < 3) {
      step.Action = TAction::aCreate;
    } else if (!inTransaction && roll < 17) {
      step.Action = TAction::aDrop;
    } else if (roll < 20) {
      step.Action = TAction::aEmpty;
    } else {
      step.Action = TAction::aInsert;
    }
    switch (step.Action) {
      case TAction::aBegin:
        side.InTransaction = true;
        return step;
      case TAction::aCommit:
        side.Committed = side.Working;
        side.InTransaction = false;
        return step;
      case TAction::aRollback:
        side.Working = side.Committed;
        side.InTransaction = false;
        return step;
      case TAction::aCreate:
        step.Table = (step.Side == 0 ? "a" : "b") + std::to_string(++FTablesMade);
        side.Working[step.Table] = side.Committed[step.Table] = {};
        return step;
      case TAction::aDrop:
        step.Table = AnyTable(side);
        side.Working.erase(step.Table);
        side.Committed.erase(step.Table);
        return step;
      default:
        break;
    }
    step.Table = AnyTable(side);
    TModelTable& model = side.Working[step.Table];
    if (step.Action == TAction::aEmpty) {
      model.Rows.clear();
    } else {
      const bool crowded = model.Rows.size() > 20;
      const int kind =
          model.Rows.empty() ? 0 : FRandom.Below(crowded ? 60 : 100) + (crowded ? 40 : 0);
      if (kind < 45 && !model.Rows.empty() && FRandom.Chance(5)) {
        step.Action = TAction::aDuplicate;
        step.Row = FRandom.NewRow(FRandom.AnyId(model));
      } else if (kind < 45) {
        step.Row = FRandom.NewRow(FRandom.UnusedId(model));
        model.Rows[step.Row.Id] = step.Row;
      } else if (kind < 75) {
        step.Action = TAction::aUpdate;
        step.Id = FRandom.AnyId(model);
        step.Row = FRandom.NewRow(FRandom.Chance(20) ? FRandom.UnusedId(model) : step.Id);
        model.Rows.erase(step.Id);
        model.Rows[step.Row.Id] = step.Row;
      } else {
        step.Action = TAction::aDelete;
        step.Id = FRandom.AnyId(model);
        model.Rows.erase(step.Id);
      }
    }
    if (!side.InTransaction) side.Committed[step.Table] = model;
    return step;
  }

  const TSide& Side(int side) const { return FSides[side]; }
  // What `side` should see: its own tables as it has them, the other's as last committed.
  TModelTables SeenBy(int side) const {
    TModelTables seen = FSides[side].Working;
    for (const auto& [name, model] : FSides[1 - side].Committed) seen[name] = model;
    return seen;
  }
  TModelTables AllCommitted() const {
    TModelTables committed = FSides[0].Committed;
    for (const auto& [name, model] : FSides[1].Committed) committed[name] = model;
    return committed;
  }

 private:
  std::string AnyTable(const TSide& side) {
    auto it = side.Working.begin();
    std::advance(it, FRandom.Below(static_cast<int>(side.Working.size())));
    return it->first;
  }

  TRandomEdits FRandom;
  TSide FSides[2];
  int FTablesMade = 0;
};

void RequireThat(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error(what);
}

// Runs the step on the engine; raises what went otherwise than the model has it.
void Execute(TVZLocalSession& session, const TTwoSidedRun::TStep& step) {
  using enum TTwoSidedRun::TAction;
  TVZLocalCursor cursor(session);
  cursor.SetTableName(step.Table);
  switch (step.Action) {
    case aBegin:
      session.StartTransaction();
      return;
    case aCommit:
      session.Commit(false);
      return;
    case aRollback:
      session.Rollback();
      return;
    case aCreate:
      TCursorTable::Create(session, step.Table);
      return;
    case aDrop:
      cursor.DeleteTable();
      return;
    case aEmpty:
      cursor.EmptyTable();
      return;
    default:
      break;
  }
  TCursorTable table(session, step.Table);
  switch (step.Action) {
    case aInsert:
      RequireThat(table.Insert(step.Row), "insert refused");
      return;
    case aDuplicate:
      RequireThat(ErrorCodeOf([&] { table.Insert(step.Row); }) != 0, "duplicate id taken");
      return;
    case aUpdate:
      RequireThat(table.Update(step.Id, step.Row), "update refused");
      return;
    default:
      RequireThat(table.Delete(step.Id), "delete refused");
  }
}

// Raises what the session sees otherwise than `expected`: the list of tables, and each
// table's rows, count and index orders.
void RequireSees(TVZLocalSession& session, const TModelTables& expected) {
  std::vector<std::string> names;
  session.GetTablesList(names);
  std::sort(names.begin(), names.end());
  std::vector<std::string> expectedNames;
  for (const auto& [name, model] : expected) expectedNames.push_back(name);
  RequireThat(names == expectedNames, "other tables than the model's");
  for (const auto& [name, model] : expected) {
    TCursorTable table(session, name);
    RequireThat(table.Cursor().GetRecordCount() == static_cast<int64_t>(model.Rows.size()),
                name + ": another record count");
    std::vector<TModelRow> rows = table.Rows();
    std::sort(rows.begin(), rows.end());
    RequireThat(rows == model.SortedRows(), name + ": other rows");
    for (TModelIndex index : kModelIndexes) {
      RequireThat(table.Keys(index) == model.KeysInOrder(index),
                  name + ": another order of " + IndexName(index));
    }
  }
}

class TwoSidedModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FSeed = EnvironmentNumber("QL_MODEL_SEED", std::random_device{}());
    FSteps = EnvironmentNumber("QL_MODEL_STEPS", 400);
    TVZDatabaseDataList databases;
    TVZLocalSession creator(databases);
    creator.FDatabaseName = "MODEL";
    creator.FDatabaseFileName = FPath;
    // Few session slots: a multi-user table lock tests every other slot's bytes.
    creator.FMaxSessionCount = 8;
    creator.CreateDatabase();
  }
  std::unique_ptr<TVZLocalSession> Connect(TVZDatabaseDataList& databases, bool multiUser) {
    auto session = std::make_unique<TVZLocalSession>(databases);
    session->FDatabaseName = "MODEL";
    session->FDatabaseFileName = FPath;
    session->FMultiUser = multiUser;
    session->SetConnected(true);
    return session;
  }
  // After both sides left (an open transaction is dropped): the file holds what was committed.
  void ExpectFileHoldsCommitted(const TTwoSidedRun& run) {
    TVZDatabaseDataList databases;
    auto session = Connect(databases, false);
    EXPECT_EQ(ErrorMessageOf([&] { RequireSees(*session, run.AllCommitted()); }), "");
  }

  TTempFolder FFolder;
  std::string FPath = FFolder / "model.db";
  uint64_t FSeed = 0;
  uint64_t FSteps = 0;
};

std::string StepError(uint64_t step, const std::exception& error) {
  return "step " + std::to_string(step) + ": " + error.what();
}

TEST_F(TwoSidedModelTest, TwoConnectionsOfOneProcessSeeTheirOwnAndTheOthersCommittedTables) {
  SCOPED_TRACE("replay with QL_MODEL_SEED=" + std::to_string(FSeed));
  TTwoSidedRun run(FSeed);
  {
    TVZDatabaseDataList databases;
    std::unique_ptr<TVZLocalSession> sessions[2] = {Connect(databases, false),
                                                    Connect(databases, false)};
    for (uint64_t step = 0; step < FSteps; ++step) {
      try {
        const TTwoSidedRun::TStep next = run.Next();
        Execute(*sessions[next.Side], next);
        for (int side : {0, 1}) RequireSees(*sessions[side], run.SeenBy(side));
      } catch (const std::exception& error) {
        FAIL() << StepError(step, error);
      }
    }
  }
  ExpectFileHoldsCommitted(run);
}

TEST_F(TwoSidedModelTest, TwoProcessesInMultiUserModeSeeTheirOwnAndTheOthersCommittedTables) {
  SCOPED_TRACE("replay with QL_MODEL_SEED=" + std::to_string(FSeed));
  // Each step: the parent's turn (its step, then it looks), then the child's (its step, then
  // it looks).
  TForkedChild child([&](TForkedChild& self) {
    TTwoSidedRun run(FSeed);
    TVZDatabaseDataList databases;
    auto session = Connect(databases, true);
    for (uint64_t step = 0; step < FSteps && self.Turn(); ++step) {
      try {
        const TTwoSidedRun::TStep next = run.Next();
        if (next.Side == 1) Execute(*session, next);
        RequireSees(*session, run.SeenBy(1));
      } catch (const std::exception& error) {
        throw std::runtime_error("child, " + StepError(step, error));
      }
    }
  });
  ASSERT_TRUE(child.WaitForChild());
  TTwoSidedRun run(FSeed);
  {
    TVZDatabaseDataList databases;
    auto session = Connect(databases, true);
    for (uint64_t step = 0; step < FSteps; ++step) {
      try {
        // A step of the child's is not done yet: the parent sees the state before it.
        const TModelTables before = run.SeenBy(0);
        const TTwoSidedRun::TStep next = run.Next();
        if (next.Side == 0) Execute(*session, next);
        RequireSees(*session, next.Side == 0 ? run.SeenBy(0) : before);
      } catch (const std::exception& error) {
        FAIL() << StepError(step, error);
      }
      if (!child.Turn() && step + 1 < FSteps) break;
    }
    ASSERT_EQ(child.Wait(), 0) << "the child saw otherwise than its model (see its output)";
  }
  ExpectFileHoldsCommitted(run);
}

}  // namespace
}  // namespace vz::test
