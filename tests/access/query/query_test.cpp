/*
 * Exercises TVZQuery against a read-only verk table of six rows stored out of id order. It covers
 * parameterized export queries, ordering with and without a serving index, the parameter list kept
 * in step with the SQL text, engine errors that must leave the query closed, and a live request.
 * The fixture opens the database before the query names it, and the destructor closes the query,
 * then the database, then drops the session's connections. ExportRows walks from the current row
 * to EOF, so it reads only after an Open.
 */
#include "access/query/query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/components/component_fixture.h"
#include "support/engine_error.h"
#include "support/temp_folder.h"

namespace vz::test {
namespace {

const std::vector<std::string> kExportSQL = {"select id, DagsTimi, Texti", "from verk",
                                             "where dagstimi >= :dagsfra and dagstimi <= :dagstil"};

class QueryComponent : public ::testing::Test {
 protected:
  QueryComponent() {
    // Ids are stored as 6, 2, 4, 1, 5, 3, and the times sit on the range edges: 86399999 ms is
    // 23:59:59.999, the last moment of a day, and 0 is midnight. Row 4 has no date and row 6 has
    // an empty text.
    CreateVerkDatabase(FFolder / "Quillet.db",
                       {{6, HostDateTime(2024, 3, 1, 43200000), ""},
                        {2, HostDateTime(2024, 3, 2, 86399999), "last day, \"last\" moment"},
                        {4, std::nullopt, "no date"},
                        {1, HostDateTime(2024, 3, 1, 0), "first day, midnight"},
                        {5, HostDateTime(2024, 2, 29, 86399999), "before"},
                        {3, HostDateTime(2024, 3, 3, 0), "after"}});
    FDatabase.SetDatabaseName("QL");
    FDatabase.SetDatabaseFileName(FFolder / "Quillet.db");
    FDatabase.SetReadOnly(true);
    FDatabase.SetSilentMode(true);
    FDatabase.Open();
    FQuery.SetDatabaseName("QL");
  }

  ~QueryComponent() override {
    FQuery.Close();
    FQuery.UnPrepare();
    FDatabase.Close();
    // The session keeps the TEMP database of result tables connected; let it go while the
    // process's database list still exists.
    Sessions().GetSessionByName("Default").DropConnections();
  }

  // SetSQL must come first so that ParamByName finds dagsfra and dagstil in the list built from
  // kExportSQL.
  void OpenExport(double from, double to) {
    FQuery.SetSQL(kExportSQL);
    FQuery.ParamByName("dagsfra").SetAsDateTime(from);
    FQuery.ParamByName("dagstil").SetAsDateTime(to);
    FQuery.Open();
  }

  // "dagstimi|texti" of every row, read as the export reads them.
  std::vector<std::string> ExportRows() {
    std::vector<std::string> rows;
    for (; !FQuery.GetEof(); FQuery.Next()) {
      rows.push_back(FQuery.FieldByName("dagstimi").GetAsString() + "|" +
                     FQuery.FieldByName("texti").GetAsString());
    }
    return rows;
  }

