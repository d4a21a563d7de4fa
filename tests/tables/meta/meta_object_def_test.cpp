/*
 * Checks field, index and constraint definitions on their own: the memory and disk width that
 * SetFieldDefDataType gives each base type, how RecalcFieldOffsets lays fields out after a null
 * bitmap, and the exact bytes each definition writes. Save is the shared way to turn a definition
 * into bytes, and the load tests read those bytes back through TVZMetaReader and compare the
 * re-saved result with them. The last tests cover collection behaviour: lookup by name and by
 * object id, Move, Assign, and FindIndex matching requested columns, orders and case words. Error
 * paths compare the engine error code that ErrorCodeOf gets from a throwing lambda.
 */
#include "tables/meta/meta_object_def.h"

#include <gtest/gtest.h>

#include "support/engine_error.h"
#include "tables/meta/meta_object_defs.h"

namespace vz {
namespace {

using test::ErrorCodeOf;
using enum TVZBaseFieldType;

// Serializes one definition into a new byte vector through a TVZMetaWriter bound to it, so the
// golden-byte tests can compare the whole output with a literal vector.
std::vector<uint8_t> Save(const TVZMetaObjectDef& def) {
  std::vector<uint8_t> bytes;
  TVZMetaWriter writer(bytes);
  def.SaveToStream(writer);
  return bytes;
}

TEST(FieldDefGeometry, SizesOfEveryBaseType) {
  struct Case {
    TVZBaseFieldType type;
    int32_t fieldSize;
    int32_t memorySize;
    int32_t diskSize;
  };
  // Character-like types take their declared size plus one byte (bftChar 10 gives 11, bftBytes 16
  // gives 17). Wide ones take twice the size plus two (10 gives 22, 3 gives 8). The three BLOB
  // kinds take 10 bytes in memory but only 6 on disk, and the fixed types are passed size 0 and
  // get their natural width.
  const Case cases[] = {
      {bftChar, 10, 11, 11},       {bftWideChar, 10, 22, 22},   {bftVarchar, 0, 1, 1},
      {bftWideVarchar, 3, 8, 8},   {bftSignedInt8, 0, 1, 1},    {bftSignedInt16, 0, 2, 2},
      {bftSignedInt32, 0, 4, 4},   {bftSignedInt64, 0, 8, 8},   {bftUnsignedInt8, 0, 1, 1},
      {bftUnsignedInt16, 0, 2, 2}, {bftUnsignedInt32, 0, 4, 4}, {bftSingle, 0, 4, 4},
      {bftDouble, 0, 8, 8},        {bftExtended, 0, 10, 10},    {bftDate, 0, 4, 4},
      {bftTime, 0, 4, 4},          {bftDateTime, 0, 8, 8},      {bftBlob, 0, 10, 6},
      {bftClob, 0, 10, 6},         {bftWideClob, 0, 10, 6},     {bftLogical, 0, 2, 2},
      {bftCurrency, 0, 8, 8},      {bftBytes, 16, 17, 17},      {bftVarBytes, 4, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(BaseTypeName(c.type));
    TVZFieldDef field;
    field.SetFieldDefDataType(c.type, c.fieldSize);
    EXPECT_EQ(field.FMemoryDataSize, c.memorySize);
    EXPECT_EQ(field.FDiskDataSize, c.diskSize);
    // The advanced type is derived from the base type, so setting a base type also fixes the
    // advanced one.
    EXPECT_EQ(field.FAdvancedFieldType, BaseToAdvancedType(c.type));
  }
  TVZFieldDef field;
  // Each overload has its own refusal: the base-type overload answers 30008 for bftUnknown and the
  // advanced-type overload answers 30007 for aftUnknown.
  EXPECT_EQ(ErrorCodeOf([&] { field.SetFieldDefDataType(bftUnknown, 0); }), 30008);
  EXPECT_EQ(ErrorCodeOf([&] { field.SetFieldDefDataType(TVZAdvancedFieldType::aftUnknown, 0); }),
            30007);
}

TEST(FieldDefsGeometry, OffsetsFollowTheNullBitmapAndBlobsShrinkOnDisk) {
  TVZFieldDefs fields;
  for (int i = 0; i < 9; ++i) {
    // AddCreated hands back a reference to the base definition type. The static_cast relies on a
    // field collection creating TVZFieldDef objects, so the field members can be reached.
    auto& field = static_cast<TVZFieldDef&>(fields.AddCreated());
    field.FName = "F" + std::to_string(i);
    field.SetFieldDefDataType(i == 1 || i == 3 ? bftClob : bftSignedInt32, 0);
  }
  // Offsets are laid out in one pass once every field has its type and size, so they are
  // recalculated here after the loop.
  fields.RecalcFieldOffsets();
  // 2-byte bitmap; fields 1 and 3 are 10 bytes in memory, 6 on disk.
  const int32_t memoryOffsets[] = {2, 6, 16, 20, 30, 34, 38, 42, 46};
  // Disk offsets run the same way but count each Clob as 6 bytes: 2, 6, then 6+6=12, 16, then
  // 16+6=22, 26, 30, 34, 38.
  const int32_t diskOffsets[] = {2, 6, 12, 16, 22, 26, 30, 34, 38};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(fields.GetFieldDef(i).FMemoryOffset, memoryOffsets[i]) << i;
    EXPECT_EQ(fields.GetFieldDef(i).FDiskOffset, diskOffsets[i]) << i;
  }
  // Each buffer ends after the last Int32: 46+4 = 50 in memory and 38+4 = 42 on disk.
  EXPECT_EQ(fields.GetMemoryRecordBufferSize(), 50);
  EXPECT_EQ(fields.GetDiskRecordBufferSize(), 42);
  EXPECT_TRUE(fields.BlobFieldsPresent());
}

TEST(FieldDefStream, GoldenBytesWithAndWithoutBlobCompression) {
  TVZFieldDef id;
  id.FName = "id";
  id.FObjectID = 7;
  id.SetFieldDefDataType(TVZAdvancedFieldType::aftAutoInc, 0);
  // Integers are little-endian. The object id 7 takes four bytes, and the type part is the base
  // byte, the advanced byte and a 4-byte size. The auto-increment part is four 8-byte values and a
  // one-byte flag, 33 bytes in all.
  const std::vector<uint8_t> idBytes = {
      2,    'i',  'd',  7,    0,    0,    0,  // header
      7,    12,   0,    0,    0,    0,        // bftSignedInt32, aftAutoInc, size 0
      1,    0,    0,    0,    0,    0,    0,    0,
      0,    0,    0,    0,    0,    0,    0,    0,     // increment 1, initial 0
      0,    0,    0,    0,    0,    0,    0,    0,     // min 0
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F,  // max
      0,                                               // not cycled
      0,    0xFF};                                     // NULL default (type 0)
  EXPECT_EQ(Save(id), idBytes);

  TVZFieldDef memo;
  memo.FName = "T";
  memo.FObjectID = 0x01020304;
  memo.SetFieldDefDataType(TVZAdvancedFieldType::aftMemo, 0);
  memo.FBLOBCompressionAlgorithm = TVZCompressionAlgorithm::acaZLIB;
  memo.FBLOBCompressionMode = 6;
  memo.FDefaultValue.SetAsAnsiString("ab");
  const std::vector<uint8_t> memoBytes = Save(memo);
  // The object id 0x01020304 appears as 4,3,2,1. Base type 19 and advanced type 33 follow, and the
  // last four bytes 0,0x90,1,0 read as 0x19000 = 102400.
  const std::vector<uint8_t> head = {1, 'T', 4, 3, 2, 1, 19,   33, 0,
                                     0, 0,   0, 1, 6, 0, 0x90, 1,  0};  // ZLIB, mode 6, 102400
  // Compared with idBytes, the name "T" is one byte shorter. The compression algorithm, mode and
  // 4-byte value add six bytes. The non-NULL default adds seven: a type byte, a flag byte, a
  // 4-byte length 3 and 'a','b',0 make 9 bytes where the NULL default had 2.
  ASSERT_EQ(memoBytes.size(), idBytes.size() - 1 + 6 + 7);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), memoBytes.begin()));
  const std::vector<uint8_t> tail = {3, 0, 3, 0, 0, 0, 'a', 'b', 0};  // bftVarchar "ab"
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), memoBytes.end() - tail.size()));

  // Reading the saved bytes back and saving again must give the same bytes, which proves every
  // written field is also read.
  TVZMetaReader reader(memoBytes);
  TVZFieldDef loaded;
  loaded.LoadFromStream(reader);
  EXPECT_EQ(Save(loaded), memoBytes);
  // The stream holds only the types and a declared size of 0, not the widths, so loading must
  // derive 10 and 6 from the Clob type itself.
  EXPECT_EQ(loaded.FMemoryDataSize, 10);
  EXPECT_EQ(loaded.FDiskDataSize, 6);
}

