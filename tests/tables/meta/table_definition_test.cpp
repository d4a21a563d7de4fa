/*
 * Round-trips a whole table definition through SaveMetadata and LoadMetadata, and through the
 * separate SaveMostUpdated and LoadMostUpdated block that holds auto-increment counters and two
 * further values. Fill builds one definition with fields, a primary and a temporary index, four
 * constraints and two page-index roots. Every test starts from it, saves it and loads the bytes
 * into a fresh TVZTableDefinition. Damaged and truncated input must either load or throw
 * EVZException, and chosen byte changes must give their specific error codes.
 */
#include "tables/meta/table_definition.h"

#include <gtest/gtest.h>

#include "support/engine_error.h"

namespace vz {
namespace {

using test::ErrorCodeOf;

// A definition with a column of every kind of stored part: a BLOB column, defaults,
// an index and one constraint of each kind.
void Fill(TVZTableDefinition& definition) {
  TVZFieldDefs fields;
  auto add = [&](const std::string& name, TVZAdvancedFieldType type, int32_t size) -> TVZFieldDef& {
    auto& field = static_cast<TVZFieldDef&>(fields.AddCreated());
    field.FName = name;
    // GetCount already includes the field just created, so the object ids run 101 to 104.
    field.FObjectID = 100 + fields.GetCount();
    field.SetFieldDefDataType(type, size);
    return field;
  };
  add("id", TVZAdvancedFieldType::aftAutoInc, 0).FAutoincInitialValue = 10;
  add("DagsTimi", TVZAdvancedFieldType::aftDateTime, 0);
  add("Texti", TVZAdvancedFieldType::aftMemo, 0).FBLOBBlockSize = 4096;
  add("d", TVZAdvancedFieldType::aftDouble, 0).FDefaultValue.SetAsDouble(1.5);
  definition.GetFieldManager().AssignFieldDefs(fields);

  auto& index = static_cast<TVZIndexDef&>(definition.GetIndexDefs().AddCreated());
  index.FName = "pk";
  index.FPrimary = index.FUnique = true;
  index.FRootPageNo = 12;
  index.AssignByNames({"id"}, {"ASC"}, {"CASE"});
  // A temporary index with no columns; the round trip shows it is left out of the saved metadata.
  auto& temporary = static_cast<TVZIndexDef&>(definition.GetIndexDefs().AddCreated());
  temporary.FName = "tmp";
  temporary.FTemporary = true;

  TVZConstraintDefs& constraints = definition.GetConstraintDefs();
  constraints.AddPK("C_PK$id", "pk", {"id"});
  constraints.AddUnique("u", "pk", {"id"});
  constraints.AddNotNull("nn", "DagsTimi");
  // high stays default-constructed, so the check carries only a lower bound of 0.
  TVZVariant low, high;
  low.SetAsDouble(0);
  constraints.AddCheck("ck", "d", low, high);
  definition.FRecordPageIndexRoot = 20;
  definition.FBlobPageIndexRoot = 21;
}

TEST(TableDefinition, MetadataRoundTripsAndTemporaryIndexesStayOut) {
  TVZTableDefinition definition;
  Fill(definition);
  const std::vector<uint8_t> bytes = definition.SaveMetadata();
  TVZTableDefinition loaded;
  loaded.LoadMetadata(bytes);
  EXPECT_EQ(loaded.SaveMetadata(), bytes);
  EXPECT_EQ(loaded.GetFieldDefs().GetCount(), 4);
  EXPECT_EQ(loaded.GetFieldDefs().GetFieldDef(2).FBLOBBlockSize, 4096);
  // Offsets after loading: a 1-byte bitmap for four fields, 4 bytes for the auto-increment id, 8
  // for the DateTime, then the memo, which is 10 bytes in memory and 6 on disk.
  EXPECT_EQ(loaded.GetFieldDefs().GetFieldDef(3).FMemoryOffset, 1 + 4 + 8 + 10);
  EXPECT_EQ(loaded.GetFieldDefs().GetFieldDef(3).FDiskOffset, 1 + 4 + 8 + 6);
  // Only the primary index survives, because the temporary one was not written.
  EXPECT_EQ(loaded.GetIndexDefs().GetCount(), 1);
  EXPECT_EQ(loaded.GetIndexDefs().GetIndexDef(0).FRootPageNo, 12);
  ASSERT_EQ(loaded.GetConstraintDefs().GetCount(), 4);
  EXPECT_EQ(loaded.GetConstraintDefs().GetConstraintDef(0).FConstraintType,
            TVZConstraintType::ctPK);
  EXPECT_EQ(loaded.GetConstraintDefs().GetConstraintDef(3).FConstraintType,
            TVZConstraintType::ctCheck);
  EXPECT_EQ(loaded.FRecordPageIndexRoot, 20);
  EXPECT_EQ(loaded.FBlobPageIndexRoot, 21);
  // Counters start at each field's initial value.
  EXPECT_EQ(loaded.GetFieldManager().GetLastAutoincs(), (std::vector<int64_t>{10, 0, 0, 0}));
}

TEST(TableDefinition, EveryTruncationAndEveryByteFlipIsAnEngineErrorOrHarmless) {
  TVZTableDefinition definition;
  Fill(definition);
  const std::vector<uint8_t> bytes = definition.SaveMetadata();
  // Every strict prefix, including the empty one, must fail with an engine error rather than load
  // partly.
  for (size_t length = 0; length < bytes.size(); ++length) {
    TVZTableDefinition loaded;
    const std::span<const uint8_t> prefix(bytes.data(), length);
    EXPECT_NE(ErrorCodeOf([&] { loaded.LoadMetadata(prefix); }), 0) << length;
  }
  for (size_t at = 0; at < bytes.size(); ++at) {
    for (uint8_t value : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0xFF}}) {
      std::vector<uint8_t> damaged = bytes;
      damaged[at] = value;
      TVZTableDefinition loaded;
      // Only EVZException is caught. Any other exception escapes and fails the test, while a
      // damaged stream that still loads is accepted.
      try {
        loaded.LoadMetadata(damaged);
      } catch (const EVZException&) {
      }
    }
  }
}

