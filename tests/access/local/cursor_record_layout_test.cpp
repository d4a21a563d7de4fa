/*
 * Checks that ComputeCursorRecordLayout places field values after the null bitmap, puts the
 * bookmark and key at the end of the field data and adds a fixed tail, for tables of zero to nine
 * fields. It also checks that a record size past INT32_MAX raises an engine error.
 */
#include "access/local/cursor_record_layout.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/engine_error.h"

namespace vz {
namespace {

using test::ExpectEngineError;

// Names the fields F1, F2 and so on, because GetCount already includes the field just added.
// Strings get a width of 20. RecalcFieldOffsets runs once after the loop, so the offsets the
// layout reads are set.
void AddFields(TVZFieldDefs& defs, const std::vector<TVZAdvancedFieldType>& types) {
  for (TVZAdvancedFieldType type : types) {
    auto& field = static_cast<TVZFieldDef&>(defs.AddCreated());
    field.FName = "F" + std::to_string(defs.GetCount());
    field.SetFieldDefDataType(type, type == TVZAdvancedFieldType::aftString ? 20 : 0);
  }
  defs.RecalcFieldOffsets();
}

TEST(CursorRecordLayout, FollowsTheFieldsWithBookmarkAndTail) {
  using enum TVZAdvancedFieldType;
  struct TCase {
    std::vector<TVZAdvancedFieldType> Types;
  } cases[] = {
      {{}},
      {{aftInteger}},
      {{aftInteger, aftDateTime, aftMemo}},
      // Nine fields take two bytes of null flags.
      {{aftInteger, aftSmallint, aftByte, aftDouble, aftString, aftBoolean, aftDate, aftTime,
        aftLargeint}},
  };
  for (const TCase& testCase : cases) {
    TVZFieldDefs defs;
    AddFields(defs, testCase.Types);
    const TVZCursorRecordLayout layout = ComputeCursorRecordLayout(defs);
    // With no fields there is neither null bitmap nor field data, so every expected offset starts
    // from 0.
    const int32_t fieldsEnd = defs.GetCount() == 0 ? 0 : defs.GetMemoryRecordBufferSize();
    SCOPED_TRACE(defs.GetCount());
    EXPECT_EQ(layout.FieldValuesOffset, defs.GetCount() == 0 ? 0 : defs.GetNullBitmapSize());
    EXPECT_EQ(layout.BookmarkOffset, fieldsEnd);
    EXPECT_EQ(layout.KeyOffset, fieldsEnd);
    // The key buffer ends 6 bytes past the field data and the record 7 bytes past it. For example,
    // field data ending at 30 gives a key buffer of 36 and a record, buffer and calculated-field
    // offset of 37.
    EXPECT_EQ(layout.KeyBufferSize, fieldsEnd + 6);
    EXPECT_EQ(layout.RecordSize, fieldsEnd + 7);
    EXPECT_EQ(layout.RecordBufferSize, fieldsEnd + 7);
    EXPECT_EQ(layout.CalculatedFieldsOffset, fieldsEnd + 7);
  }
}

TEST(CursorRecordLayout, SizesBeyond32BitsAreRefused) {
  TVZFieldDefs defs;
  AddFields(defs, {TVZAdvancedFieldType::aftInteger});
  TVZFieldDef& field = defs.GetFieldDef(0);
  field.FMemoryOffset = INT32_MAX - 10;
  field.FMemoryDataSize = 4;  // ends 6 bytes before the limit: the 7-byte tail does not fit
  ExpectEngineError([&] { ComputeCursorRecordLayout(defs); }, 10119, "Record size");
  // The field now ends at INT32_MAX - 7, so the 7-byte tail lands exactly on INT32_MAX, the
  // largest size accepted.
  field.FMemoryDataSize = 3;
  EXPECT_EQ(ComputeCursorRecordLayout(defs).RecordSize, INT32_MAX);
}

}  // namespace
}  // namespace vz
