// A fresh database with the reminders-shaped table `verk` (id, DagsTimi, Texti) and a session
// to open cursors on it, for the table-data tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/system_files/disk_database_data.h"
#include "support/temp_folder.h"
#include "tables/data/disk_table_data.h"
#include "tables/data/table_data_cursor.h"
#include "tables/meta/table_definition.h"
#include "tables/records/disk_table.h"

namespace vz::test {

// Session stub. It always reports connected, says every table exists and only toggles
// FInTransaction. Commit and Rollback touch no data, so tests roll FData back themselves.
class TTestSession : public TVZBaseSession {
 public:
  bool GetConnected() const override { return true; }
  void SetConnected(bool) override {}
  void CreateDatabase() override {}
  void GetTablesList(std::vector<std::string>&) override {}
  bool TableExists(const std::string&) override { return true; }
  void StartTransaction() override { FInTransaction = true; }
  void Commit(bool) override { FInTransaction = false; }
  void Rollback() override { FInTransaction = false; }
  void FlushBuffers() override {}
};

// A row of `verk` as the tests write and read it; nullopt is NULL.
struct TVerkRow {
  std::optional<int32_t> Id;
  std::optional<TVZDateTime> DagsTimi;
  std::optional<std::string> Texti;
  // Defaulted equality lets tests compare whole rows with EXPECT_EQ, NULLs included.
  bool operator==(const TVerkRow&) const = default;
};

// A date as a day number plus milliseconds into that day.
inline TVZDateTime Day(int32_t day, int32_t milliseconds = 0) { return {day, milliseconds}; }

// The columns of `verk` (id, DagsTimi, Texti) and, unless told otherwise, an index on
// DagsTimi named "ByDate".
inline void DefineVerk(TVZTableDefinition& definition, bool dateIndex = true) {
  TVZFieldDefs& fields = definition.GetFieldDefs();
  const auto add = [&](const std::string& name, TVZAdvancedFieldType type) {
    // AddCreated returns the base definition type, so it is cast to reach the field members.
    auto& field = static_cast<TVZFieldDef&>(fields.AddCreated());
    field.FName = name;
    field.SetFieldDefDataType(type, 0);
  };
  add("id", TVZAdvancedFieldType::aftInteger);
  add("DagsTimi", TVZAdvancedFieldType::aftDateTime);
  add("Texti", TVZAdvancedFieldType::aftMemo);
  // Run after all three fields exist, so the offsets cover the full record layout.
  fields.RecalcFieldOffsets();
  if (dateIndex) {
    auto& index = static_cast<TVZIndexDef&>(definition.GetIndexDefs().AddCreated());
    index.FName = "ByDate";
    // ByDate is a single ascending column, with empty strings for the order and the second list.
    index.AssignByNames({"DagsTimi"}, {""}, {""});
  }
}

class TTableDataTest : public ::testing::Test {
 protected:
  // Field numbers in the order DefineVerk adds the columns.
  static constexpr int32_t kId = 0;
  static constexpr int32_t kDagsTimi = 1;
  static constexpr int32_t kTexti = 2;

  // FFolder is declared before FData, so the folder exists when FData's initializer calls Path().
  // The file is then created with its own page size and a session limit of 4.
  explicit TTableDataTest(int32_t pageSize = 1024) : FData(Path()) {
    {
      // The creator sits in its own block so it is gone before FData connects the session.
      TVZDiskDatabaseData creator(Path());
      creator.SetPageSize(pageSize);
      creator.SetMaxSessionCount(4);
      creator.CreateDatabase();
    }
    FData.ConnectSession(FSession.FConnection);
    // The session id is known only after ConnectSession has filled in the connection.
    FSession.FSessionID = FSession.FConnection.SessionID;
  }
  ~TTableDataTest() override {
    // Cursors are closed before the session disconnects, so none outlive its connection.
    FCursors.clear();
    FData.DisconnectSession(FSession.FConnection);
  }

  std::string Path() const { return FFolder / "t.db"; }

  // `verk` with an index on DagsTimi (named "ByDate") unless told otherwise.
  void CreateVerk(bool dateIndex = true, const std::string& tableName = "verk") {
    TVZTableDefinition definition;
    DefineVerk(definition, dateIndex);
    // A throwaway cursor that only creates the table; it is not kept in FCursors.
    TVZTableDataCursor creator;
    creator.SetSession(&FSession);
    creator.SetDatabaseData(&FData);
    creator.SetTableName(tableName);
    creator.CreateTable(definition.GetFieldDefs(), definition.GetIndexDefs(),
                        definition.GetConstraintDefs());
  }

  // The fixture owns every cursor it opens. The returned reference stays valid until FCursors is
  // cleared, because unique_ptr keeps the cursor's address fixed as the vector grows.
  TVZTableDataCursor& Open(const std::string& tableName = "verk", bool exclusive = false) {
    auto cursor = std::make_unique<TVZTableDataCursor>();
    cursor->SetSession(&FSession);
    cursor->SetDatabaseData(&FData);
    cursor->SetTableName(tableName);
    cursor->SetExclusive(exclusive);
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    FCursors.push_back(std::move(cursor));
    return *FCursors.back();
  }

