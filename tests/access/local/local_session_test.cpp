/*
 * Tests how TVZLocalSession connects to database files through one TVZDatabaseDataList. Sessions
 * on one file share a database data object until the last of them disconnects. The read-only and
 * multi-user settings of an earlier connection bind later ones, and a wrong password or a missing
 * file leaves the session unconnected. NewSession only configures a session, and each test
 * connects it itself. CreateFile makes the file through its own session, which is gone once it
 * returns.
 */
#include "access/local/local_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "cursor_table.h"
#include "support/engine_error.h"
#include "support/temp_folder.h"

namespace vz {
namespace {

using test::ExpectEngineError;

class LocalSessionTest : public ::testing::Test {
 protected:
  std::unique_ptr<TVZLocalSession> NewSession(const std::string& alias, const std::string& file,
                                              bool readOnly = false, bool multiUser = false) {
    auto session = std::make_unique<TVZLocalSession>(FDatabases);
    session->FDatabaseName = alias;
    session->FDatabaseFileName = file;
    session->FReadOnly = readOnly;
    session->FMultiUser = multiUser;
    return session;
  }
  std::string CreateFile(const std::string& name, const std::string& password = {}) {
    // The creating session is a local unique_ptr destroyed on return, so the file exists but no
    // session holds it when a test connects.
    auto session = NewSession("CREATOR", FFolder / name);
    session->FPassword.Password = password;
    session->CreateDatabase();
    return FFolder / name;
  }