TEST(FieldDefStream, ANullDefaultMayCarryAnyTypeByte) {
  TVZFieldDef field;
  field.FName = "x";
  field.SetFieldDefDataType(bftSignedInt32, 0);
  std::vector<uint8_t> bytes = Save(field);
  // A NULL default is the last two bytes (type byte, then the 0xFF flag), so size()-2 is its type.
  // Loading must still take it as NULL and consume exactly the two bytes.
  bytes[bytes.size() - 2] = 200;  // the default's type byte
  TVZMetaReader reader(bytes);
  TVZFieldDef loaded;
  loaded.LoadFromStream(reader);
  EXPECT_TRUE(loaded.FDefaultValue.IsNull());
  EXPECT_EQ(reader.Remaining(), 0u);
}

TEST(IndexDefStream, GoldenBytesAndAssignByNames) {
  TVZIndexDef index;
  index.FName = "ix";
  index.FObjectID = 9;
  index.FUnique = true;
  index.FRootPageNo = 33;
  index.AssignByNames({"a", "b"}, {"ASC", "DESC"}, {"NO_CASE", "CASE"});
  // Each column is a length-prefixed name, then a descending flag, then a flag set for NO_CASE (a
  // gives 0,1 and b gives 1,0), then four more bytes. The column count 2 and root page 33 are four
  // little-endian bytes each.
  const std::vector<uint8_t> expected = {2, 'i', 'x', 9, 0,  0, 0,     // header
                                         0, 1,   0,                    // btree, unique, not primary
                                         2, 0,   0,   0, 33, 0, 0, 0,  // 2 columns, root 33
                                         1, 'a', 0,   1, 20, 0, 0, 0,  // a asc no_case
                                         1, 'b', 1,   0, 20, 0, 0, 0};
  EXPECT_EQ(Save(index), expected);
  // A shorter order list answers 10278 and a shorter case list answers 10279, so the two
  // mismatches can be told apart.
  EXPECT_EQ(ErrorCodeOf([&] { index.AssignByNames({"a"}, {}, {"CASE"}); }), 10278);
  EXPECT_EQ(ErrorCodeOf([&] { index.AssignByNames({"a"}, {"ASC"}, {}); }), 10279);
}

