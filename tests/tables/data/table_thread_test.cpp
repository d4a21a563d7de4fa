// Two threads of one process, each with a session of its own on its own table of one
// multi-user database, inserting, updating and deleting rows with memos and scanning them
// side by side: the table, page, free-space and file locks underneath are shared. Built as
// its own executable so that the ThreadSanitizer build (scripts/test-tsan.sh) compiles
// only what it needs.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>

#include "table_data_fixture.h"

namespace vz::test {
namespace {

using enum TVZGetRecordMode;
using enum TVZGetRecordResult;

constexpr int32_t kId = 0;
constexpr int32_t kText = 2;  // of `verk`

void SetRow(TVZTableDataCursor& cursor, int32_t id, const std::string& text) {
  TVZVariant value;
  value.SetAsInteger(id);
  cursor.SetFieldValue(value, kId, cursor.GetCurrentRecordBuffer(), false);
  TVZStream* stream =
      cursor.InternalCreateBlobStream(true, false, false, TVZBLOBOpenMode::bomWrite, kText);
  stream->Write({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  cursor.InternalCloseBLOB(kText);
}

// Every row of the table in storage order, by id.
std::map<int32_t, std::string> Rows(TVZTableDataCursor& cursor) {
  std::map<int32_t, std::string> rows;
  cursor.InternalFirst();
  while (cursor.GetRecordBuffer(grmNext) == grrOK) {
    TVZVariant id;
    cursor.GetFieldValue(id, kId, false);
    std::string text;
    EXPECT_TRUE(cursor.GetTableData()->ReadBlobValue(cursor, kText, text));
    rows[id.GetAsInteger()] = text;
  }
  return rows;
}

// Rounds of edits on one table, each checked against what the thread wrote.
void WorkOnTable(TVZDiskDatabaseData& data, TTestSession& session, const std::string& table,
                 int rounds) {
  TVZTableDataCursor cursor;
  cursor.SetSession(&session);
  cursor.SetDatabaseData(&data);
  cursor.SetTableName(table);
  cursor.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  std::map<int32_t, std::string> model;
  for (int round = 0; round < rounds; ++round) {
    for (int i = 0; i < 12; ++i) {
      const int32_t id = round * 100 + i;
      const std::string text(static_cast<size_t>(20 + (id * 37) % 300), 'a' + i);
      cursor.InternalInitRecord(cursor.GetCurrentRecordBuffer(), true);
      SetRow(cursor, id, text);
      ASSERT_TRUE(cursor.InternalInsert());
      model[id] = text;
    }
    // Every third row of the round gets a new text, every fourth goes.
    cursor.InternalFirst();
    while (cursor.GetRecordBuffer(grmNext) == grrOK) {
      TVZVariant value;
      cursor.GetFieldValue(value, kId, false);
      const int32_t id = value.GetAsInteger();
      if (id / 100 != round) continue;
      if (id % 4 == 0) {
        ASSERT_TRUE(cursor.InternalDelete());
        model.erase(id);
      } else if (id % 3 == 0) {
        ASSERT_TRUE(cursor.InternalEdit());
        const std::string text = table + " changed " + std::to_string(id);
        SetRow(cursor, id, text);
        ASSERT_TRUE(cursor.InternalPost());
        model[id] = text;
      }
    }
    ASSERT_EQ(Rows(cursor), model) << table << " round " << round;
  }
  cursor.CloseTable();
}

TEST(TableThreadTest, TwoSessionsEditAndScanTheirOwnTablesSideBySide) {
  TTempFolder folder;
  const std::string path = folder / "threads.db";
  {
    TVZDiskDatabaseData creator(path);
    creator.SetPageSize(1024);
    creator.SetMaxSessionCount(4);
    creator.CreateDatabase();
  }
  TVZDiskDatabaseData data(path);
  TTestSession sessions[2];
  for (TTestSession& session : sessions) {
    session.FConnection.MultiUser = true;
    data.ConnectSession(session.FConnection);
    session.FSessionID = session.FConnection.SessionID;
    session.FMultiUser = true;
  }
  TVZTableDefinition definition;
  DefineVerk(definition);
  for (const char* table : {"first", "second"}) {
    TVZTableDataCursor creator;
    creator.SetSession(&sessions[0]);
    creator.SetDatabaseData(&data);
    creator.SetTableName(table);
    creator.CreateTable(definition.GetFieldDefs(), definition.GetIndexDefs(),
                        definition.GetConstraintDefs());
  }
  std::thread other([&] { WorkOnTable(data, sessions[1], "second", 8); });
  WorkOnTable(data, sessions[0], "first", 8);
  other.join();
  for (TTestSession& session : sessions) data.DisconnectSession(session.FConnection);
}

}  // namespace
}  // namespace vz::test
