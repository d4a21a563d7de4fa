/*
 * Runs SELECT statements end to end against a fake environment holding two in-memory tables, verk
 * and t. Each test checks the result's column names, its rows dumped as text with fields joined by
 * "|", its read-only state and the counters the fake environment logs, such as locks, result
 * tables, orders, projections, rows read and tables opened. Every statement goes through the
 * fixture's Run, which builds a fresh processor with the two date parameters, prepares the
 * statement, opens it through a query runner and takes a snapshot of the result. Failure cases use
 * ExpectEngineError and then check that no lock or result table is left behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "sql/exec/ao_table.h"
#include "sql/exec/ao_table_expr.h"
#include "sql/exec/exec_fakes.h"
#include "sql/exec/query_runner.h"
#include "sql/expr/expr_test_support.h"
#include "storage/interrupt.h"
#include "support/engine_error.h"

namespace vz::test {
namespace {

using enum TVZAdvancedFieldType;

// The export selects from verk between the two parameters that Run always supplies: dagsfra is
// 2024-03-01 at 0 ms, and dagstil is 2024-03-02 at 86399999 ms, the last millisecond of that day
// (24 × 3600000 − 1).
const std::u16string kExportQuery =
    u"select id, DagsTimi, Texti\r\nfrom verk\r\n"
    u"where dagstimi >= :dagsfra and dagstimi <= :dagstil";

// Text columns in these fixtures are built as ANSI strings through Str.
TVZVariant Text(const std::string& text) { return Str(text); }

// verk as the export reads it: an autoincrement id, a date-time (one NULL) and a memo.
TFakeTableData Verk() {
  TFakeTableData verk;
  verk.Columns = {Column(u"id", aftAutoInc), Column(u"DagsTimi", aftDateTime),
                  Column(u"Texti", aftMemo)};
  const auto row = [](int32_t id, TVZVariant when, const std::string& text) {
    return std::vector<TVZVariant>{Int(id), std::move(when), Text(text)};
  };
  // Rows are placed around the export bounds: 1 sits exactly on the lower bound and 2 exactly on
  // the upper one, 3 is the next midnight, 5 is the last millisecond before the lower bound, and 4
  // has a NULL date, so only ids 1 and 2 pass.
  verk.Rows = {row(1, DateTime(2024, 3, 1, 0), "first day, midnight"),
               row(2, DateTime(2024, 3, 2, 86399999), "last day, last moment"),
               row(3, DateTime(2024, 3, 3, 0), "after"),
               row(4, Null(TVZBaseFieldType::bftDateTime), "no date"),
               row(5, DateTime(2024, 2, 29, 86399999), "before")};
  return verk;
}

// Table t holds a = 1..6 with b as the matching English word and c from the list below, so c is 10
// for a = 2 and 5, 20 for a = 4 and 6, and 30 for a = 1 and 3; the filter and order cases below
// depend on these pairs.
TFakeTableData Numbers() {
  TFakeTableData t;
  t.Columns = {Column(u"a", aftInteger), Column(u"b", aftString, 10), Column(u"c", aftInteger)};
  const char* const names[] = {"one", "two", "three", "four", "five", "six"};
  const int32_t cs[] = {30, 10, 30, 20, 10, 20};
  for (int32_t i = 0; i < 6; ++i) t.Rows.push_back({Int(i + 1), Text(names[i]), Int(cs[i])});
  return t;
}

// A snapshot of one opened statement: column names, dumped rows, the runner's read-only flag and a
// raw pointer to the result table, which is borrowed from the runner.
struct TRun {
  std::vector<std::string> Columns;
  std::vector<std::string> Rows;
  bool ReadOnly = false;
  TFakeTable* Result = nullptr;
};

class SelectExecutionTest : public ::testing::Test {
 protected:
  // Every test starts with verk and t registered; tests that need other tables add them to
  // FEnvironment before calling Run.
  SelectExecutionTest() {
    FEnvironment.Tables[u"verk"] = Verk();
    FEnvironment.Tables[u"t"] = Numbers();
  }

  // Each call replaces the processor and the runner, so only the latest statement is inspected.
  // Both date parameters are added to every statement, whether or not the statement names them.
  TRun Run(const std::u16string& sql, bool requestLive = false) {
    FProcessor = std::make_unique<TVZSQLProcessor>(nullptr);
    for (const auto& [name, day] : {std::pair{u"dagsfra", 1}, std::pair{u"dagstil", 2}}) {
      TVZSQLParam& param = FProcessor->SQLParams().AddCreated();
      param.Name = name;
      // dagsfra gets day 1 at midnight and dagstil gets day 2 at its last millisecond, so the
      // export window covers two whole days with both bounds inclusive.
      param.Assign(DateTime(2024, 3, day, name == std::u16string(u"dagstil") ? 86399999 : 0), true);
    }
    FProcessor->SetRequestLive(requestLive);
    FProcessor->PrepareStatement(sql);
    FRunner = std::make_unique<TVZQueryRunner>(*FProcessor, FEnvironment);
    // Allows three lock attempts one millisecond apart; LockedTableIsRetriedThenRefused counts on
    // exactly three.
    FRunner->GetExecution().FLockRetry = {3, std::chrono::milliseconds(1)};
    TRun run;
    // The fake environment returns TFakeTable results; their names and dump are read here while
    // the runner is still alive.
    run.Result = dynamic_cast<TFakeTable*>(FRunner->OpenQuery());
    run.Columns = run.Result->ColumnNames();
    run.Rows = run.Result->Dump();
    run.ReadOnly = FRunner->GetReadOnly();
    return run;
  }

  TFakeEnvironment FEnvironment;
  std::unique_ptr<TVZSQLProcessor> FProcessor;
  std::unique_ptr<TVZQueryRunner> FRunner;
};

TEST_F(SelectExecutionTest, ExportQueryCopiesTheRowsInsideBothInclusiveBoundsIntoAReadOnlyResult) {
  const TRun run = Run(kExportQuery);
  EXPECT_EQ(run.Columns, (std::vector<std::string>{"id", "DagsTimi", "Texti"}));
  ASSERT_EQ(run.Rows.size(), 2u);
  // Only the leading id of each row is checked: ids 1 and 2, the rows lying on the two bounds.
  EXPECT_TRUE(run.Rows[0].starts_with("1|")) << run.Rows[0];
  EXPECT_TRUE(run.Rows[1].starts_with("2|")) << run.Rows[1];
  EXPECT_TRUE(run.ReadOnly);
  EXPECT_TRUE(run.Result->GetReadOnly());
  // The result is a table of its own, the base table's lock is released.
  EXPECT_EQ(FEnvironment.Log.ResultTablesAlive, 1);
  EXPECT_EQ(FEnvironment.Log.LocksHeld, 0);
  // A single attempt was enough to lock the base table, and LocksHeld of 0 shows the lock was
  // released after the copy.
  EXPECT_EQ(FEnvironment.Log.LockAttempts, 1);
}

TEST_F(SelectExecutionTest, ResultRowsAndColumns) {
  struct Case {
    const char16_t* Sql;
    std::vector<std::string> Columns;
    std::vector<std::string> Rows;
  };
  // Among the expectations: AND binds tighter than OR, so (c = 10 and a < 5) gives a = 2 and "or a
  // = 6" adds 6. Repeated output names get a suffix added to the previous name (a, a_1; x, x_1,
  // x_12). ORDER BY accepts positions and aliases. TOP n, s yields n rows starting at row s, so
  // top 2, 3 gives a = 3 and 4. A WHERE clause that matches nothing still gives the column list,
  // with no rows.
  const Case cases[] = {
      {u"select a, b from t where c = 30", {"a", "b"}, {"1|one", "3|three"}},
      {u"select * from t where a > 4", {"a", "b", "c"}, {"5|five|10", "6|six|20"}},
      {u"select b from t where c = 10 and a < 5 or a = 6", {"b"}, {"two", "six"}},
      {u"select a from t order by a desc", {"a"}, {"6", "5", "4", "3", "2", "1"}},
      {u"select c, a from t order by 1, 2 desc",
       {"c", "a"},
       {"10|5", "10|2", "20|6", "20|4", "30|3", "30|1"}},
      {u"select a as x from t where a < 3 order by x desc", {"x"}, {"2", "1"}},
      {u"select a, a from t where a = 1", {"a", "a_1"}, {"1|1"}},
      {u"select a as x, b as x, c as x from t where a = 1", {"x", "x_1", "x_12"}, {"1|one|30"}},
      {u"select a * 10 as big, b from t where a <= 2", {"big", "b"}, {"10|one", "20|two"}},
      {u"select a + 1 as n from t where a < 3 order by n desc", {"n"}, {"3", "2"}},
      {u"select distinct c from t order by c desc", {"c"}, {"30", "20", "10"}},
      {u"select top 2, 3 a from t", {"a"}, {"3", "4"}},
      {u"select top 2 a from t order by a desc", {"a"}, {"6", "5"}},
      {u"select top 2, 2 a * 2 as d from t", {"d"}, {"4", "6"}},
      {u"select a from t where a > 10", {"a"}, {}},
  };
  for (const Case& c : cases) {
    // The statement text in the trace shows which case failed; each case runs through a fresh
    // processor and runner.
    SCOPED_TRACE(Utf16ToUtf8(c.Sql));
    const TRun run = Run(c.Sql);
    EXPECT_EQ(run.Columns, c.Columns);
    EXPECT_EQ(run.Rows, c.Rows);
  }
}

TEST_F(SelectExecutionTest, OrderServedByAnIndexOfTheBaseTableIsReadThroughItNotSortedAgain) {
  // The index key is written as column names joined by ";", so "c;a" serves ORDER BY c, a exactly.
  FEnvironment.Tables[u"t"].IndexedOrders = {"c;a"};
  const TRun run = Run(u"select a, c from t order by c, a");
  // Rows come in c ascending, then a: a = 2 and 5 have c = 10, a = 4 and 6 have 20, and a = 1 and
  // 3 have 30.
  EXPECT_EQ(run.Rows, (std::vector<std::string>{"2|10", "5|10", "4|20", "6|20", "1|30", "3|30"}));
  EXPECT_EQ(FEnvironment.Log.OrdersSet, (std::vector<std::string>{"c;a"}));

  FEnvironment.Log.OrdersSet.clear();
  FEnvironment.Tables[u"t"].IndexedOrders.clear();
  Run(u"select a, c from t order by c, a");
  // Without an index the order moves up to the (smaller) result, named by its columns.
  EXPECT_EQ(FEnvironment.Log.OrdersSet, (std::vector<std::string>{"c;a"}));
}

TEST_F(SelectExecutionTest, LiveRequestReadsTheBaseTableThroughFilterAndProjection) {
  // requestLive is true, so the base table itself is served through a filter and a projection
  // instead of a copied result.
  const TRun run = Run(u"select b as name, a from t where c = 20", true);
  EXPECT_FALSE(run.ReadOnly);
  EXPECT_EQ(FEnvironment.Log.ResultTablesAlive, 0);
  EXPECT_EQ(FEnvironment.Log.Projections, (std::vector<std::string>{"b as name,a"}));
  // The dump holds the filtered rows of t with all three columns, while the logged projection
  // records the select list with its alias.
  EXPECT_EQ(run.Rows, (std::vector<std::string>{"4|four|20", "6|six|20"}));

  // A computed column cannot be live: the result is a read-only table.
  const TRun computed = Run(u"select a + 1 from t", true);
  EXPECT_TRUE(computed.ReadOnly);
  EXPECT_EQ(computed.Rows.size(), 6u);
}

TEST_F(SelectExecutionTest, StatementErrors) {
  struct Case {
    const char16_t* Sql;
    int32_t Code;
    std::string Text;
  };
  const Case cases[] = {
      {u"select a from t order by c", 30195, "Column 'c' from ORDER BY clause not found"},
      {u"select a from t order by 2", 30195, "Column '2' from ORDER BY clause not found"},
      {u"select nope from t", 10305, "Cannot find field nope"},
      {u"select u.a from t", 30327,
       "Invalid table name in reference. Table name = t, table alias = , tname = u"},
      {u"select a from missing", 10303, "Error on opening table \"missing\""},
      {u"select a from t where nope = 1", 30144, "Search condition is not applicable"},
      {u"select t.a from t join t u on a = u.a", 10404, "Ambiguous field reference to 'a'"},
      {u"select count(*) from t group by nope", 20245, "Invalid field for 'GROUP BY.'"},
      {u"select a from t union select a, a from t", 10338, "Error - different list lengths"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Sql));
    ExpectEngineError([&] { Run(c.Sql); }, c.Code, c.Text);
    // Whatever the error and wherever it is raised, nothing stays locked and no result table
    // survives.
    EXPECT_EQ(FEnvironment.Log.LocksHeld, 0);
    EXPECT_EQ(FEnvironment.Log.ResultTablesAlive, 0);
  }
}

TEST_F(SelectExecutionTest, AnInterruptStopsTheCopyOfTheResultAndLeavesNothingBehind) {
  // The interrupt is requested before the statement runs, so the statement fails with the
  // interrupt error instead of returning rows.
  RequestInterrupt();
  ExpectEngineError([&] { Run(u"select a, c from t where c > 10"); }, 30610,
                    "Statement interrupted");
  EXPECT_EQ(FEnvironment.Log.LocksHeld, 0);
  EXPECT_EQ(FEnvironment.Log.ResultTablesAlive, 0);
  // The request was used up: the next statement runs.
  EXPECT_EQ(Run(u"select a from t where a = 1").Rows, (std::vector<std::string>{"1"}));
}

// Two tables of `rows` rows (id, g = id % 10, v, pad) and three of ten (g, w): a chain of
// joins as reports join their facts to small lookup tables.
void AddJoinTables(TFakeEnvironment& environment, int32_t rows) {
  // g = (i * 7) % 10 spreads the ids over all ten lookup groups: i = 3 gives g = 1 and i = 4 gives
  // g = 8. v counts down from rows to 1, each big table is indexed on id and each small table on
  // g.
  for (const char16_t* name : {u"big1", u"big2"}) {
    TFakeTableData table;
    table.Columns = {Column(u"id", aftInteger), Column(u"g", aftInteger), Column(u"v", aftInteger),
                     Column(u"pad", aftString, 10)};
    table.IndexedOrders = {"id"};
    for (int32_t i = 0; i < rows; ++i)
      table.Rows.push_back({Int(i), Int((i * 7) % 10), Int(rows - i), Text("x")});
    environment.Tables[name] = std::move(table);
  }
  for (const char16_t* name : {u"s1", u"s2", u"s3"}) {
    TFakeTableData table;
    table.Columns = {Column(u"g", aftInteger), Column(u"w", aftInteger)};
    table.IndexedOrders = {"g"};
    for (int32_t g = 0; g < 10; ++g) table.Rows.push_back({Int(g), Int(g * 100)});
    environment.Tables[name] = std::move(table);
  }
}

// Because s1, s2 and s3 each hold exactly one row per g, every big1 row that matches a big2 row
// yields exactly one result row.
const std::u16string kJoinChain =
    u"select big1.id, big2.v, s1.w, s2.w, s3.w from big1, big2, s1, s2, s3 "
    u"where big1.id = big2.id and big1.g = s1.g and big2.g = s2.g and big1.g = s3.g";

TEST_F(SelectExecutionTest, JoinChainKeepsOnlyTheColumnsReadAboveEachJoin) {
  AddJoinTables(FEnvironment, 30);
  TRun run = Run(kJoinChain);
  std::vector<std::string> expected;
  for (int32_t i = 0; i < 30; ++i) {
    // Both big tables give row i the same g, so all three lookups return the same w; for i = 3, g
    // is 1 and the row is "3|27|100|100|100".
    const int32_t w = ((i * 7) % 10) * 100;
    expected.push_back(std::to_string(i) + "|" + std::to_string(30 - i) + "|" + std::to_string(w) +
                       "|" + std::to_string(w) + "|" + std::to_string(w));
  }
  // The join's output order is not fixed, so both lists are sorted before they are compared.
  std::sort(run.Rows.begin(), run.Rows.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(run.Rows, expected);
  // Each join materializes what the joins above it read: the select list's columns and the
  // later join columns, never the unread pad, v of big1 or id of big2.
  EXPECT_EQ(FEnvironment.Log.ResultColumns,
            (std::vector<std::string>{"id,g,g_1,v_1", "id,g,g_1,v_1,w", "id,g,v_1,w,w_1",
                                      "id,v,w,w_1,w_12"}));
}

TEST_F(SelectExecutionTest, JoinChainReadsEachRowAConstantNumberOfTimes) {
  // A merge over ordered inputs reads every input row once; a rescan of one input for
  // every row of the other would read the doubled tables four times as often.
  const auto rowsRead = [this](int32_t rows) {
    FEnvironment.Log = {};
    AddJoinTables(FEnvironment, rows);
    EXPECT_EQ(Run(kJoinChain).Rows.size(), static_cast<size_t>(rows));
    return FEnvironment.Log.RowsRead;
  };
  const int64_t small = rowsRead(200);
  const int64_t large = rowsRead(400);
  // This allows 10% over an exact doubling: if 200 rows cost 5000 reads, then 400 rows may cost at
  // most 10500.
  EXPECT_LE(large, small * 21 / 10) << small << " rows read for 200, " << large << " for 400";
}

TEST_F(SelectExecutionTest, CorrelatedSubqueryBuildsItsTreeOnceAndRunsItForEveryOuterRow) {
  // Every outer row has a value of its own, so no answer is taken from the cache: each row
  // runs the subquery, through the one tree the first row built.
  const auto run = [this](int32_t rows) {
    // The previous runner is dropped before the log is cleared, so whatever it releases happens
    // before counting starts.
    FRunner.reset();
    FEnvironment.Log = {};
    TFakeTableData& t = FEnvironment.Tables[u"t"];
    t.Rows.clear();
    // t gets a = 1..rows with c = 10 · a, and s is a copy of t. Each outer row finds itself in
    // both subqueries, and the scalar subquery returns its c + 1; for rows = 5 the last row is
    // "5|51".
    for (int32_t i = 1; i <= rows; ++i) t.Rows.push_back({Int(i), Text("r"), Int(i * 10)});
    FEnvironment.Tables[u"s"] = t;
    const TRun result =
        Run(u"select a, (select c + 1 from s u where u.a = t.a) from t where a in "
            u"(select a from s v where v.c = t.c)");
    EXPECT_EQ(result.Rows.size(), static_cast<size_t>(rows));
    EXPECT_EQ(result.Rows.back(), std::to_string(rows) + "|" + std::to_string(rows * 10 + 1));
    // The trees kept for the subqueries went with the statement: only its result stays.
    EXPECT_EQ(FEnvironment.Log.ResultTablesAlive, 1);
    EXPECT_EQ(FEnvironment.Log.LocksHeld, 0);
    return FEnvironment.Log.TablesOpened;
  };
  // The number of tables opened must not grow with the outer row count: 5 and 40 outer rows open
  // the same number.
  EXPECT_EQ(run(5), run(40));
}

TEST_F(SelectExecutionTest, LockedTableIsRetriedThenRefused) {
  // The first two lock attempts fail and the third succeeds, which is within the three attempts
  // Run allows.
  FEnvironment.Log.FailingLockAttempts = 2;
  EXPECT_EQ(Run(u"select a from t where a = 1").Rows, (std::vector<std::string>{"1"}));
  EXPECT_EQ(FEnvironment.Log.LockAttempts, 3);

  FEnvironment.Log = {};
  // Here all three permitted attempts fail, so the statement is refused and no lock is left held.
  FEnvironment.Log.FailingLockAttempts = -1;
  ExpectEngineError([&] { Run(u"select a from t"); }, 20225, "Table is locked");
  EXPECT_EQ(FEnvironment.Log.LockAttempts, 3);
  EXPECT_EQ(FEnvironment.Log.LocksHeld, 0);
}

}  // namespace
}  // namespace vz::test