TEST(TableDefinition, DamagedCountsAndTypesGiveTheirErrors) {
  TVZTableDefinition definition;
  Fill(definition);
  const std::vector<uint8_t> bytes = definition.SaveMetadata();
  struct Case {
    size_t offset;
    uint8_t value;
    int32_t errorCode;
  };
  // The first field's type byte is at 11: the field count's 4 bytes, then "id" as a length byte
  // and two characters, then its 4-byte object id.
  const size_t firstField = 4;  // after the field count
  const size_t fieldType = firstField + 1 + 2 + 4;
  const Case cases[] = {
      {0, 0xFF, 10644},            // field count -1
      {3, 0x10, 10644},            // field count beyond the stream
      {fieldType, 26, 30008},      // base type byte out of range
      {fieldType + 1, 37, 30007},  // advanced type byte out of range
      {fieldType, 0, 30050},       // bftUnknown has no width
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> damaged = bytes;
    damaged[c.offset] = c.value;
    TVZTableDefinition loaded;
    EXPECT_EQ(ErrorCodeOf([&] { loaded.LoadMetadata(damaged); }), c.errorCode) << c.offset;
  }
}

TEST(TableDefinition, MostUpdatedBlock) {
  TVZTableDefinition definition;
  Fill(definition);
  definition.FTableState = 7;
  definition.FRecordCount = 3;
  const std::vector<uint8_t> bytes = definition.SaveMostUpdated();
  // 44 bytes: a 4-byte count (4, as bytes[0] shows), one 8-byte counter per field, then two 4-byte
  // values. bytes[4] is the low byte of the id counter, 10.
  ASSERT_EQ(bytes.size(), 4u + 8 * 4 + 4 + 4);
  EXPECT_EQ(bytes[0], 4);
  EXPECT_EQ(bytes[4], 10);
  TVZTableDefinition loaded;
  // The block is loaded into a definition of the same shape, because a count that differs from the
  // field count is refused with 10648.
  Fill(loaded);
  loaded.LoadMostUpdated(bytes);
  EXPECT_EQ(loaded.FTableState, 7);
  EXPECT_EQ(loaded.FRecordCount, 3);
  std::vector<uint8_t> wrongCount = bytes;
  wrongCount[0] = 3;
  EXPECT_EQ(ErrorCodeOf([&] { loaded.LoadMostUpdated(wrongCount); }), 10648);
  EXPECT_NE(ErrorCodeOf([&] { loaded.LoadMostUpdated({bytes.data(), bytes.size() - 1}); }), 0);
}

}  // namespace
}  // namespace vz
