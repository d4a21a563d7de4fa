/*
 * Runs TVZLocalCursor against a fresh database file in a temporary folder, with the items table
 * made through TCursorTable in SetUp. The tests cover table data shared by the cursors of one
 * table and positioning with InternalFirst and InternalLast. They also cover the one-writer rule
 * for BLOB streams and the reuse of those streams from row to row. Refused edits in temporary
 * mode, locks without table data, the record layout and a missing table of a built-in database
 * come last. Rows are compared as whole TModelRow values, memos included.
 */
#include "access/local/local_cursor.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/local/cursor_record_layout.h"
#include "cursor_table.h"
#include "support/engine_error.h"
#include "support/temp_folder.h"

namespace vz::test {
namespace {

class LocalCursorTest : public ::testing::Test {
 protected:
  // The database is created before connecting and the table after, so each test starts with an
  // empty five-column items table.
  void SetUp() override {
    FSession.FDatabaseName = "QL";
    FSession.FDatabaseFileName = FFolder / "cursor.db";
    FSession.CreateDatabase();
    FSession.SetConnected(true);
    TCursorTable::Create(FSession, "items");
  }
  // Group and When keep TModelRow's defaults; only the id, the name and a memo naming the id are
  // set.
  TModelRow Row(int32_t id) {
    TModelRow row;
    row.Id = id;
    row.Name = "n";
    row.Memo = "memo " + std::to_string(id);
    return row;
  }
  // Rows 1, 2, ... with memos of these sizes (none: NULL), each filled with its own letter.
  std::vector<TModelRow> InsertMemoRows(TCursorTable& table,
                                        std::initializer_list<std::optional<size_t>> sizes) {
    std::vector<TModelRow> rows;
    for (const std::optional<size_t>& size : sizes) {
      // Ids run from 1 in insertion order, and the letter follows the position: row 1 uses 'a',
      // row 2 'b', and so on.
      TModelRow row = Row(static_cast<int32_t>(rows.size() + 1));
      // The memo set by Row is dropped first, so a missing size stores NULL.
      row.Memo.reset();
      if (size) row.Memo = std::string(*size, static_cast<char>('a' + rows.size()));
      // EXPECT rather than ASSERT, since the helper returns a value; callers check HasFailure
      // right after.
      EXPECT_TRUE(table.Insert(row));
      rows.push_back(row);
    }
    return rows;
  }

