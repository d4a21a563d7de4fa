// A run of INSERTs, each its own SQL text: inside a transaction the table they write to
// stays open from one statement to the next. The rows stay the transaction's, and once
// the transaction is over or the SQL is another statement, the table is free again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/components/component_fixture.h"
#include "access/query/query.h"
#include "support/temp_folder.h"

namespace vz::test {
namespace {

class InsertRun : public ::testing::Test {
 protected:
  InsertRun() {
    CreateVerkDatabase(FFolder / "Quillet.db", {{1, HostDateTime(2024, 3, 1, 0), "one"}});
    FDatabase.SetDatabaseName("QL");
    FDatabase.SetDatabaseFileName(FFolder / "Quillet.db");
    FDatabase.SetSilentMode(true);
    FDatabase.Open();
    FQuery.SetDatabaseName("QL");
  }

  ~InsertRun() override {
    FQuery.Close();
    FQuery.UnPrepare();
    if (FDatabase.GetInTransaction()) FDatabase.Rollback();
    FDatabase.Close();
    Sessions().GetSessionByName("Default").DropConnections();
  }

  void Exec(TVZQuery& query, const std::string& statement) {
    query.SetSQL({statement});
    query.ExecSQL();
  }
  void Insert(int id) {
    Exec(FQuery, "insert into verk (id, Texti) values (" + std::to_string(id) + ", 'x')");
  }

  std::vector<std::string> Ids() {
    TVZQuery reader;
    reader.SetDatabaseName("QL");
    reader.SetSQL({"select id from verk"});
    reader.Open();
    std::vector<std::string> ids;
    for (; !reader.GetEof(); reader.Next()) ids.push_back(reader.FieldByName("id").GetAsString());
    reader.Close();
    return ids;
  }

  TTempFolder FFolder;
  TVZDatabase FDatabase;
  TVZQuery FQuery;
};

TEST_F(InsertRun, RowsStayTheTransactionsAndTheTableIsFreeAfterwards) {
  FDatabase.StartTransaction();
  for (int id = 10; id < 13; ++id) Insert(id);
  Exec(FQuery, "update verk set Texti = 'u' where id = 11");
  Insert(20);
  FDatabase.Rollback();
  EXPECT_EQ(Ids(), (std::vector<std::string>{"1"}));

  FDatabase.StartTransaction();
  for (int id = 30; id < 33; ++id) Insert(id);
  FDatabase.Commit(true);
  // The next INSERT text, not yet run: the transaction is over, so nothing holds the table.
  FQuery.SetSQL({"insert into verk (id, Texti) values (40, 'y')"});
  TVZQuery other;
  other.SetDatabaseName("QL");
  Exec(other, "drop table verk");
  EXPECT_FALSE(FDatabase.TableExists("verk"));
}

}  // namespace
}  // namespace vz::test
