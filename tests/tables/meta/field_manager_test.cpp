/*
 * Tests TVZBaseFieldManager on three jobs. The first is the autoincrement sequence, with its step,
 * limits, cycling and overflow errors, and the last value kept per field object id through a
 * TVZSequenceValues session. The second is filling NULL autoincrement and default-valued fields in
 * a memory record buffer. The third is converting records between their memory and disk layouts.
 * The TSession stub keeps last sequence values in a map keyed by object id, and can claim to be
 * multi-user.
 */
#include "tables/meta/field_manager.h"

#include <gtest/gtest.h>

#include <map>

#include "sql/expr/sql_default_values.h"
#include "support/engine_error.h"

namespace vz {
namespace {

using test::ErrorCodeOf;
using enum TVZAdvancedFieldType;

class TSession : public TVZSequenceValues {
 public:
  bool GetMultiUser() const override { return FMultiUser; }
  // Reports false when no value was stored for the object id.
  bool GetSequenceLastValue(int32_t objectID, int64_t& value) const override {
    const auto found = FValues.find(objectID);
    if (found == FValues.end()) return false;
    value = found->second;
    return true;
  }
  void SetSequenceLastValue(int32_t objectID, int64_t value) override { FValues[objectID] = value; }

  bool FMultiUser = false;
  std::map<int32_t, int64_t> FValues;
};

TVZFieldDef& AddField(TVZFieldDefs& fields, const std::string& name, TVZAdvancedFieldType type,
                      int32_t size = 0) {
  auto& field = static_cast<TVZFieldDef&>(fields.AddCreated());
  field.FName = name;
  // The object id is the field count after adding, so the first field gets 1. That is the key the
  // autoinc test reads back from session.FValues.
  field.FObjectID = fields.GetCount();
  field.SetFieldDefDataType(type, size);
  return field;
}

TEST(FieldManagerAutoinc, StepsLimitsAndCycles) {
  struct Case {
    int64_t increment, initial, min, max;
    bool cycled;
    std::vector<int64_t> expected;  // successive values; 0 after the last means "raises"
    int32_t errorCode;
  };
  const Case cases[] = {
      {1, 0, 0, INT64_MAX, false, {1, 2, 3}, 0},
      {0, 10, 0, INT64_MAX, false, {11, 12}, 0},  // increment 0 advances by 1
      {5, 0, 0, 0, false, {5, 10, 15}, 0},        // maximum 0 never stops
      {1, 0, 0, 2, false, {1, 2}, 20160},         //
      {1, 0, -1, 2, true, {1, 2, -1, 0, 1}, 0},   // restarts at the minimum
      {1, INT64_MAX - 1, 0, INT64_MAX, false, {INT64_MAX}, 20160},
  };
  for (const Case& c : cases) {
    TVZFieldDefs fields;
    TVZFieldDef& field = AddField(fields, "id", aftAutoIncLargeint);
    field.FAutoincIncrement = c.increment;
    field.FAutoincInitialValue = c.initial;
    field.FAutoincMinValue = c.min;
    field.FAutoincMaxValue = c.max;
    field.FAutoincCycled = c.cycled;
    TVZBaseFieldManager manager;
    manager.AssignFieldDefs(fields);
    TSession session;
    for (int64_t value : c.expected) EXPECT_EQ(manager.GetNextAutoinc(&session, 0), value);
    // The session holds the last value handed out, stored under the field's object id 1.
    EXPECT_EQ(session.FValues[1], c.expected.back());
    if (c.errorCode != 0) {
      EXPECT_EQ(ErrorCodeOf([&] { manager.GetNextAutoinc(&session, 0); }), c.errorCode);
    }
  }
}

TEST(FieldManagerAutoinc, FillsNullFieldsAndFollowsCallerValues) {
  TVZFieldDefs fields;
  AddField(fields, "id", aftAutoIncSmallint);
  AddField(fields, "v", aftInteger);
  TVZBaseFieldManager manager;
  manager.AssignFieldDefs(fields);
  TSession session;
  std::vector<uint8_t> record(manager.GetMemoryRecordBufferSize(), 0);
  // Byte 0 holds one NULL bit per field: bit 0 for id, bit 1 for v.
  record[0] = 0b11;  // both NULL
  manager.ApplyAutoincsToRecordBuffer(&session, record);
  // Only id's bit is cleared. The smallint 1 sits in bytes 1–2 with the low byte first, and v
  // stays NULL.
  EXPECT_EQ(record[0], 0b10);
  EXPECT_EQ(record[1], 1);
  EXPECT_EQ(record[2], 0);

  // Writes 40 into id's low byte. Applying again with id not NULL takes the caller's value as the
  // new last value.
  record[1] = 40;  // the caller's own value raises the counter
  manager.ApplyAutoincsToRecordBuffer(&session, record);
  EXPECT_EQ(manager.GetLastAutoinc(&session, 0), 40);
  // With no session the manager still continues from 40.
  EXPECT_EQ(manager.GetNextAutoinc(nullptr, 0), 41);

  // There is no field 2 (only 0 and 1), which gives 30402.
  EXPECT_EQ(ErrorCodeOf([&] { manager.GetNextAutoinc(&session, 2); }), 30402);
  TSession other;
  // A session with no stored value gets the manager's own last value, 41. A multi-user session
  // gets 30012 instead.
  EXPECT_EQ(manager.GetLastAutoinc(&other, 0), 41);
  other.FMultiUser = true;
  EXPECT_EQ(ErrorCodeOf([&] { manager.GetLastAutoinc(&other, 0); }), 30012);
}

TEST(FieldManagerDefaults, ConstantsAndExpressions) {
  UseSqlDefaultValues();  // as the engine session does
  TVZFieldDefs fields;
  AddField(fields, "n", aftInteger).FDefaultValue.SetAsAnsiString("5");
  AddField(fields, "e", aftInteger).FDefaultValue.SetAsAnsiString("2 * 3");
  AddField(fields, "s", aftString, 8).FDefaultValue.SetAsAnsiString("abc");
  AddField(fields, "x", aftInteger);
  TVZBaseFieldManager manager;
  manager.AssignFieldDefs(fields);
  EXPECT_FALSE(manager.HasDefaultExpression(0));
  // Only "2 * 3" counts as an expression; "5" and "abc" are constants.
  EXPECT_TRUE(manager.HasDefaultExpression(1));
  EXPECT_FALSE(manager.HasDefaultExpression(2));

  std::vector<uint8_t> record(manager.GetMemoryRecordBufferSize(), 0);
  // All four fields start NULL.
  record[0] = 0x0F;
  manager.ApplyDefaultValuesToRecordBuffer(nullptr, record);
  // Defaults cleared the NULL bits of n, e and s; x (bit 3) stays NULL.
  EXPECT_EQ(record[0], 0x08);  // the field without a default stays NULL
  const TVZFieldDefs& stored = manager.GetFieldDefs();
  EXPECT_EQ(record[stored.GetFieldDef(0).FMemoryOffset], 5);
  // The expression is evaluated: 2 * 3 stores 6.
  EXPECT_EQ(record[stored.GetFieldDef(1).FMemoryOffset], 6);
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(&record[stored.GetFieldDef(2).FMemoryOffset])),
      "abc");
}

