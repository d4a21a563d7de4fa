// A query that asks for a live result reads the table's own cursor where it can; its rows
// must be exactly those the same query gives as a read-only copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/components/component_fixture.h"
#include "access/query/query.h"
#include "support/temp_folder.h"

namespace vz::test {
namespace {

// Longer than an index keeps of a string: rows that differ only after it.
const std::string kPrefix(30, 'p');

class LiveQuery : public ::testing::Test {
 protected:
  LiveQuery() {
    FDatabase.SetDatabaseName("LQ");
    FDatabase.SetDatabaseFileName(FFolder / "live.db");
    FDatabase.SetSilentMode(true);
    FDatabase.CreateDatabase();
    FDatabase.Open();
    FQuery.SetDatabaseName("LQ");
    Exec(
        "create table t (id integer primary key, a integer, b integer, s varchar(60), "
        "w varchar(60), m memo)");
    Exec("create index ix_s on t (s)");
    Exec("create index ix_w on t (w desc nocase)");
    Exec("create index ix_ba on t (b, a)");
    const char* const rows[] = {
        "1, 10, 1, '#b', '#B', 'one'",   "2, 20, 2, '#a', '#a', 'two'",
        "3, 10, 1, '#c', '#A', null",    "4, null, 2, null, '#b', 'four'",
        "5, 20, 1, '#aa', null, 'five'", "6, 10, null, 'short', '#c', 'one'",
    };
    for (std::string row : rows) {
      for (size_t at = row.find('#'); at != std::string::npos; at = row.find('#'))
        row.replace(at, 1, kPrefix);
      Exec("insert into t values (" + row + ")");
    }
  }
  ~LiveQuery() override {
    FQuery.Close();
    FQuery.UnPrepare();
    FDatabase.Close();
    Sessions().GetSessionByName("Default").DropConnections();
  }

  void Exec(const std::string& statement) {
    FQuery.SetSQL({statement});
    FQuery.ExecSQL();
  }

  // The rows of `sql`, the prefix shown as "#"; `readOnly` tells what the query reported.
  std::vector<std::string> Rows(const std::string& sql, bool live, bool& readOnly) {
    FQuery.Close();
    FQuery.UnPrepare();
    FQuery.SetRequestLive(live);
    FQuery.SetSQL({sql});
    FQuery.Open();
    readOnly = FQuery.GetReadOnly();
    std::vector<std::string> rows = RowsOf(FQuery);
    FQuery.Close();
    for (std::string& row : rows) {
      for (size_t at = row.find(kPrefix); at != std::string::npos; at = row.find(kPrefix))
        row.replace(at, kPrefix.size(), "#");
    }
    return rows;
  }

  // Both ways give `expected`; the live one reads the table (or not).
  void ExpectRows(const std::string& sql, const std::vector<std::string>& expected,
                  bool readsTable) {
    SCOPED_TRACE(sql);
    bool readOnly = false;
    EXPECT_EQ(Rows(sql, false, readOnly), expected);
    EXPECT_TRUE(readOnly);
    try {
      EXPECT_EQ(Rows(sql, true, readOnly), expected);
      EXPECT_EQ(readOnly, !readsTable);
    } catch (const std::exception& error) {
      ADD_FAILURE() << "live: " << error.what();
    }
  }