  TTempFolder FFolder;
  TVZDatabase FDatabase;
  TVZQuery FQuery;
};

TEST_F(QueryComponent, ExportQueryReadsTheRowsOfTheRangeFromAReadOnlyResult) {
  // The range is 2024-03-01 00:00 through 2024-03-02 23:59:59.999, so ids 6, 2 and 1 match. Id 5,
  // one millisecond before the start, and id 3, at midnight after the end, do not. The rows come
  // in storage order, not by date.
  OpenExport(HostDateTime(2024, 3, 1), HostDateTime(2024, 3, 2, 86399999));
  EXPECT_TRUE(FQuery.GetReadOnly());
  EXPECT_EQ(FQuery.GetFieldCount(), 3);
  // A zero time of day prints as the date alone, so midnight shows as "2024-03-01".
  EXPECT_EQ(ExportRows(), (std::vector<std::string>{"2024-03-01 12:00:00|",
                                                    "2024-03-02 23:59:59|last day, \"last\" moment",
                                                    "2024-03-01|first day, midnight"}));

  // A second open takes the parameter values of then.
  FQuery.Close();
  FQuery.ParamByName("dagsfra").SetAsDateTime(HostDateTime(2024, 3, 3));
  FQuery.ParamByName("dagstil").SetAsDateTime(HostDateTime(2024, 3, 3, 86399999));
  FQuery.Open();
  EXPECT_EQ(ExportRows(), (std::vector<std::string>{"2024-03-03|after"}));

  // A range that holds nothing, or runs backwards, is an empty result.
  FQuery.Close();
  // Going from 03-02 to 03-01, no row can be both >= the start and <= the end, so the open
  // succeeds at EOF instead of failing.
  FQuery.ParamByName("dagsfra").SetAsDateTime(HostDateTime(2024, 3, 2));
  FQuery.ParamByName("dagstil").SetAsDateTime(HostDateTime(2024, 3, 1));
  FQuery.Open();
  EXPECT_TRUE(FQuery.GetEof());
}

TEST_F(QueryComponent, OrderByAndParametersOfOtherTypes) {
  // The order of the primary index, in which the rows were not stored.
  FQuery.SetSQL(
      {"select Texti as t, id from verk where id >= :low and id <> :skip", "order by id"});
  FQuery.ParamByName("low").SetAsInteger(3);
  FQuery.ParamByName("skip").SetAsInteger(5);
  FQuery.Open();
  // Id 5 is dropped by :skip and ids below 3 by :low; row 6 has an empty Texti, giving "|6".
  EXPECT_EQ(RowsOf(FQuery), (std::vector<std::string>{"after|3", "no date|4", "|6"}));
  EXPECT_EQ(FQuery.GetField(0).GetFieldName(), "t");

  // An order no index of the table serves is made on the result.
  FQuery.Close();
  // Descending DagsTimi puts row 4, which has no date, last; id is a tiebreak that none of these
  // dates needs.
  FQuery.SetSQL({"select id, DagsTimi from verk where id <> :skip order by DagsTimi desc, id"});
  FQuery.ParamByName("skip").SetAsInteger(5);
  FQuery.Open();
  EXPECT_EQ(RowsOf(FQuery),
            (std::vector<std::string>{"3|2024-03-03", "2|2024-03-02 23:59:59",
                                      "6|2024-03-01 12:00:00", "1|2024-03-01", "4|"}));
}

TEST_F(QueryComponent, ParameterListFollowsTheSQLText) {
  FQuery.SetSQL(kExportSQL);
  ASSERT_EQ(FQuery.GetParamCount(), 2);
  EXPECT_EQ(FQuery.GetParam(0).GetName(), "dagsfra");
  EXPECT_EQ(FQuery.GetParam(1).GetName(), "dagstil");
  // The lookup ignores case: DAGSFRA returns the very same parameter object as index 0.
  EXPECT_EQ(&FQuery.ParamByName("DAGSFRA"), &FQuery.GetParam(0));
  EXPECT_EQ(FQuery.GetText(),
            "select id, DagsTimi, Texti\r\nfrom verk\r\nwhere dagstimi >= ? and dagstimi <= ?");
  // A parameter that has been given no value yet has unknown type.
  EXPECT_EQ(FQuery.GetParam(0).GetDataType(), TFieldType::ftUnknown);

  FQuery.ParamByName("dagstil").SetAsDateTime(HostDateTime(2024, 1, 1));
  // The new text keeps the value and type of a parameter whose name reappears, matched without
  // regard to case (DAGSTIL), while a new name such as other starts unbound.
  FQuery.SetSQL({"select * from verk where dagstimi <= :DAGSTIL or id = :other"});
  ASSERT_EQ(FQuery.GetParamCount(), 2);
  EXPECT_EQ(FQuery.GetParam(0).GetDataType(), TFieldType::ftDateTime);
  EXPECT_EQ(FQuery.GetParam(0).GetAsDateTime(), HostDateTime(2024, 1, 1));
  EXPECT_FALSE(FQuery.GetParam(1).GetBound());

  try {
    FQuery.ParamByName("missing");
    ADD_FAILURE() << "no error";
  } catch (const EVZComponentError& error) {
    EXPECT_STREQ(error.what(), "Parameter 'missing' not found");
  }
}

TEST_F(QueryComponent, StatementErrorsLeaveTheQueryClosed) {
  struct Case {
    std::vector<std::string> SQL;
    int32_t Code;
    std::string Text;
  };
  const Case cases[] = {
      {{";"}, 30142, "No SQL statement available"},
      {{"select id from nothere"}, 10303, "Error on opening table \"nothere\""},
      {{"select nope from verk"}, 10305, "Cannot find field nope"},
      {{"select id from verk where"}, 30118, "Unexpected end of SQL command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.SQL.front());
    FQuery.SetSQL(c.SQL);
    // After each failed Open the query must be neither active nor prepared, so the next case's
    // SetSQL begins from a closed query.
    ExpectEngineError([&] { FQuery.Open(); }, c.Code, c.Text);
    EXPECT_FALSE(FQuery.GetActive());
    EXPECT_FALSE(FQuery.GetPrepared());
  }
  // The database keeps working for the next statement.
  FQuery.SetSQL({"select id from verk where id = 1"});
  FQuery.Open();
  EXPECT_EQ(RowsOf(FQuery), (std::vector<std::string>{"1"}));
}

TEST_F(QueryComponent, LiveRequestReadsTheTable) {
  // With the live request the rows come in storage order, 2 before 1, since only ids 2 and 1 pass
  // the filter.
  FQuery.SetRequestLive(true);
  FQuery.SetSQL({"select id, Texti from verk where id < 3"});
  FQuery.Open();
  EXPECT_EQ(RowsOf(FQuery),
            (std::vector<std::string>{"2|last day, \"last\" moment", "1|first day, midnight"}));
}

}  // namespace
}  // namespace vz::test