  test::TTempFolder FFolder;
  TVZDatabaseDataList FDatabases;
};

TEST_F(LocalSessionTest, ConnectionsToOneFileShareItsDatabaseData) {
  const std::string file = CreateFile("a.db");
  // The sub folder is created so that sub/../a.db runs through an existing folder to the same
  // file.
  std::filesystem::create_directory(FFolder / "sub");
  auto first = NewSession("QL", file);
  auto second = NewSession("OTHER", FFolder / "sub/../a.db");
  first->SetConnected(true);
  second->SetConnected(true);
  ASSERT_NE(first->GetDatabaseData(), nullptr);
  EXPECT_EQ(first->GetDatabaseData(), second->GetDatabaseData());
  TVZDatabaseData* shared = first->GetDatabaseData();
  // The database data stays in the list while the second session still uses it, page manager
  // included.
  first->SetConnected(false);
  EXPECT_TRUE(FDatabases.Contains(*shared));
  EXPECT_NE(second->GetDiskDatabaseData()->GetPageManager(), nullptr);
  second->SetConnected(false);
  EXPECT_FALSE(FDatabases.Contains(*shared));
  EXPECT_FALSE(second->GetConnected());
}

// Names that differ only in case are two files here: sharing one database data would make
// the second connection read and write the first file.
TEST_F(LocalSessionTest, FileNamesDifferingInCaseAreDifferentDatabases) {
  auto lower = NewSession("L", CreateFile("case.db"));
  auto upper = NewSession("U", CreateFile("CASE.db"));
  lower->SetConnected(true);
  upper->SetConnected(true);
  EXPECT_NE(lower->GetDatabaseData(), upper->GetDatabaseData());
}

// Single-user connections under two session names: the second one must see every commit of
// the first, never index pages it cached before them beside record pages changed since (an
// index order that is no order, rows of neither state, a stale count).
TEST_F(LocalSessionTest, ConnectionsUnderAnotherSessionNameSeeEveryCommit) {
  const std::string file = CreateFile("named.db");
  auto writer = NewSession("W", file);
  writer->FSessionName = "First";
  writer->SetConnected(true);
  test::TCursorTable::Create(*writer, "items");
  test::TCursorTable written(*writer, "items");
  test::TModelTable model;
  // Each id gives a fixed row: id 5 gets group 5, a name of 6 letters and a memo of 25, and the
  // letter marks the phase that wrote it.
  const auto row = [](int32_t id, char name) {
    test::TModelRow made;
    made.Id = id;
    made.Group = id % 7;
    made.Name = std::string(1 + id % 9, name);
    made.Memo = std::string(static_cast<size_t>(20 + id % 300), name);
    return made;
  };
  for (int32_t id = 1; id <= 300; ++id) {
    ASSERT_TRUE(written.Insert(row(id, 'a')));
    model.Rows[id] = row(id, 'a');
  }

  auto reader = NewSession("R", file);
  reader->FSessionName = "Second";
  reader->SetConnected(true);
  test::TCursorTable read(*reader, "items");
  // The reader reads every row through ByName before the writer changes anything.
  ASSERT_EQ(read.Rows(test::TModelIndex::miName).size(), 300u);

  // Ids 1, 4, ..., 298 are deleted (100 rows), ids 2, 5, ..., 299 are rewritten with 'b' (100
  // rows) and ids 301 to 420 are added (120 rows). That leaves 320 rows.
  for (int32_t id = 1; id <= 300; id += 3) {
    ASSERT_TRUE(written.Delete(id));
    model.Rows.erase(id);
  }
  for (int32_t id = 2; id <= 300; id += 3) {
    ASSERT_TRUE(written.Update(id, row(id, 'b')));
    model.Rows[id] = row(id, 'b');
  }
  for (int32_t id = 301; id <= 420; ++id) {
    ASSERT_TRUE(written.Insert(row(id, 'c')));
    model.Rows[id] = row(id, 'c');
  }

  std::vector<test::TModelRow> rows;
  // ErrorMessageOf returns an empty text when the read raises nothing.
  EXPECT_EQ(test::ErrorMessageOf([&] { rows = read.Rows(test::TModelIndex::miName); }), "");
  // The rows are sorted before comparing, so equal names in ByName order need not match the
  // model's order.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, model.SortedRows());
  EXPECT_EQ(read.Keys(test::TModelIndex::miGroup), model.KeysInOrder(test::TModelIndex::miGroup));
  EXPECT_EQ(read.Cursor().GetRecordCount(), static_cast<int64_t>(model.Rows.size()));
}

TEST_F(LocalSessionTest, ReadOnlyOfEitherConnectionMakesTheLaterOneReadOnly) {
  struct TCase {
    bool FirstReadOnly, SecondReadOnly, SecondEffective;
  } cases[] = {{true, false, true}, {false, true, true}, {false, false, false}};
  const std::string file = CreateFile("ro.db");
  // The sessions of one case are destroyed at the end of its iteration, so each case connects to
  // the file afresh.
  for (const TCase& c : cases) {
    auto first = NewSession("A", file, c.FirstReadOnly);
    auto second = NewSession("B", file, c.SecondReadOnly);
    first->SetConnected(true);
    second->SetConnected(true);
    EXPECT_EQ(first->FReadOnly, c.FirstReadOnly);
    EXPECT_EQ(second->FReadOnly, c.SecondEffective) << c.FirstReadOnly << c.SecondReadOnly;
  }
}

TEST_F(LocalSessionTest, FailedConnectionsLeaveTheSessionUnconnected) {
  const std::string plain = CreateFile("plain.db");
  const std::string secret = CreateFile("secret.db", "sesame");
  auto multi = NewSession("M", plain, false, true);
  multi->SetConnected(true);
  // The multi-user connection gets a session id of 0 or more, and a single-user connection to the
  // same file is then refused.
  EXPECT_GE(multi->FSessionID, 0);
  auto single = NewSession("S", plain);
  ExpectEngineError([&] { single->SetConnected(true); }, 20235,
                    "Cannot open database in multi-user and signle-user mode at the same time");
  EXPECT_FALSE(single->GetConnected());

  auto owner = NewSession("O", secret);
  owner->FPassword.Password = "sesame";
  owner->SetConnected(true);
  // A wrong and an empty password are both refused while the owner is connected.
  for (const char* wrong : {"other", ""}) {
    auto intruder = NewSession("I", secret);
    intruder->FPassword.Password = wrong;
    ExpectEngineError([&] { intruder->SetConnected(true); }, 20298,
                      "Database password is invalid.");
    EXPECT_FALSE(intruder->GetConnected());
  }
  auto friendly = NewSession("F", secret);
  friendly->FPassword.Password = "sesame";
  friendly->SetConnected(true);
  EXPECT_EQ(friendly->GetDatabaseData(), owner->GetDatabaseData());

  auto missing = NewSession("X", FFolder / "missing.db");
  // Only a nonzero error code is required for a file that does not exist.
  EXPECT_NE(test::ErrorCodeOf([&] { missing->SetConnected(true); }), 0);
  EXPECT_FALSE(missing->GetConnected());
}

TEST_F(LocalSessionTest, CreatingAnOpenDatabaseIsRefused) {
  const std::string file = CreateFile("open.db");
  auto open = NewSession("QL", file);
  open->SetConnected(true);
  // The new session is a temporary, and creating over a file that another session holds open is
  // refused.
  ExpectEngineError([&] { NewSession("NEW", file)->CreateDatabase(); }, 20092,
                    "Cannot create database. Database is already open");
}

TEST_F(LocalSessionTest, TransactionEndsNeedATransaction) {
  auto session = NewSession("QL", CreateFile("tx.db"));
  session->SetConnected(true);
  const char* text = "Database is not within a transaction. Cannot perform operation";
  // Commit and Rollback without StartTransaction raise the same error.
  ExpectEngineError([&] { session->Commit(true); }, 20229, text);
  ExpectEngineError([&] { session->Rollback(); }, 20229, text);
  for (bool commit : {true, false}) {
    session->StartTransaction();
    EXPECT_TRUE(session->FInTransaction);
    // Both ways of ending the transaction clear FInTransaction.
    commit ? session->Commit(false) : session->Rollback();
    EXPECT_FALSE(session->FInTransaction);
  }
}

TEST_F(LocalSessionTest, TablesOfAnUnconnectedSessionAreReadThroughATemporaryConnection) {
  auto session = NewSession("QL", CreateFile("tables.db"));
  std::vector<std::string> tables = {"stale"};
  // The stale entry is removed: the list is replaced by the file's tables, of which there are
  // none.
  session->GetTablesList(tables);
  EXPECT_TRUE(tables.empty());
  EXPECT_FALSE(session->TableExists("verk"));
  // Listing the tables and checking for one leave the session unconnected.
  EXPECT_FALSE(session->GetConnected());
}

// A stand-in for the built-in databases, which the SQL engine provides.
class TBuiltInDatabase : public TVZDatabaseData {
 public:
  TBuiltInDatabase() : TVZDatabaseData("MEMORY") {}
  void ConnectSession(TVZSessionConnection& session) override {
    // Each session that connects here gets session id 0.
    session.SessionID = 0;
    FSessionList.push_back(&session);
  }
  void DisconnectSession(TVZSessionConnection& session) override {
    std::erase(FSessionList, &session);
  }
  bool FreeIfNoSessionsConnected() override { return false; }
  void GetTablesList(std::vector<std::string>& list) override { list = {"TEMPORARY_TABLE_1"}; }
  void CreateDatabase() override {}
  int32_t GetNewObjectId() override { return 1; }
  void Commit(int32_t, bool) override {}
  void Rollback(int32_t) override {}
  void FlushBuffers() override {}
  TVZPageManager* GetBasePageManager() override { return nullptr; }
};

TEST_F(LocalSessionTest, BuiltInAliasesUseTheBuiltInDatabases) {
  auto memory = std::make_unique<TBuiltInDatabase>();
  TBuiltInDatabase* memoryData = memory.get();
  FDatabases.SetMemoryDatabase(std::move(memory));
  FDatabases.SetTemporaryDatabase(std::make_unique<TBuiltInDatabase>());
  // Two rounds show that the same memory database object is found again after its session
  // disconnected.
  for (int round = 0; round < 2; ++round) {
    auto session = NewSession("MEMORY", "");
    session->SetConnected(true);
    EXPECT_EQ(session->GetDatabaseData(), memoryData);
    // A built-in database is not a disk database, so GetDiskDatabaseData gives null.
    EXPECT_EQ(session->GetDiskDatabaseData(), nullptr);
    // The lower-case name matches TEMPORARY_TABLE_1 from the built-in list, so the table lookup
    // ignores case.
    EXPECT_TRUE(session->TableExists("temporary_table_1"));
    session->SetConnected(false);
  }
  auto temp = NewSession("TEMP", "");
  temp->SetConnected(true);
  EXPECT_NE(temp->GetDatabaseData(), memoryData);
  // Matching the built-in aliases is exact: another case names a file.
  auto lowerCase = NewSession("memory", FFolder / "none.db");
  // Connecting then fails on the missing file none.db.
  EXPECT_NE(test::ErrorCodeOf([&] { lowerCase->SetConnected(true); }), 0);
}

}  // namespace
}  // namespace vz