TEST(ConstraintDefStream, GoldenBytesOfNotNullAndUnique) {
  TVZConstraintDefs constraints;
  auto& notNull = constraints.AddNotNull("n", "c");
  notNull.FObjectID = 1;
  notNull.FTableObjectID = 2;
  notNull.FColumnObjectID = 3;
  notNull.FTableName = "t";
  // The id 1 is written, an id left unset is written as -1 (four 0xFF bytes), and the values 2 and
  // 3 set above follow it.
  EXPECT_EQ(Save(notNull), (std::vector<uint8_t>{1,    'n',  1,    0,    0, 0,  // header
                                                 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0,
                                                 0,    3,    0,    0,    0, 1, 0,  // schema name ""
                                                 2,    1,    't',                  // table name
                                                 2,    1,    'c'}));               // column name
  auto& unique = constraints.AddUnique("u", "i", {"c"});
  // Nothing set on this constraint, so its own id and all three further ids come out as -1.
  EXPECT_EQ(Save(unique),
            (std::vector<uint8_t>{1,    'u',  0xFF, 0xFF, 0xFF, 0xFF,  // header
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xFF,                         // three ids
                                  1,    0,    0,    0,    0,          // schema name ""
                                  1,    0,    0,    0,    0,          // table name ""
                                  2,    0,    0,    0,    1,    'i',  // index name
                                  1,    0,    0,    0,                // one column
                                  0xFF, 0xFF, 0xFF, 0xFF, 2,    0,    0,    0,    1,    'c'}));
  // CreateConstraintDef refuses both type codes 1 and 5 with the same error.
  EXPECT_EQ(ErrorCodeOf([] { CreateConstraintDef(1); }), 30316);
  EXPECT_EQ(ErrorCodeOf([] { CreateConstraintDef(5); }), 30316);
}

