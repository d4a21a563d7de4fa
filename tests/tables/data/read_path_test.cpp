// Reading through table cursors: finding the shared table data, storage and index order,
// counts and record numbers, field values and projections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "support/engine_error.h"
#include "table_data_fixture.h"

namespace vz::test {
namespace {

using enum TVZGetRecordMode;
using enum TVZGetRecordResult;

// FillReversed gives id 1 day 999 and id n day 1000-n. Storage order therefore ascends by id while
// ByDate order descends.
class ReadPathTest : public TTableDataTest {
 protected:
  // Ids 1..n with dates in reverse order, so index order is the reverse of storage order.
  void FillReversed(int32_t count) {
    TVZTableDataCursor& writer = Open();
    for (int32_t id = 1; id <= count; ++id)
      Insert(writer, {id, Day(1000 - id), "text " + std::to_string(id)});
  }
};

TEST_F(ReadPathTest, CursorsOfAnyLetterCaseShareOneTableDataAndKeepTheirOwnPositions) {
  CreateVerk();
  FillReversed(3);
  TVZTableDataCursor& lower = Open("verk");
  TVZTableDataCursor& upper = Open("VERK");
  // "verk" and "VERK" resolve to one table data object, yet each cursor moves on its own: forward
  // from the first gives 1, backward from the last gives 3.
  EXPECT_EQ(lower.GetTableData(), upper.GetTableData());
  lower.InternalFirst();
  ASSERT_EQ(lower.GetRecordBuffer(grmNext), grrOK);
  upper.InternalLast();
  ASSERT_EQ(upper.GetRecordBuffer(grmPrior), grrOK);
  EXPECT_EQ(Current(lower).Id, 1);
  EXPECT_EQ(Current(upper).Id, 3);
  // Opening an unknown table raises 30396.
  ExpectEngineError([&] { Open("nosuch"); }, 30396, "");
}

TEST_F(ReadPathTest, EmptyTableAnswersEndOfFileAndCountsNothing) {
  CreateVerk();
  TVZTableDataCursor& cursor = Open();
  cursor.InternalFirst();
  EXPECT_EQ(cursor.GetRecordBuffer(grmNext), grrEOF);
  EXPECT_EQ(cursor.GetRecordCount(), 0);
  // On an empty table, asking for record 3 leaves the record number at 0.
  cursor.SetRecNo(3);
  EXPECT_EQ(cursor.GetRecNo(), 0);
}

TEST_F(ReadPathTest, StorageAndIndexOrderBothWaysWithRecordNumbers) {
  CreateVerk();
  FillReversed(40);  // several pages at this page size
  TVZTableDataCursor& cursor = Open();
  std::vector<int32_t> storage(40);
  std::iota(storage.begin(), storage.end(), 1);
  std::vector<int32_t> byDate(storage.rbegin(), storage.rend());
  EXPECT_EQ(Ids(cursor), storage);
  // With true, Ids reads the current order backwards, so it gives the reverse of plain Ids.
  EXPECT_EQ(Ids(cursor, true), byDate);
  cursor.SetIndexName("bydate");  // names ignore case
  EXPECT_NE(cursor.GetIndexID(), -1);
  EXPECT_EQ(Ids(cursor), byDate);
  EXPECT_EQ(Ids(cursor, true), storage);
  // Record numbers follow the active index. Under ByDate, record 17 is id 41 - 17 = 24.
  for (const int64_t recNo : {1, 17, 40}) {
    cursor.SetRecNo(recNo);
    EXPECT_EQ(cursor.GetRecNo(), recNo);
    EXPECT_EQ(Current(cursor).Id, 41 - recNo);
  }
  cursor.SetRecNo(99);  // past the end: the last record
  EXPECT_EQ(cursor.GetRecNo(), 40);
  // From the last record, Next gives EOF. Prior then returns grrOK and lands on that last record
  // again, id 1.
  ASSERT_EQ(cursor.GetRecordBuffer(grmNext), grrEOF);
  ASSERT_EQ(cursor.GetRecordBuffer(grmPrior), grrOK);
  EXPECT_EQ(Current(cursor).Id, 1);
  EXPECT_EQ(cursor.GetRecordCount(), 40);
}

TEST_F(ReadPathTest, FieldDataConversionsAndNulls) {
  TVZTableDefinition definition;
  TVZFieldDefs& fields = definition.GetFieldDefs();
  for (const auto& [name, type] : std::vector<std::pair<std::string, TVZAdvancedFieldType>>{
           {"s", TVZAdvancedFieldType::aftShortint},
           {"c", TVZAdvancedFieldType::aftCardinal},
           {"f", TVZAdvancedFieldType::aftSingle},
           {"e", TVZAdvancedFieldType::aftExtended},
           {"t", TVZAdvancedFieldType::aftString}}) {
    auto& field = static_cast<TVZFieldDef&>(fields.AddCreated());
    field.FName = name;
    // Only the string field gets a size: 10 characters.
    field.SetFieldDefDataType(type, type == TVZAdvancedFieldType::aftString ? 10 : 0);
  }
  fields.RecalcFieldOffsets();
  TVZTableDataCursor creator;
  creator.SetSession(&FSession);
  creator.SetDatabaseData(&FData);
  creator.SetTableName("types");
  creator.CreateTable(fields, definition.GetIndexDefs(), definition.GetConstraintDefs());
  TVZTableDataCursor& cursor = Open("types");
  uint8_t* record = cursor.GetCurrentRecordBuffer();
  cursor.InternalInitRecord(record, true);
  const int16_t shortint = -5;
  // 4000000000 does not fit in a signed 32-bit int. It is passed as a uint64 and must come back
  // unchanged.
  const uint64_t cardinal = 4000000000u;
  const double single = 1.5;
  const double extended = -2.25;
  cursor.SetFieldData(0, reinterpret_cast<const uint8_t*>(&shortint), record);
  cursor.SetFieldData(1, reinterpret_cast<const uint8_t*>(&cardinal), record);
  cursor.SetFieldData(2, reinterpret_cast<const uint8_t*>(&single), record);
  cursor.SetFieldData(3, reinterpret_cast<const uint8_t*>(&extended), record);
  // An empty string is stored as NULL.
  cursor.SetFieldData(4, reinterpret_cast<const uint8_t*>(""), record);  // empty: NULL
  ASSERT_TRUE(cursor.InternalInsert());
  cursor.InternalFirst();
  ASSERT_EQ(cursor.GetRecordBuffer(grmNext), grrOK);
  int16_t shortintRead = 0;
  uint64_t cardinalRead = 0;
  double singleRead = 0;
  double extendedRead = 0;
  ASSERT_TRUE(cursor.GetFieldData(0, reinterpret_cast<uint8_t*>(&shortintRead), record));
  ASSERT_TRUE(cursor.GetFieldData(1, reinterpret_cast<uint8_t*>(&cardinalRead), record));
  ASSERT_TRUE(cursor.GetFieldData(2, reinterpret_cast<uint8_t*>(&singleRead), record));
  ASSERT_TRUE(cursor.GetFieldData(3, reinterpret_cast<uint8_t*>(&extendedRead), record));
  EXPECT_EQ(shortintRead, shortint);
  EXPECT_EQ(cardinalRead, cardinal);
  EXPECT_EQ(singleRead, single);
  EXPECT_EQ(extendedRead, extended);
  uint8_t untouched[16];
  std::memset(untouched, 0xAB, sizeof untouched);
  // For a NULL field, GetFieldData returns false and writes nothing; the 0xAB filler shows no byte
  // was touched.
  EXPECT_FALSE(cursor.GetFieldData(4, untouched, record));
  EXPECT_TRUE(
      std::all_of(std::begin(untouched), std::end(untouched), [](uint8_t b) { return b == 0xAB; }));
  // Field numbers run from 0 to 4, so 5 is refused with 10005.
  ExpectEngineError([&] { cursor.GetFieldData(5, nullptr, record); }, 10005,
                    "Invalid field number - FieldNo = 5, FieldCount = 5");
  TVZVariant tooLong;
  tooLong.SetAsAnsiString("far more than ten characters");
  // A 28-character value does not fit the 10-character field, which gives 20056.
  ExpectEngineError([&] { cursor.SetFieldValue(tooLong, 4, record, false); }, 20056,
                    "Buffer size exceeded");
}

TEST_F(ReadPathTest, ProjectionRenamesClashingAliasesAndRefusesBadLists) {
  CreateVerk();
  FillReversed(1);
  TVZTableDataCursor& cursor = Open();
  // The second "X" becomes "X_1", and the empty alias keeps the field's own name.
  cursor.ApplyProjection({"Texti", "id", "DagsTimi"}, {"X", "X", ""});
  ASSERT_EQ(cursor.GetVisibleFieldCount(), 3);
  EXPECT_EQ(cursor.GetVisibleFieldDefs().GetFieldDef(0).FName, "X");
  EXPECT_EQ(cursor.GetVisibleFieldDefs().GetFieldDef(1).FName, "X_1");
  EXPECT_EQ(cursor.GetVisibleFieldDefs().GetFieldDef(2).FName, "DagsTimi");
  cursor.InternalFirst();
  ASSERT_EQ(cursor.GetRecordBuffer(grmNext), grrOK);
  TVZVariant id;
  cursor.GetFieldValue(id, 1, false);
  // Projected field 1 is id, so GetFieldValue indexes the projected list.
  EXPECT_EQ(id.GetAsInteger(), 1);
  ExpectEngineError(
      [&] {
        // Each projection needs as many aliases as fields (empty alias lists are accepted), at
        // least one field, and known field names.
        cursor.ApplyProjection({"id"}, {"a", "b"});
      },
      10321, "Error - different list lengths. L1 = 1, L2 = 2");
  ExpectEngineError([&] { cursor.ApplyProjection({}, {}); }, 10322,
                    "No fields were specified while setting projection");
  ExpectEngineError([&] { cursor.ApplyProjection({"nope"}, {}); }, 10323, "Cannot find field nope");
}

// Index keys keep the first 20 bytes of a string; values that share them are ordered, found
// and deleted by the whole value, read from their records.
TEST_F(ReadPathTest, LongStringKeysOrderAndDeleteByTheWholeValue) {
  TVZTableDefinition definition;
  auto& field = static_cast<TVZFieldDef&>(definition.GetFieldDefs().AddCreated());
  field.FName = "name";
  field.SetFieldDefDataType(TVZAdvancedFieldType::aftString, 60);
  definition.GetFieldDefs().RecalcFieldOffsets();
  auto& index = static_cast<TVZIndexDef&>(definition.GetIndexDefs().AddCreated());
  index.FName = "ByName";
  index.AssignByNames({"name"}, {""}, {""});
  TVZTableDataCursor creator;
  creator.SetSession(&FSession);
  creator.SetDatabaseData(&FData);
  creator.SetTableName("names");
  creator.CreateTable(definition.GetFieldDefs(), definition.GetIndexDefs(),
                      definition.GetConstraintDefs());
  TVZTableDataCursor& cursor = Open("names");
  // The 28-character prefix makes all ten names share their first 20 bytes. They differ only in
  // the last digit, which the index key does not hold.
  const std::string prefix = "the same first twenty bytes ";
  std::vector<std::string> names;
  for (const int suffix : {7, 3, 9, 1, 5, 8, 2, 6, 4, 0})
    names.push_back(prefix + std::to_string(suffix));
  for (const std::string& name : names) {
    cursor.InternalInitRecord(cursor.GetCurrentRecordBuffer(), true);
    TVZVariant value;
    value.SetAsAnsiString(name);
    cursor.SetFieldValue(value, 0, cursor.GetCurrentRecordBuffer(), false);
    ASSERT_TRUE(cursor.InternalInsert());
  }
  const auto inIndexOrder = [&] {
    std::vector<std::string> seen;
    cursor.InternalFirst();
    while (cursor.GetRecordBuffer(grmNext) == grrOK) {
      TVZVariant value;
      cursor.GetFieldValue(value, 0, false);
      seen.push_back(value.GetAsAnsiString());
    }
    return seen;
  };
  // Inserted in shuffled order, the names still come back under ByName in full sorted order.
  cursor.SetIndexName("ByName");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(inIndexOrder(), names);
  // Delete the fourth in index order, then the first: the entries of exactly those go.
  cursor.SetRecNo(4);
  ASSERT_TRUE(cursor.InternalDelete());
  cursor.SetRecNo(1);
  ASSERT_TRUE(cursor.InternalDelete());
  names.erase(names.begin() + 3);
  names.erase(names.begin());
  EXPECT_EQ(inIndexOrder(), names);
  TVZTableData& data = *cursor.GetTableData();
  EXPECT_TRUE(data.GetIndexManager().GetTree(cursor.GetIndexID())->Verify(0).empty());
}

TEST_F(ReadPathTest, ClearStringFieldsGarbageMakesEqualRecordsEqualBytes) {
  TVZTableDefinition definition;
  auto& field = static_cast<TVZFieldDef&>(definition.GetFieldDefs().AddCreated());
  field.FName = "t";
  field.SetFieldDefDataType(TVZAdvancedFieldType::aftString, 8);
  definition.GetFieldDefs().RecalcFieldOffsets();
  TVZTableDataCursor creator;
  creator.SetSession(&FSession);
  creator.SetDatabaseData(&FData);
  creator.SetTableName("strings");
  creator.CreateTable(definition.GetFieldDefs(), definition.GetIndexDefs(),
                      definition.GetConstraintDefs());
  TVZTableDataCursor& cursor = Open("strings");
  // The two buffers start with different garbage bytes, 0x5A and 0xC3.
  std::vector<uint8_t> a(cursor.GetRecordBufferSize(), 0x5A);
  std::vector<uint8_t> b(cursor.GetRecordBufferSize(), 0xC3);
  for (auto* record : {&a, &b}) {
    TVZVariant text;
    text.SetAsAnsiString("ab");
    cursor.SetFieldValue(text, 0, record->data(), false);
    cursor.ClearStringFieldsGarbage(record->data());
  }
  const auto fieldBytes = [&](const std::vector<uint8_t>& record) {
    // The nine bytes compared are the field's eight characters and the one byte after them.
    return std::vector<uint8_t>(record.begin() + field.FMemoryOffset,
                                record.begin() + field.FMemoryOffset + 9);
  };
  // After ClearStringFieldsGarbage, both records hold "ab" and must match byte for byte.
  EXPECT_EQ(fieldBytes(a), fieldBytes(b));
}

// A scan reads records and memos from copies of the pages it read last, kept between rows
// and shared by the cursors of a table: a change, commit or rollback must show at once in
// every cursor, whatever was copied before it.
TEST_F(ReadPathTest, RowsReadFromKeptPagesFollowEveryChange) {
  CreateVerk(false);
  TVZTableDataCursor& writer = Open();
  for (int32_t id = 1; id <= 6; ++id) Insert(writer, {id, Day(id), "text " + std::to_string(id)});
  TVZTableDataCursor& reader = Open();
  // The row as a scan finds it, its memo read both through a stream and whole.
  const auto seen = [](TVZTableDataCursor& cursor, int32_t id) {
    EXPECT_TRUE(GoTo(cursor, id));
    const TVerkRow row = Current(cursor);
    std::string whole;
    EXPECT_TRUE(cursor.GetTableData()->ReadBlobValue(cursor, kTexti, whole));
    EXPECT_EQ(whole, row.Texti.value_or(""));
    return row;
  };
  const auto change = [&](int32_t id, const TVerkRow& row) {
    ASSERT_TRUE(GoTo(writer, id));
    ASSERT_TRUE(writer.InternalEdit());
    Fill(writer, row);
    ASSERT_TRUE(writer.InternalPost());
  };
  const TVerkRow old3{3, Day(3), "text 3"};
  const TVerkRow new3{3, Day(33), "changed 3"};

  EXPECT_EQ(seen(reader, 3), old3);
  // There is no transaction open, so the post is committed at once and the reader sees it on its
  // next read.
  change(3, new3);  // committed at once
  EXPECT_EQ(seen(reader, 3), new3);
  // Backwards too, from a page copied before the change.
  change(3, old3);
  reader.InternalLast();
  // The empty loop steps backward from the end until it reaches id 3.
  while (reader.GetRecordBuffer(grmPrior) == grrOK && Current(reader).Id != 3) {
  }
  EXPECT_EQ(Current(reader), old3);

  FSession.StartTransaction();
  EXPECT_EQ(seen(reader, 2), (TVerkRow{2, Day(2), "text 2"}));
  ASSERT_TRUE(GoTo(writer, 4));
  ASSERT_TRUE(writer.InternalDelete());
  change(2, {2, Day(2), "changed 2"});
  // Inside the session's own transaction, the reader sees the uncommitted change to 2 and the
  // delete of 4.
  EXPECT_EQ(seen(reader, 2), (TVerkRow{2, Day(2), "changed 2"}));
  reader.DisableRecordBitmap();
  EXPECT_EQ(Ids(reader), (std::vector<int32_t>{1, 2, 3, 5, 6}));
  // After the rollback, every row comes back, 2 returns to its old text, and record 4 is there
  // again.
  FData.Rollback(FSession.FSessionID);
  FSession.Rollback();
  reader.DisableRecordBitmap();
  EXPECT_EQ(Ids(reader), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(seen(reader, 2), (TVerkRow{2, Day(2), "text 2"}));

  FSession.StartTransaction();
  change(5, {5, Day(5), "changed 5"});
  // The commit goes to the database data and to the session. The change to 5 stays, while 3 still
  // shows the text restored earlier.
  FData.Commit(FSession.FSessionID, false);
  FSession.Commit(false);
  EXPECT_EQ(seen(reader, 5), (TVerkRow{5, Day(5), "changed 5"}));
  EXPECT_EQ(seen(reader, 3), old3);
}

}  // namespace
}  // namespace vz::test
