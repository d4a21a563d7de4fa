// Data-definition statements inside a transaction. The changes of the file's definitions
// cannot be undone by a rollback, so each such statement refuses to run in a transaction
// with an engine error; TRUNCATE TABLE deletes rows, which the rollback brings back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/components/component_fixture.h"
#include "access/query/query.h"
#include "support/engine_error.h"
#include "support/temp_folder.h"

namespace vz::test {
namespace {

// Each test gets a new database file in its own temporary folder, holding table verk with the rows
// 1 and 2 and, made before any transaction starts, an index ix_when on dagstimi.
class DDLInTransaction : public ::testing::Test {
 protected:
  DDLInTransaction() {
    CreateVerkDatabase(FFolder / "Quillet.db", {{1, HostDateTime(2024, 3, 1, 0), "one"},
                                                {2, HostDateTime(2024, 3, 2, 0), "two"}});
    FDatabase.SetDatabaseName("QL");
    FDatabase.SetDatabaseFileName(FFolder / "Quillet.db");
    FDatabase.SetSilentMode(true);
    FDatabase.Open();
    FQuery.SetDatabaseName("QL");
    // The index has to exist before the transaction, so that "drop index verk.ix_when" among the
    // cases is refused for the transaction and not for a missing index.
    Exec("create index ix_when on verk (dagstimi)");
  }

  // The query is closed and unprepared before the database closes, and a transaction left open by
  // a failed expectation is rolled back first, so the database never closes inside one.
  ~DDLInTransaction() override {
    FQuery.Close();
    FQuery.UnPrepare();
    if (FDatabase.GetInTransaction()) FDatabase.Rollback();
    FDatabase.Close();
    Sessions().GetSessionByName("Default").DropConnections();
  }

  void Exec(const std::string& statement) {
    FQuery.SetSQL({statement});
    FQuery.ExecSQL();
  }

  std::vector<std::string> Ids() {
    FQuery.SetSQL({"select id from verk"});
    FQuery.Open();
    std::vector<std::string> ids;
    for (; !FQuery.GetEof(); FQuery.Next()) ids.push_back(FQuery.FieldByName("id").GetAsString());
    FQuery.Close();
    return ids;
  }

  TTempFolder FFolder;
  TVZDatabase FDatabase;
  TVZQuery FQuery;
};

// Each case pairs a statement with the engine error code and the operation name its message must
// carry; several ALTER TABLE forms are expected to report the same code and operation.
TEST_F(DDLInTransaction, DefinitionChangesAreRefusedAndChangeNothing) {
  const struct {
    const char* Statement;
    int32_t Code;
    const char* Operation;
  } cases[] = {
      {"create table t (a integer)", 30248, "CreateTable"},
      {"drop table verk", 30250, "DeleteTable"},
      {"rename table verk to v", 20181, "RenameTable"},
      {"alter table verk rename to v", 30265, "RenameTable"},
      {"alter table verk add (b integer)", 30265, "RenameTable"},
      {"alter table verk drop dagstimi", 30265, "RenameTable"},
      {"alter table verk rename column texti to t", 30265, "RenameField"},
      {"create index ix on verk (id)", 20175, "AddIndex"},
      {"drop index verk.ix_when", 20176, "DeleteIndex"},
  };
  FDatabase.StartTransaction();
  for (const auto& c : cases) {
    // The statement must end in an engine error; its code and message are then checked, with the
    // statement named in any failure.
    const TEngineErrorSeen seen = EngineErrorOf([&] { Exec(c.Statement); });
    EXPECT_EQ(seen.Code, c.Code) << c.Statement << ": " << seen.Message;
    EXPECT_NE(seen.Message.find(std::string("Cannot perform '") + c.Operation +
                                "' operation on a database in transaction"),
              std::string::npos)
        << c.Statement << ": " << seen.Message;
  }
  // After the rollback, verk must still be the only table, with both its columns and row 1's text,
  // so none of the refused statements changed a definition or a row.
  FDatabase.Rollback();
  EXPECT_EQ(FDatabase.GetTablesList(), std::vector<std::string>{"verk"});
  FQuery.SetSQL({"select id, texti from verk where id = 1"});
  FQuery.Open();
  EXPECT_EQ(FQuery.GetFieldCount(), 2);
  EXPECT_EQ(FQuery.FieldByName("texti").GetAsString(), "one");
  FQuery.Close();
  // Outside the transaction the same DROP INDEX must now run without an error.
  Exec("drop index verk.ix_when");
}

TEST_F(DDLInTransaction, TruncateIsUndoneByTheRollback) {
  FDatabase.StartTransaction();
  Exec("truncate table verk");
  // Inside the transaction the truncated table already reads as empty.
  EXPECT_TRUE(Ids().empty());
  FDatabase.Rollback();
  // The rollback brings back both rows.
  EXPECT_EQ(Ids(), (std::vector<std::string>{"1", "2"}));
}

}  // namespace
}  // namespace vz::test