  static void SetValue(TVZTableDataCursor& cursor, int32_t fieldNo, const TVZVariant& value) {
    // Writes into the cursor's current record buffer, the one InternalInsert and InternalPost
    // store.
    cursor.SetFieldValue(value, fieldNo, cursor.GetCurrentRecordBuffer(), false);
  }
  static void SetText(TVZTableDataCursor& cursor, const std::optional<std::string>& text) {
    if (!text) {
      // A missing text writes no data for the memo, leaving it NULL.
      cursor.SetFieldData(kTexti, nullptr, cursor.GetCurrentRecordBuffer());
      return;
    }
    // A present text goes through a write stream on the memo field, which must be closed before
    // the record is stored.
    TVZStream* stream =
        cursor.InternalCreateBlobStream(true, false, false, TVZBLOBOpenMode::bomWrite, kTexti);
    stream->Write({reinterpret_cast<const uint8_t*>(text->data()), text->size()});
    cursor.InternalCloseBLOB(kTexti);
    // An empty value is still a value.
    SetFieldNull(
        {cursor.GetCurrentRecordBuffer(), static_cast<size_t>(cursor.GetRecordBufferSize())},
        kTexti, false);
  }
  static void Fill(TVZTableDataCursor& cursor, const TVerkRow& row) {
    TVZVariant id;
    // An unset id leaves the variant default-constructed and is written as such.
    if (row.Id) id.SetAsInteger(*row.Id);
    SetValue(cursor, kId, id);
    TVZVariant date;
    if (row.DagsTimi) date.SetAsVZDateTime(*row.DagsTimi);
    SetValue(cursor, kDagsTimi, date);
    SetText(cursor, row.Texti);
  }
  static void Insert(TVZTableDataCursor& cursor, const TVerkRow& row) {
    // Every insert starts from a freshly initialised buffer, so no field keeps a value from the
    // previous record.
    cursor.InternalInitRecord(cursor.GetCurrentRecordBuffer(), true);
    Fill(cursor, row);
    // ASSERT_TRUE in a void helper returns only from Insert; the test itself goes on.
    ASSERT_TRUE(cursor.InternalInsert());
  }
  static TVerkRow Current(TVZTableDataCursor& cursor) {
    TVerkRow row;
    TVZVariant value;
    cursor.GetFieldValue(value, kId, false);
    if (!value.IsNull()) row.Id = value.GetAsInteger();
    cursor.GetFieldValue(value, kDagsTimi, false);
    if (!value.IsNull()) row.DagsTimi = value.GetAsVZDateTime();
    // With no buffer, GetFieldData serves only to tell whether the memo has a value.
    if (cursor.GetFieldData(kTexti, nullptr, cursor.GetCurrentRecordBuffer())) {
      TVZStream* stream =
          cursor.InternalCreateBlobStream(false, false, false, TVZBLOBOpenMode::bomRead, kTexti);
      // The string is sized from the stream and then filled by one Read.
      std::string text(static_cast<size_t>(stream->GetSize()), '\0');
      stream->Read({reinterpret_cast<uint8_t*>(text.data()), text.size()});
      cursor.InternalCloseBLOB(kTexti);
      row.Texti = text;
    }
    return row;
  }
  // The ids the cursor shows, walking forwards from the start (or backwards from the end).
  static std::vector<int32_t> Ids(TVZTableDataCursor& cursor, bool backwards = false) {
    std::vector<int32_t> ids;
    if (backwards) {
      cursor.InternalLast();
    } else {
      cursor.InternalFirst();
    }
    const TVZGetRecordMode mode =
        backwards ? TVZGetRecordMode::grmPrior : TVZGetRecordMode::grmNext;
    while (cursor.GetRecordBuffer(mode) == TVZGetRecordResult::grrOK) {
      TVZVariant value;
      cursor.GetFieldValue(value, kId, false);
      // A NULL id is recorded as -1.
      ids.push_back(value.IsNull() ? -1 : value.GetAsInteger());
    }
    return ids;
  }
  // Positions the cursor on the record with the id (storage order walk).
  static bool GoTo(TVZTableDataCursor& cursor, int32_t id) {
    // Walks in storage order and stops on the first match, leaving the cursor on that record.
    // Returns false once the walk ends without one.
    cursor.InternalFirst();
    while (cursor.GetRecordBuffer(TVZGetRecordMode::grmNext) == TVZGetRecordResult::grrOK) {
      TVZVariant value;
      cursor.GetFieldValue(value, kId, false);
      if (!value.IsNull() && value.GetAsInteger() == id) return true;
    }
    return false;
  }

  // Declared before FData; see the constructor.
  TTempFolder FFolder;
  TVZDiskDatabaseData FData;
  TTestSession FSession;
  // Owns the cursors from Open. Clearing it closes them.
  std::vector<std::unique_ptr<TVZTableDataCursor>> FCursors;
};

}  // namespace vz::test