  TTempFolder FFolder;
  TVZDatabaseDataList FDatabases;
  // FSession is built on FDatabases and declared after it. It is therefore constructed after the
  // list and destroyed before both the list and the folder.
  TVZLocalSession FSession{FDatabases};
};

TEST_F(LocalCursorTest, CursorsOfOneTableShareItsTableData) {
  auto first = std::make_unique<TCursorTable>(FSession, "items");
  // The name in upper case reaches the same table data as items.
  auto second = std::make_unique<TCursorTable>(FSession, "ITEMS");
  ASSERT_NE(first->Cursor().GetTableData(), nullptr);
  EXPECT_EQ(first->Cursor().GetTableData(), second->Cursor().GetTableData());
  ASSERT_TRUE(first->Insert(Row(1)));
  EXPECT_EQ(second->Rows(), std::vector<TModelRow>{Row(1)});
  // The table data outlives the first cursor and leaves the database data only when the last
  // cursor on it goes.
  first.reset();
  EXPECT_NE(FSession.GetDatabaseData()->FindTableData("items"), nullptr);
  second.reset();
  EXPECT_EQ(FSession.GetDatabaseData()->FindTableData("items"), nullptr);
}

TEST_F(LocalCursorTest, FirstRowAfterInternalFirstAndAfterLastOnAnEmptyTable) {
  TCursorTable table(FSession, "items");
  TVZLocalCursor& cursor = table.Cursor();
  cursor.InternalFirst();
  // On an empty table the first grmNext after InternalFirst already reports the end of the data.
  EXPECT_EQ(cursor.GetRecordBuffer(TVZGetRecordMode::grmNext), TVZGetRecordResult::grrEOF);
  ASSERT_TRUE(table.Insert(Row(2)));
  ASSERT_TRUE(table.Insert(Row(1)));
  // The rows went in as 2 then 1, and ById order makes 1 the first row and 2 the last.
  cursor.SetIndexName("ById");
  cursor.InternalFirst();
  ASSERT_EQ(cursor.GetRecordBuffer(TVZGetRecordMode::grmNext), TVZGetRecordResult::grrOK);
  EXPECT_EQ(table.Current().Id, 1);
  cursor.InternalLast();
  ASSERT_EQ(cursor.GetRecordBuffer(TVZGetRecordMode::grmPrior), TVZGetRecordResult::grrOK);
  EXPECT_EQ(table.Current().Id, 2);
}

TEST_F(LocalCursorTest, BLOBStreamsOfOneFieldAllowOneWriter) {
  TCursorTable table(FSession, "items");
  ASSERT_TRUE(table.Insert(Row(1)));
  ASSERT_TRUE(table.Seek(1));
  TVZLocalCursor& cursor = table.Cursor();
  TVZStream* reader =
      cursor.InternalCreateBlobStream(false, false, true, TVZBLOBOpenMode::bomRead, mfMemo);
  ASSERT_NE(reader, nullptr);
  ExpectEngineError(
      [&] {
        reader->Write({reinterpret_cast<const uint8_t*>("x"), 1});
      },
      10115, "Cannot write to read only stream");
  // A second reader on the same field is allowed while the first is still open.
  EXPECT_NE(cursor.InternalCreateBlobStream(false, false, true, TVZBLOBOpenMode::bomRead, mfMemo),
            nullptr);
  ASSERT_TRUE(cursor.InternalEdit());
  ASSERT_NE(cursor.InternalCreateBlobStream(false, true, false, TVZBLOBOpenMode::bomWrite, mfMemo),
            nullptr);
  ExpectEngineError(
      [&] {
        // With a writer open, any further writing mode on the field is refused, read-write
        // included.
        cursor.InternalCreateBlobStream(false, true, false, TVZBLOBOpenMode::bomReadWrite, mfMemo);
      },
      10115, "BLOB field already opened. FieldNo = 3, FieldName = memo");
  const char* badNumber = "Invalid field number - FieldNo = 5, FieldCount = 5";
  // The table's five fields are numbered 0 to 4, so both opening and closing refuse 5.
  ExpectEngineError(
      [&] { cursor.InternalCreateBlobStream(false, true, false, TVZBLOBOpenMode::bomRead, 5); },
      10110, badNumber);
  ExpectEngineError([&] { cursor.InternalCloseBLOB(5); }, 10118, badNumber);
  // Closing by field number closes every stream of that field, readers and writer alike, so no
  // BLOB stream stays open.
  cursor.InternalCloseBLOB(mfMemo);
  EXPECT_FALSE(cursor.HasOpenBlobStreams());
  EXPECT_NE(cursor.InternalCreateBlobStream(false, true, false, TVZBLOBOpenMode::bomWrite, mfMemo),
            nullptr);
  // Cancel ends the edit in which the last writer was opened.
  ASSERT_TRUE(cursor.InternalCancel());
}

// A closed reading stream serves the next read: every row still shows its own memo, whether
// short, absent, on pages of its own or changed in the edit buffer and not posted yet.
TEST_F(LocalCursorTest, ReadingStreamsReusedFromRowToRowShowEachRowsMemo) {
  TCursorTable table(FSession, "items");
  // The sizes mix short memos, NULLs and memos of 9000 and 30000 bytes, on ids 1 to 8.
  std::vector<TModelRow> rows =
      InsertMemoRows(table, {5, std::nullopt, 30000, 1, 200, std::nullopt, 9000, 64});
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(table.Rows(TModelIndex::miId), rows);
  // The second pass reads through the streams kept from the first.
  EXPECT_EQ(table.Rows(TModelIndex::miId), rows) << "read again with the kept stream";

  TVZLocalCursor& cursor = table.Cursor();
  const auto read = [](TVZStream* stream) {
    std::string text(static_cast<size_t>(stream->GetSize()), '\0');
    stream->Read({reinterpret_cast<uint8_t*>(text.data()), text.size()});
    return text;
  };
  ASSERT_TRUE(table.Seek(2));
  EXPECT_EQ(
      read(cursor.InternalCreateBlobStream(false, false, true, TVZBLOBOpenMode::bomRead, mfMemo)),
      "")
      << "a NULL memo reads empty";
  cursor.InternalCloseBLOB(mfMemo);

  ASSERT_TRUE(table.Seek(3));
  TVZStream* first =
      cursor.InternalCreateBlobStream(false, false, true, TVZBLOBOpenMode::bomRead, mfMemo);
  TVZStream* second =
      cursor.InternalCreateBlobStream(false, false, true, TVZBLOBOpenMode::bomRead, mfMemo);
  ASSERT_NE(first, second);
  EXPECT_EQ(read(second), rows[2].Memo);
  EXPECT_EQ(read(first), rows[2].Memo);
  cursor.InternalCloseBLOB(mfMemo);

  ASSERT_TRUE(cursor.InternalEdit());
  TVZStream* writer =
      cursor.InternalCreateBlobStream(false, true, false, TVZBLOBOpenMode::bomWrite, mfMemo);
  writer->Write({reinterpret_cast<const uint8_t*>("changed"), 7});
  cursor.InternalCloseBLOB(mfMemo);
  // This reader is opened with the third flag false and sees the unposted text in the edit buffer.
  EXPECT_EQ(
      read(cursor.InternalCreateBlobStream(false, false, false, TVZBLOBOpenMode::bomRead, mfMemo)),
      "changed");
  cursor.InternalCloseBLOB(mfMemo);
  // After Cancel every row, row 3 included, shows its stored memo again.
  ASSERT_TRUE(cursor.InternalCancel());
  EXPECT_EQ(table.Rows(TModelIndex::miId), rows);
}

// A closed writing stream serves the next write as a new, empty value: no row gets a longer
// memo's tail, an abandoned write or an edit cancelled after writing.
TEST_F(LocalCursorTest, WritingStreamsReusedFromRowToRowStoreEachRowsMemo) {
  TCursorTable table(FSession, "items");
  std::vector<TModelRow> rows =
      InsertMemoRows(table, {200, 5, 30000, 1, std::nullopt, 9000, 64, 3});
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(table.Rows(TModelIndex::miId), rows);

  // Row 3 shrinks from 30000 bytes to 7 and row 1 grows from 200 to 300. This covers both an old
  // tail that must go and a value that needs more room.
  rows[2].Memo = "shorter";
  ASSERT_TRUE(table.Update(3, rows[2]));
  rows[0].Memo = std::string(300, 'z');
  ASSERT_TRUE(table.Update(1, rows[0]));
  EXPECT_EQ(table.Rows(TModelIndex::miId), rows);

  TVZLocalCursor& cursor = table.Cursor();
  ASSERT_TRUE(table.Seek(4));
  ASSERT_TRUE(cursor.InternalEdit());
  TVZStream* writer =
      cursor.InternalCreateBlobStream(false, true, false, TVZBLOBOpenMode::bomWrite, mfMemo);
  // 5000 bytes are written into the memo of row 4, whose stored value is NULL, and Cancel then
  // discards them.
  const std::string dropped(5000, 'x');
  writer->Write({reinterpret_cast<const uint8_t*>(dropped.data()), dropped.size()});
  cursor.InternalCloseBLOB(mfMemo);
  ASSERT_TRUE(cursor.InternalCancel());
  EXPECT_EQ(table.Rows(TModelIndex::miId), rows) << "the cancelled edit left nothing";

  TModelRow last = Row(9);
  last.Memo = "ok";
  rows.push_back(last);
  // The insert as id 9 follows the abandoned write and must store just "ok".
  ASSERT_TRUE(table.Insert(last));
  EXPECT_EQ(table.Rows(TModelIndex::miId), rows);
}

TEST_F(LocalCursorTest, QueryResultsRefuseEditsWithTheDatasetsCodes) {
  TCursorTable table(FSession, "items");
  ASSERT_TRUE(table.Insert(Row(1)));
  ASSERT_TRUE(table.Seek(1));
  TVZLocalCursor& cursor = table.Cursor();
  // In temporary mode each editing call below returns false and sets a negative error code and a
  // message.
  cursor.SetTemporary(true);
  struct TCase {
    // A pointer to a member function lets one loop drive all four calls.
    bool (TVZLocalCursor::*Edit)();
    int32_t Code;
    const char* Message;
  } cases[] = {
      {&TVZLocalCursor::InternalEdit, -9, "Cannot update record in temporary mode"},
      {&TVZLocalCursor::InternalPost, -9, "Cannot update record in temporary mode"},
      {&TVZLocalCursor::InternalDelete, -10, "Cannot delete record in temporary mode"},
      {&TVZLocalCursor::InternalCancel, -11, "Cannot cancel operation in temporary mode"},
  };
  for (const TCase& c : cases) {
    EXPECT_FALSE((cursor.*c.Edit)());
    EXPECT_EQ(cursor.GetErrorCode(), c.Code);
    EXPECT_EQ(cursor.GetErrorMessage(), c.Message);
  }
  cursor.SetTemporary(false);
  // After leaving temporary mode the single row is still there, so the refused delete changed
  // nothing.
  EXPECT_EQ(cursor.GetRecordCount(), 1);
}

TEST_F(LocalCursorTest, LocksWithoutTableDataAreRefused) {
  TVZLocalCursor cursor(FSession);
  // A cursor that never opened a table has no table data, so both the lock and the unlock calls
  // raise engine errors.
  ExpectEngineError([&] { cursor.LockTableData(); }, 10260, "Nil pointer occured");
  ExpectEngineError([&] { cursor.UnlockTableData(); }, 10261, "Nil pointer occured");
  ExpectEngineError([&] { cursor.LockTable(TVZLockType::ltS, 1, 0, true); }, 20221,
                    "Pointer is nil");
  ExpectEngineError([&] { cursor.UnlockTable(TVZLockType::ltS, true); }, 20222, "Pointer is nil");
}

TEST_F(LocalCursorTest, LayoutFollowsTheTablesFields) {
  TCursorTable table(FSession, "items");
  const TVZLocalCursor& cursor = table.Cursor();
  const int32_t fieldsEnd = cursor.GetFieldDefs().GetMemoryRecordBufferSize();
  const TVZCursorRecordLayout layout = ComputeCursorRecordLayout(cursor.GetFieldDefs());
  // Five fields need one byte of null flags, so field values start at 1.
  EXPECT_EQ(layout.FieldValuesOffset, 1);
  EXPECT_EQ(cursor.GetBookmarkOffset(), fieldsEnd);
  EXPECT_EQ(layout.KeyBufferSize, fieldsEnd + 6);
  // The cursor's record buffer adds the same 7-byte tail past the field data that the layout
  // computes.
  EXPECT_EQ(cursor.GetRecordBufferSize(), fieldsEnd + 7);
  EXPECT_EQ(cursor.GetVisibleFieldDefs().GetCount(), 5);
}

TEST_F(LocalCursorTest, MissingTableOfABuiltInDatabaseIsNotFound) {
  // A database whose table list is always empty. Its overrides do nothing beyond keeping the list
  // of connected sessions.
  class TEmptyDatabase : public TVZDatabaseData {
   public:
    TEmptyDatabase() : TVZDatabaseData("TEMP") {}
    void ConnectSession(TVZSessionConnection& session) override {
      FSessionList.push_back(&session);
    }
    void DisconnectSession(TVZSessionConnection& session) override {
      std::erase(FSessionList, &session);
    }
    bool FreeIfNoSessionsConnected() override { return false; }
    void GetTablesList(std::vector<std::string>& list) override { list.clear(); }
    void CreateDatabase() override {}
    int32_t GetNewObjectId() override { return 1; }
    void Commit(int32_t, bool) override {}
    void Rollback(int32_t) override {}
    void FlushBuffers() override {}
    TVZPageManager* GetBasePageManager() override { return nullptr; }
  };
  // Registered as the temporary database, it is what a session under the alias TEMP connects to.
  FDatabases.SetTemporaryDatabase(std::make_unique<TEmptyDatabase>());
  TVZLocalSession temp(FDatabases);
  temp.FDatabaseName = "TEMP";
  temp.SetConnected(true);
  TVZLocalCursor cursor(temp);
  cursor.SetTableName("TEMPORARY_TABLE_X");
  ExpectEngineError([&] { cursor.OpenTableByFieldDefs(nullptr, nullptr, nullptr); }, 10028,
                    "Table not found, table name = TEMPORARY_TABLE_X");
  // The failed open leaves the cursor closed.
  EXPECT_FALSE(cursor.IsOpen());
}

}  // namespace
}  // namespace vz::test