  TTempFolder FFolder;
  TVZDatabase FDatabase;
  TVZQuery FQuery;
};

TEST_F(LiveQuery, WhereOnColumnsTheSelectListLeavesOut) {
  ExpectRows("select a from t where b = 1", {"10", "10", "20"}, true);
  ExpectRows("select id from t where m = 'one'", {"1", "6"}, true);
  ExpectRows("select m, id from t where a = 10 and s > 'q'", {"one|6"}, true);
  ExpectRows("select w as x, id from t where s like '%a' and m <> ''", {"#a|2", "|5"}, true);
  ExpectRows("select id from t where upper(m) = 'FOUR' or b is null", {"4", "6"}, true);
}

TEST_F(LiveQuery, DistinctRowsComeFromACopy) {
  ExpectRows("select distinct a from t", {"10", "20", ""}, false);
  ExpectRows("select distinct b from t order by b", {"", "1", "2"}, false);
  ExpectRows("select distinct m from t where a = 10", {"one", ""}, false);
}

TEST_F(LiveQuery, OrderOfStringsLongerThanTheIndexKeeps) {
  ExpectRows("select s, id from t order by s", {"|4", "#a|2", "#aa|5", "#b|1", "#c|3", "short|6"},
             true);
  ExpectRows("select id, s from t where id < 6 order by s desc",
             {"3|#c", "1|#b", "5|#aa", "2|#a", "4|"}, true);
  ExpectRows("select w, id from t where id > 1 order by w desc, id",
             {"#c|6", "#b|4", "#A|3", "#a|2", "|5"}, true);
  ExpectRows("select b, s, id from t order by b, s",
             {"|short|6", "1|#aa|5", "1|#b|1", "1|#c|3", "2||4", "2|#a|2"}, true);
}

// The WHERE may pick another index to find the rows than the one that gives their order.
TEST_F(LiveQuery, OrderWithAWhereOnAnotherIndex) {
  ExpectRows("select id, s from t where id < 6 order by s", {"4|", "2|#a", "5|#aa", "1|#b", "3|#c"},
             true);
  ExpectRows("select b, a, id from t where id between 2 and 5 order by b, a",
             {"1|10|3", "1|20|5", "2||4", "2|20|2"}, true);
  ExpectRows("select distinct b, a from t where id > 1 order by b, a",
             {"|10", "1|10", "1|20", "2|", "2|20"}, false);
}

// A live result goes on from the row it stands on through the rows as they are now: rows
// another connection changed, added or deleted meanwhile read as the table now holds them.
// The row read first was read before the changes.
TEST_F(LiveQuery, AnotherConnectionChangesRowsWhileTheyAreRead) {
  struct Case {
    const char* Sql;
    // Rows passed before the other connection changes the table.
    int RowsBefore;
    std::vector<std::string> Rest;
  };
  const Case cases[] = {
      // Found through the index of b, read along the index of s.
      {"select id, s from t where b = 1 order by s", 0, {"5|#aa", "7|#bb", "3|#c", "6|short"}},
      {"select id, s from t where s > 'a' order by s",
       0,
       {"2|#a", "5|#aa", "7|#bb", "3|#c", "6|short"}},
      {"select id, s from t order by s", 1, {"2|#a", "5|#aa", "7|#bb", "3|#c", "6|short"}},
      // Storage order: the new row takes the place of the deleted one, before the reader.
      {"select id, s from t where b = 1", 0, {"1|#b", "2|#a", "3|#c", "5|#aa", "6|short"}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    TVZDatabase other;
    other.SetDatabaseName("LQ2");
    other.SetDatabaseFileName(FFolder / "live.db");
    other.SetSilentMode(true);
    other.Open();
    TVZQuery change;
    change.SetDatabaseName("LQ2");
    const auto exec = [&change](const std::string& statement) {
      change.SetSQL({statement});
      change.ExecSQL();
    };
    exec("start transaction");
    FQuery.Close();
    FQuery.UnPrepare();
    FQuery.SetRequestLive(true);
    FQuery.SetSQL({c.Sql});
    FQuery.Open();
    ASSERT_FALSE(FQuery.GetReadOnly());
    for (int n = 0; n < c.RowsBefore; ++n) FQuery.Next();
    exec("update t set b = 1 where id in (2, 6)");
    exec("delete from t where id = 1");
    exec("insert into t values (7, 0, 1, '" + kPrefix + "bb', null, null)");
    exec("commit");
    std::vector<std::string> rest;
    for (; !FQuery.GetEof(); FQuery.Next())
      rest.push_back(FQuery.GetField(0).GetAsString() + "|" + FQuery.GetField(1).GetAsString());
    for (std::string& row : rest) {
      for (size_t at = row.find(kPrefix); at != std::string::npos; at = row.find(kPrefix))
        row.replace(at, kPrefix.size(), "#");
    }
    EXPECT_EQ(rest, c.Rest);
    FQuery.Close();
    // Back to the rows as they were.
    exec("delete from t where id = 7");
    exec("insert into t values (1, 10, 1, '" + kPrefix + "b', '" + kPrefix + "B', 'one')");
    exec("update t set b = 2 where id = 2");
    exec("update t set b = null where id = 6");
    change.Close();
    other.Close();
  }
}

}  // namespace
}  // namespace vz::test
