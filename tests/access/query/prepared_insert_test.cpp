// One INSERT prepared once and run once per row, as a program fills a table: every run
// stores the parameter values of then, whatever their types, exactly as a statement
// prepared anew with those values would; and a table changed or dropped between runs is
// met as it is now.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "access/components/component_fixture.h"
#include "access/query/query.h"
#include "support/engine_error.h"
#include "support/temp_folder.h"

namespace vz::test {
namespace {

constexpr const char* kColumns =
    "(i integer, l largeint, s varchar(8), f float, lo boolean, d date, dt datetime, m memo, "
    "wm widememo)";
constexpr const char* kValues = " values (:i, :l, :s, :f, :lo, :d, :dt, :m, :wm)";

class PreparedInsert : public ::testing::Test {
 protected:
  PreparedInsert() {
    CreateVerkDatabase(FFolder / "Quillet.db", {});
    FDatabase.SetDatabaseName("QL");
    FDatabase.SetDatabaseFileName(FFolder / "Quillet.db");
    FDatabase.SetSilentMode(true);
    FDatabase.Open();
    FQuery.SetDatabaseName("QL");
    FOther.SetDatabaseName("QL");
  }

  ~PreparedInsert() override {
    for (TVZQuery* query : {&FQuery, &FOther}) {
      query->Close();
      query->UnPrepare();
    }
    if (FDatabase.GetInTransaction()) FDatabase.Rollback();
    FDatabase.Close();
    Sessions().GetSessionByName("Default").DropConnections();
  }

  void Exec(TVZQuery& query, const std::string& statement) {
    query.SetSQL({statement});
    query.ExecSQL();
  }

  std::vector<std::string> Rows(const std::string& select) {
    FOther.SetSQL({select});
    FOther.Open();
    std::vector<std::string> rows = RowsOf(FOther);
    FOther.Close();
    return rows;
  }

  TTempFolder FFolder;
  TVZDatabase FDatabase;
  TVZQuery FQuery;
  TVZQuery FOther;
};

using TParamsSetter = std::function<void(TVZQuery&)>;

// The message of the error the action raises, engine error or conversion error alike; empty
// when it raises none.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return {};
}

TEST_F(PreparedInsert, EveryRunStoresTheValuesOfThenAsAStatementPreparedAnew) {
  Exec(FOther, std::string("create table p ") + kColumns);
  Exec(FOther, std::string("create table q ") + kColumns);
  const std::vector<TParamsSetter> runs = {
      [](TVZQuery& q) {
        q.ParamByName("i").SetAsInteger(1);
        q.ParamByName("l").SetValue({THostVariantKind::hvInt64, int64_t{1} << 40});
        q.ParamByName("s").SetAsString("one");
        q.ParamByName("f").SetAsFloat(1.5);
        q.ParamByName("lo").SetValue({THostVariantKind::hvBoolean, true});
        q.ParamByName("d").SetAsDateTime(HostDateTime(2024, 3, 1));
        q.ParamByName("dt").SetAsDateTime(HostDateTime(2024, 3, 1, 43200000));
        q.ParamByName("m").SetAsString(std::string(3000, 'm'));
        q.ParamByName("wm").SetAsString("wide \xC3\xBE");
      },
      // Every value NULL.
      [](TVZQuery& q) {
        for (TVZParam& param : q.Params()) param.Clear();
      },
      // Values of other types than the columns', converted on the way in.
      [](TVZQuery& q) {
        q.ParamByName("i").SetAsString("42");
        q.ParamByName("l").SetAsInteger(-7);
        q.ParamByName("s").SetAsInteger(123);
        q.ParamByName("f").SetAsInteger(3);
        q.ParamByName("lo").SetAsInteger(0);
        q.ParamByName("d").SetAsString("2024-02-29");
        q.ParamByName("dt").SetAsString("2024-02-29 23:59:59");
        q.ParamByName("m").SetAsInteger(5);
        q.ParamByName("wm").SetAsFloat(2.25);
      },
      // Some NULL, some not; a text as long as the column.
      [](TVZQuery& q) {
        q.ParamByName("i").SetAsInteger(-2147483647);
        q.ParamByName("s").SetAsString("12345678");
        q.ParamByName("d").Clear();
        q.ParamByName("m").Clear();
      },
      // Values the columns refuse: the run fails, the next one goes on.
      [](TVZQuery& q) { q.ParamByName("s").SetAsString("too long for it"); },
      [](TVZQuery& q) { q.ParamByName("i").SetAsString("not a number"); },
      [](TVZQuery& q) {
        q.ParamByName("i").SetAsInteger(9);
        q.ParamByName("s").SetAsString("");
      },
  };
  FQuery.SetSQL({std::string("insert into p") + kValues});
  FQuery.Prepare();
  TVZQuery fresh;
  fresh.SetDatabaseName("QL");
  int stored = 0;
  for (size_t run = 0; run < runs.size(); ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    runs[run](FQuery);
    const std::string prepared = ErrorOf([&] { FQuery.ExecSQL(); });
    fresh.SetSQL({std::string("insert into q") + kValues});
    for (int32_t i = 0; i < FQuery.GetParamCount(); ++i) fresh.GetParam(i) = FQuery.GetParam(i);
    EXPECT_EQ(prepared, ErrorOf([&] { fresh.ExecSQL(); }));
    if (prepared.empty()) ++stored;
  }
  fresh.UnPrepare();
  EXPECT_EQ(stored, 5);
  const std::vector<std::string> rows = Rows("select * from p");
  EXPECT_EQ(rows, Rows("select * from q"));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[1], "||||||||");
  EXPECT_EQ(rows[2].substr(0, 12), "42|-7|123|3|");
}

TEST_F(PreparedInsert, ATableChangedOrDroppedBetweenRunsIsMetAsItIsNow) {
  Exec(FOther, "create table p (i integer, s varchar(8))");
  FQuery.SetSQL({"insert into p values (:i, :s)"});
  FQuery.Prepare();
  const auto run = [this](int32_t i, const std::string& s) {
    FQuery.ParamByName("i").SetAsInteger(i);
    FQuery.ParamByName("s").SetAsString(s);
    FQuery.ExecSQL();
  };
  run(1, "one");
  Exec(FOther, "alter table p add (x integer)");
  run(2, "two");
  EXPECT_EQ(Rows("select * from p"), (std::vector<std::string>{"1|one|", "2|two|"}));
  // The values go by position into the columns of now.
  Exec(FOther, "alter table p drop (s)");
  EXPECT_EQ(ErrorOf([&] { run(3, "three"); }), "'three' is not a valid integer value");
  run(3, "33");
  EXPECT_EQ(Rows("select * from p"), (std::vector<std::string>{"1|", "2|", "3|33"}));
  Exec(FOther, "drop table p");
  EXPECT_EQ(ErrorOf([&] { run(4, "four"); }),
            "Error on opening table \"p\" (InMemory = 0) in SQL query: Table 'p' not exists. - "
            "Native error: 30396 - Native error: 10303");
  Exec(FOther, "create table p (i integer, s varchar(8))");
  run(5, "five");
  EXPECT_EQ(Rows("select * from p"), (std::vector<std::string>{"5|five"}));
}

}  // namespace
}  // namespace vz::test
