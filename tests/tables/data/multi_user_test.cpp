// Two sessions of one process on a multi-user database: reads see the other session's
// changes, and an exclusive cursor keeps the other session from reading the table.
#include <gtest/gtest.h>

#include "support/engine_error.h"
#include "table_data_fixture.h"

namespace vz::test {
namespace {

using enum TVZGetRecordMode;
using enum TVZGetRecordResult;

// Creates a database with 1024-byte pages and room for four sessions, then connects two multi-user
// sessions, FA and FB, to the one FData.
class MultiUserTest : public ::testing::Test {
 protected:
  MultiUserTest() : FData(FFolder / "m.db") {
    {
      // The creator lives only in this block, so it is destroyed before FData connects any
      // session.
      TVZDiskDatabaseData creator(FFolder / "m.db");
      creator.SetPageSize(1024);
      creator.SetMaxSessionCount(4);
      creator.CreateDatabase();
    }
    FData.SetLockRetry(1, 0);
    for (TTestSession* session : {&FA, &FB}) {
      session->FConnection.MultiUser = true;
      FData.ConnectSession(session->FConnection);
      session->FSessionID = session->FConnection.SessionID;
      session->FMultiUser = true;
    }
  }
  ~MultiUserTest() override {
    // Cursors are destroyed first, while the sessions they were opened with are still connected.
    FCursors.clear();
    FData.DisconnectSession(FA.FConnection);
    FData.DisconnectSession(FB.FConnection);
  }
  // FCursors owns the new cursor. The returned reference stays valid until Close or the end of the
  // test.
  TVZTableDataCursor& Open(TTestSession& session, bool exclusive = false) {
    auto cursor = std::make_unique<TVZTableDataCursor>();
    cursor->SetSession(&session);
    cursor->SetDatabaseData(&FData);
    cursor->SetTableName("verk");
    cursor->SetExclusive(exclusive);
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    static_cast<TVZDiskTableData*>(cursor->GetTableData())->SetLockRetry(1, 0);
    FCursors.push_back(std::move(cursor));
    return *FCursors.back();
  }
  void Close(TVZTableDataCursor& cursor) {
    // Destroys the cursor by dropping it from FCursors.
    std::erase_if(FCursors, [&](const auto& listed) { return listed.get() == &cursor; });
  }

  // FFolder is declared before FData, so the folder already exists when FData is built from a path
  // inside it.
  TTempFolder FFolder;
  TVZDiskDatabaseData FData;
  TTestSession FA;
  TTestSession FB;
  std::vector<std::unique_ptr<TVZTableDataCursor>> FCursors;
};

TEST_F(MultiUserTest, ReadersSeeOtherSessionsRowsAndAnExclusiveCursorKeepsThemOut) {
  ASSERT_NE(FA.FSessionID, FB.FSessionID);
  TVZTableDefinition definition;
  auto& id = static_cast<TVZFieldDef&>(definition.GetFieldDefs().AddCreated());
  id.FName = "id";
  id.SetFieldDefDataType(TVZAdvancedFieldType::aftInteger, 0);
  definition.GetFieldDefs().RecalcFieldOffsets();
  TVZDiskTable::CreateTable(FData, FA.FSessionID, "verk", definition);

  TVZTableDataCursor& writer = Open(FA);
  TVZTableDataCursor& reader = Open(FB);
  EXPECT_EQ(reader.GetRecordCount(), 0);
  for (int32_t value = 1; value <= 3; ++value) {
    writer.InternalInitRecord(writer.GetCurrentRecordBuffer(), true);
    TVZVariant number;
    number.SetAsInteger(value);
    writer.SetFieldValue(number, 0, writer.GetCurrentRecordBuffer(), false);
    ASSERT_TRUE(writer.InternalInsert());
  }
  // The reader in FB sees FA's three inserts without being reopened.
  EXPECT_EQ(reader.GetRecordCount(), 3);
  reader.InternalFirst();
  EXPECT_EQ(reader.GetRecordBuffer(grmNext), grrOK);
  Close(writer);
  Close(reader);

  TVZTableDataCursor& exclusive = Open(FA, true);
  TVZTableDataCursor& blocked = Open(FB);
  // While FA holds the table exclusively, FB's count raises 20218 and its read returns grrError.
  ExpectEngineError([&] { blocked.GetRecordCount(); }, 20218, "Table is locked");
  blocked.InternalFirst();
  EXPECT_EQ(blocked.GetRecordBuffer(grmNext), grrError);
  EXPECT_EQ(exclusive.GetRecordCount(), 3);
  Close(exclusive);
  // Once the exclusive cursor is closed, the same blocked cursor can read again.
  EXPECT_EQ(blocked.GetRecordCount(), 3);
  // Another cursor already has the table open: no exclusive access.
  ExpectEngineError(
      [&] { Open(FA, true); }, 20242,
      "Cannot access table 'verk' in exclusive mode. Table is open by another cursors");
}

}  // namespace
}  // namespace vz::test