TEST(MetaObjectDefs, LookupIgnoresCaseAndAssignRefusesDuplicates) {
  TVZFieldDefs fields;
  fields.AddCreated().FName = "id";
  fields.AddCreated().FName = "DagsTimi";
  fields.GetDef(1).FObjectID = 42;
  for (const char* name : {"DagsTimi", "dagstimi", "DAGSTIMI"}) {
    // Name lookup ignores case, so all three spellings find position 1.
    EXPECT_EQ(fields.GetDefNumberByName(name), 1) << name;
  }
  // A missing name gives -1, while a missing object id gives nullptr from GetDefByObjectId.
  EXPECT_EQ(fields.GetDefNumberByName("Texti"), -1);
  EXPECT_EQ(fields.GetDefNumberByObjectId(42), 1);
  EXPECT_EQ(fields.GetDefByObjectId(43), nullptr);
  // Move(1, 0) takes the item at position 1 to the front and shifts the other one down.
  fields.Move(1, 0);
  EXPECT_EQ(fields.GetDef(0).FName, "DagsTimi");

  TVZFieldDefs copy;
  copy.Assign(fields);
  EXPECT_EQ(copy.GetCount(), 2);
  fields.AddCreated().FName = "ID";
  // "ID" duplicates "id" once case is ignored. Assign refuses it with 10424 and leaves the
  // target's two definitions untouched, so the check runs before anything is copied.
  EXPECT_EQ(ErrorCodeOf([&] { copy.Assign(fields); }), 10424);
  EXPECT_EQ(copy.GetCount(), 2);
}

TEST(IndexDefs, FindIndexHonoursOrderCaseAndSession) {
  TVZFieldDefs fields;
  auto& text = static_cast<TVZFieldDef&>(fields.AddCreated());
  text.FName = "s";
  text.SetFieldDefDataType(bftVarchar, 10);
  auto& number = static_cast<TVZFieldDef&>(fields.AddCreated());
  number.FName = "n";
  number.SetFieldDefDataType(bftSignedInt32, 0);

  TVZIndexDefs indexes;
  // Returns the new index by reference so a caller can set further members on it, as the third
  // call does with FTemporary.
  auto add = [&](int32_t id, std::vector<std::string> names, std::vector<std::string> order,
                 std::vector<std::string> cases) -> TVZIndexDef& {
    auto& index = static_cast<TVZIndexDef&>(indexes.AddCreated());
    index.FObjectID = id;
    index.AssignByNames(names, order, cases);
    return index;
  };
  add(1, {"s"}, {"ASC"}, {"NO_CASE"});
  add(2, {"s", "n"}, {"DESC", "ASC"}, {"CASE", "CASE"});
  add(3, {"n"}, {"ASC"}, {"CASE"}).FTemporary = true;
  // Position 2 is the third index (object id 3), the temporary one, which now belongs to session
  // 5.
  indexes.GetIndexDef(2).FSessionID = 5;

  struct Case {
    std::vector<std::string> names, order, cases;
    int32_t session;
    int32_t expected;
  };
  // FindIndex answers the matching index's object id, not its position: ids 1, 2 and 3 sit at
  // positions 0, 1 and 2. An empty order or case word matches either setting, and a request can
  // match the leading columns of a longer index, as s DESC matches index 2.
  const Case cases[] = {
      {{"S"}, {"ASC"}, {"CASE"}, 0, -1},    // the only ascending one ignores case
      {{"s"}, {"ASC"}, {"NO_CASE"}, 0, 1},  //
      {{"s"}, {""}, {""}, 0, 1},            // free words: the first index
      {{"s"}, {"DESC"}, {""}, 0, 2},        //
      {{"s", "n"}, {"", "DESC"}, {"", ""}, 0, -1},
      {{"n"}, {"ASC"}, {"CASE"}, 0, -1},     // temporary index of session 5
      {{"n"}, {"ASC"}, {"CASE"}, 5, 3},      //
      {{"n"}, {"ASC"}, {"NO_CASE"}, 5, -1},  // NO_CASE needs a case-insensitive column
  };
  for (const Case& c : cases) {
    EXPECT_EQ(indexes.FindIndex(c.names, c.order, fields, c.session, c.cases), c.expected)
        << c.names[0] << " " << c.order[0] << " " << c.cases[0];
  }
  // An empty order list answers 10276 and an empty case list 10277, even with a single column
  // requested.
  EXPECT_EQ(ErrorCodeOf([&] { indexes.FindIndex({"s"}, {}, fields, 0, {""}); }), 10276);
  EXPECT_EQ(ErrorCodeOf([&] { indexes.FindIndex({"s"}, {""}, fields, 0, {}); }), 10277);
}

}  // namespace
}  // namespace vz
