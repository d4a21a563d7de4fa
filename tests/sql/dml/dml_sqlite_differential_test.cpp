// The same random statements on a table of the engine and on one of sqlite3, restricted to
// what both dialects mean alike: INSERT of one or several rows, UPDATE and DELETE with
// conditions on indexed and unindexed columns (NULLs included), refused statements (a
// unique key, NOT NULL), and transactions that commit or roll back. After every statement
// both must agree on whether it ran, on its row count and on every row.
//
// QL_DIFF_SEED and QL_DIFF_STEPS run one longer sequence.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "sql/dml/dml_fixture.h"
#include "support/temp_folder.h"

namespace vz::test {
namespace {

class TSqlite {
 public:
  TSqlite() {
    sqlite3_open(":memory:", &FDb);
    Exec("CREATE TABLE d (k INTEGER NOT NULL UNIQUE, a INTEGER, b TEXT)");
    Exec("CREATE INDEX ix_a ON d (a)");
  }
  ~TSqlite() { sqlite3_close(FDb); }
  TSqlite(const TSqlite&) = delete;
  TSqlite& operator=(const TSqlite&) = delete;

  // False when the statement was refused; `changes` is its row count.
  bool Exec(const std::string& statement, int64_t* changes = nullptr) {
    const bool ok = sqlite3_exec(FDb, statement.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (changes != nullptr) *changes = sqlite3_changes(FDb);
    return ok;
  }

  std::vector<std::string> Rows(const std::string& query) {
    std::vector<std::string> rows;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(FDb, query.c_str(), -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        if (i > 0) row += "|";
        const auto* text = sqlite3_column_text(statement, i);
        row += text == nullptr ? "NULL" : reinterpret_cast<const char*>(text);
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    return rows;
  }

 private:
  sqlite3* FDb = nullptr;
};

// One step of the sequence, as each side writes it.
struct TStep {
  std::string Engine;
  std::string Sqlite;
};

class TStepMaker {
 public:
  explicit TStepMaker(uint32_t seed) : FRandom(seed) {}

  TStep Next() {
    const int kind = Pick(0, 99);
    if (kind < 6) return Transaction();
    if (kind < 40) return Same(Insert());
    if (kind < 55) return Same("update d set a = " + Value() + " where " + Condition());
    if (kind < 68) return Same("update d set a = a + " + Number(-5, 5) + " where " + Condition());
    if (kind < 76) return Same("update d set b = " + Text() + ", a = k where " + Condition());
    // One row at a time: both check a unique key per row, in their own row order.
    if (kind < 84) return Same("update d set k = " + Number(0, 40) + " where k = " + Number(0, 40));
    return Same("delete from d where " + Condition());
  }

 private:
  static TStep Same(const std::string& statement) { return {statement, statement}; }

  TStep Transaction() {
    const int kind = Pick(0, 2);
    if (kind == 0) return {"start transaction", "begin"};
    if (kind == 1) return {"commit", "commit"};
    return {"rollback", "rollback"};
  }

  std::string Insert() {
    std::string statement = "insert into d (k, a, b) values ";
    const int rows = Pick(1, 3);
    for (int i = 0; i < rows; ++i) {
      if (i > 0) statement += ", ";
      // Now and then a missing key: NOT NULL refuses the statement.
      const std::string key = Pick(0, 30) == 0 ? "null" : Number(0, 40);
      statement += "(" + key + ", " + Value() + ", " + Text() + ")";
    }
    return statement;
  }

  std::string Condition() {
    switch (Pick(0, 8)) {
      case 0:
        return "a > " + Number(-20, 20);
      case 1:
        return "a = " + Number(-20, 20);
      case 2:
        return "a is null";
      case 3:
        return "b = " + Text();
      case 4:
        return "k < " + Number(0, 40);
      case 5:
        return "a >= " + Number(-20, 20) + " and b is not null";
      case 6:
        return "a < " + Number(-20, 20) + " or k > " + Number(0, 40);
      case 7:
        // A comparison with NULL is false here, never NULL, so NOT makes it true: only
        // rows with a value mean the same on both sides.
        return "not (a = " + Number(-20, 20) + ") and a is not null";
      default:
        return "k between " + Number(0, 20) + " and " + Number(20, 40);
    }
  }

  std::string Value() { return Pick(0, 5) == 0 ? "null" : Number(-20, 20); }
  std::string Text() { return Pick(0, 5) == 0 ? "null" : "'x" + Number(0, 5) + "'"; }
  std::string Number(int low, int high) { return std::to_string(Pick(low, high)); }
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(FRandom); }

  std::mt19937 FRandom;
};

void RunSequence(uint32_t seed, int steps) {
  SCOPED_TRACE("seed " + std::to_string(seed) +
               " (rerun with QL_DIFF_SEED=" + std::to_string(seed) + ")");
  TTempFolder folder;
  TDmlDatabase engine(folder / "diff.db", "diff");
  using enum TVZAdvancedFieldType;
  engine.CreateTable("d",
                     {{.Name = "k", .DataType = aftInteger, .Required = true},
                      {.Name = "a", .DataType = aftInteger},
                      {.Name = "b", .DataType = aftString, .Size = 12}},
                     {{.Name = "ix_k", .Columns = {{.FFieldName = "k"}}, .Unique = true},
                      {.Name = "ix_a", .Columns = {{.FFieldName = "a"}}}});
  TSqlite sqlite;
  TStepMaker maker(seed);
  constexpr const char* kRows = "select k, a, b from d order by k";
  for (int i = 0; i < steps; ++i) {
    const TStep step = maker.Next();
    SCOPED_TRACE("step " + std::to_string(i) + ": " + step.Engine);
    int64_t expectedCount = 0;
    const bool expectedOk = sqlite.Exec(step.Sqlite, &expectedCount);
    int64_t count = 0;
    bool ok = true;
    std::string error;
    try {
      count = engine.Exec(step.Engine);
    } catch (const std::exception& refused) {
      ok = false;
      error = refused.what();
    }
    ASSERT_EQ(ok, expectedOk) << error;
    const bool counts = step.Engine.rfind("insert", 0) == 0 ||
                        step.Engine.rfind("update", 0) == 0 || step.Engine.rfind("delete", 0) == 0;
    if (ok && counts) {
      ASSERT_EQ(count, expectedCount);
    }
    ASSERT_EQ(engine.Rows(kRows), sqlite.Rows(kRows));
  }
}

TEST(DmlAgainstSqlite, RandomStatementsInTransactionsLeaveTheSameRows) {
  if (const char* seed = std::getenv("QL_DIFF_SEED")) {
    const char* steps = std::getenv("QL_DIFF_STEPS");
    RunSequence(static_cast<uint32_t>(std::strtoul(seed, nullptr, 10)),
                steps != nullptr ? std::atoi(steps) : 2000);
    return;
  }
  for (uint32_t seed : {1u, 2u, 3u}) RunSequence(seed, 150);
}

}  // namespace
}  // namespace vz::test