TEST(FieldManagerRecords, DiskAndMemoryRecordsConvertBothWays) {
  TVZFieldDefs fields;
  AddField(fields, "a", aftInteger);
  AddField(fields, "m", aftMemo);
  AddField(fields, "b", aftSmallint);
  TVZBaseFieldManager manager;
  manager.AssignFieldDefs(fields);
  // Memory layout: 1 NULL byte, 4 for the integer, 10 for the memo and 2 for the smallint, 17 in
  // all. On disk the memo takes 6, giving 13.
  ASSERT_EQ(manager.GetMemoryRecordBufferSize(), 1 + 4 + 10 + 2);
  ASSERT_EQ(manager.GetDiskRecordBufferSize(), 1 + 4 + 6 + 2);
  std::vector<uint8_t> memory(17);
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i + 1);
  std::vector<uint8_t> disk(13);
  manager.MemRecordBufferToDiskRecordBuffer(memory, disk);
  // Bytes 1–11 (the NULL byte, the integer and the memo's first six bytes) are copied as they are.
  // The memo's last four memory bytes, values 12–15, are dropped, and the smallint's 16 and 17
  // follow.
  EXPECT_EQ(disk, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17}));
  std::vector<uint8_t> back(17, 0xEE);
  manager.DiskRecordBufferToMemRecordBuffer(disk, back);
  // Going back, the four memo bytes that have no disk counterpart are zeroed rather than left at
  // 0xEE.
  EXPECT_EQ(back, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 0, 0, 0, 16, 17}));
  EXPECT_FALSE(manager.CompareRecordBuffers(memory, back));
  EXPECT_EQ(ErrorCodeOf([&] {
              std::vector<uint8_t> shortDisk(12);
              // A disk buffer one byte short of 13 raises 10649.
              manager.MemRecordBufferToDiskRecordBuffer(memory, shortDisk);
            }),
            10649);
}

}  // namespace
}  // namespace vz
