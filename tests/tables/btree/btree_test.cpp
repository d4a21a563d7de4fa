/*
 * Tests record keys and the B-tree built on them. The first two tests check how TVZRecordKeyRef
 * maps index columns to key parts and how it compares short keys, including the byte-ordered form
 * a bulk sort compares. The fixtures then build trees over TBTreeDatabase pages and drive inserts,
 * deletes, positioning, searches and range estimates through TVZBTree. Each short key is a NULL
 * flag byte (1 for NULL) followed by the encoded value, and each entry carries a 6-byte reference
 * of page number and item. Every test that stores entries runs CreateIndex first; a tree without
 * it raises error 20125.
 */
#include "tables/btree/btree.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/engine_error.h"
#include "tables/btree/btree_fixture.h"
#include "tables/btree/key_ref.h"

namespace vz::test {
namespace {

constexpr int32_t kSession = TBTreeDatabase::kSession;

// Appends a named, typed field; size matters only for sized types such as strings. Field offsets
// stay unset until the caller runs RecalcFieldOffsets after the last field is added.
TVZFieldDef& AddField(TVZFieldDefs& fields, const std::string& name, TVZAdvancedFieldType type,
                      int32_t size = 0) {
  auto& field = static_cast<TVZFieldDef&>(fields.AddCreated());
  field.FName = name;
  field.SetFieldDefDataType(type, size);
  return field;
}

// Builds the 6-byte entry reference: a 4-byte page number, then a 2-byte item. Reference(1, 7) is
// page 1, item 7; ItemAt decodes bytes 4 and 5 back into the item.
std::vector<uint8_t> Reference(int32_t pageNo, uint16_t item) {
  std::vector<uint8_t> reference(6);
  EncodeFixed32(reference.data(), static_cast<uint32_t>(pageNo));
  EncodeFixed16(reference.data() + 4, item);
  return reference;
}

TEST(RecordKeyRef, PartsFollowTheColumnsOfTheIndexDefinition) {
  TVZFieldDefs fields;
  AddField(fields, "id", TVZAdvancedFieldType::aftInteger);
  AddField(fields, "name", TVZAdvancedFieldType::aftString, 100);
  AddField(fields, "memo", TVZAdvancedFieldType::aftMemo);
  fields.RecalcFieldOffsets();

  TVZIndexDef index;
  // "ID" still finds the field "id", so column names are matched without regard to case.
  index.AssignByNames({"ID", "name"}, {"ASC", "DESC"}, {"CASE", "NO_CASE"});
  TVZRecordKeyRef keyRef;
  keyRef.Assign(index, fields);
  ASSERT_EQ(keyRef.GetParts().size(), 2u);
  const TVZKeyPart& id = keyRef.GetParts()[0];
  const TVZKeyPart& name = keyRef.GetParts()[1];
  // One NULL flag byte plus the 4 value bytes.
  EXPECT_EQ(id.ShortSize, 5);
  EXPECT_EQ(id.AddedSize, 0);
  EXPECT_EQ(id.OffsetInRecordBuffer, fields.GetFieldDef(0).FMemoryOffset);
  EXPECT_EQ(name.ShortSize, 23);  // 20 bytes, 2 zero bytes, the marker
  EXPECT_EQ(name.AddedSize, 2);
  EXPECT_EQ(name.FullSize, fields.GetFieldDef(1).FMemoryDataSize + 1);
  // The name part starts right after the 5 bytes of the id part.
  EXPECT_EQ(name.OffsetInShortKeyBuffer, 5);
  EXPECT_TRUE(name.Descending);
  EXPECT_TRUE(name.CaseInsensitive);
  // 5 bytes for id plus 23 for name.
  EXPECT_EQ(keyRef.GetShortKeySize(), 28);

  TVZIndexDef unknown;
  unknown.AssignByNames({"nothing"}, {"ASC"}, {"CASE"});
  // An unknown column name raises 20043, and a memo column cannot be a key part (20295).
  EXPECT_EQ(ErrorCodeOf([&] { keyRef.Assign(unknown, fields); }), 20043);
  TVZIndexDef blob;
  blob.AssignByNames({"memo"}, {"ASC"}, {"CASE"});
  EXPECT_EQ(ErrorCodeOf([&] { keyRef.Assign(blob, fields); }), 20295);
}

// A one-column key of a signed 32-bit type is compared on a shortcut; it must order every
// pair of values, NULL and the extremes included, as the general comparison of the same
// column does (reached here through a second, equal column), as NULL-first integer order, and
// as the byte order of the form a bulk sort compares.
TEST(RecordKeyRef, SingleInt32KeysCompareLikeTheGeneralComparisonAndTheirOrderedBytes) {
  // Besides NULL and the extremes, the values straddle byte boundaries (255/256, 65535/65536),
  // where a comparison of single bytes would misorder them.
  const std::vector<std::optional<int32_t>> values = {
      std::nullopt, INT32_MIN, INT32_MIN + 1, -65536,        -256,     -1, 0, 1,
      255,          256,       65536,         INT32_MAX - 1, INT32_MAX};
  // Byte 0 is the NULL flag and bytes 1–4 hold the value. The trailing bytes stay zero, so the
  // general key's second column is the same non-NULL zero in both keys and never decides the
  // result.
  const auto key = [](const std::optional<int32_t>& value) {
    std::vector<uint8_t> bytes(10);  // room for the general key's second, zero column
    bytes[0] = value ? 0 : 1;
    if (value) EncodeFixed32(bytes.data() + 1, static_cast<uint32_t>(*value));
    return bytes;
  };
  // Date and time columns are 4-byte signed parts too, and they must order exactly like the
  // integer.
  for (const TVZBaseFieldType type :
       {TVZBaseFieldType::bftSignedInt32, TVZBaseFieldType::bftDate, TVZBaseFieldType::bftTime}) {
    for (const bool descending : {false, true}) {
      TVZRecordKeyRef single;
      single.AddPart(0, type, 4, 1, 20, descending, false);
      TVZRecordKeyRef general;
      general.AddPart(0, type, 4, 1, 20, descending, false);
      general.AddPart(1, TVZBaseFieldType::bftSignedInt32, 4, 5, 20, false, false);
      for (const auto& left : values) {
        for (const auto& right : values) {
          const std::vector<uint8_t> key1 = key(left);
          const std::vector<uint8_t> key2 = key(right);
          // std::optional orders nullopt below every value. For example, nullopt against INT32_MIN
          // gives -1.
          int expected = left == right ? 0 : left < right ? -1 : 1;  // nullopt sorts first
          // Descending order negates every result, which also moves NULL to the end.
          if (descending) expected = -expected;
          const int got =
              single.CompareShortKeys(key1.data(), key2.data(), nullptr, nullptr, kSession, false);
          EXPECT_EQ(got, expected) << static_cast<int>(type) << " " << descending << " "
                                   << left.value_or(-7) << " " << right.value_or(-7);
          // The shortcut must give exactly what the general comparison of the same column gives.
          EXPECT_EQ(got, general.CompareShortKeys(key1.data(), key2.data(), nullptr, nullptr,
                                                  kSession, false));
          // The byte-ordered form a bulk sort compares orders them alike.
          for (const TVZRecordKeyRef* keyRef : {&single, &general}) {
            std::vector<uint8_t> ordered1(static_cast<size_t>(keyRef->GetOrderedBytesSize()));
            std::vector<uint8_t> ordered2(ordered1.size());
            ASSERT_FALSE(ordered1.empty());
            keyRef->MakeOrderedBytes(key1.data(), ordered1.data());
            keyRef->MakeOrderedBytes(key2.data(), ordered2.data());
            const int bytes = std::memcmp(ordered1.data(), ordered2.data(), ordered1.size());
            // The memcmp result is reduced to -1, 0 or 1 before it is compared.
            EXPECT_EQ((bytes > 0) - (bytes < 0), expected);
          }
        }
      }
      // Compared on no column, every key is equal.
      single.SetCompareFieldCount(0);
      EXPECT_EQ(single.CompareShortKeys(key(INT32_MIN).data(), key(1).data(), nullptr, nullptr,
                                        kSession, false),
                0);
    }
  }
}

// A one-column index on an INTEGER: 11-byte leaf entries, 367 to a 4096-byte page.
class IntegerTree : public testing::Test {
 protected:
  // FTree is handed FKeyRef when it is built. The parts added here, and those a subclass replaces
  // later, still govern its ordering, as the descending tests show.
  IntegerTree() {
    FKeyRef.AddPart(0, TVZBaseFieldType::bftSignedInt32, 4, 1, 20, FDescending, false);
  }
  // A NULL key leaves its value bytes zero. All references point at page 1, so the item alone
  // tells entries apart.
  void Insert(int32_t value, uint16_t item, bool isNull = false) {
    std::vector<uint8_t> key(5);
    key[0] = isNull ? 1 : 0;
    if (!isNull) EncodeFixed32(key.data() + 1, static_cast<uint32_t>(value));
    FTree.InsertEntry(kSession, key.data(), Reference(1, item).data());
  }
  // The zero flag byte marks the key as not NULL.
  std::vector<uint8_t> Key(int32_t value) {
    std::vector<uint8_t> key(5);
    EncodeFixed32(key.data() + 1, static_cast<uint32_t>(value));
    return key;
  }
  // Passing null for the key output reads only the reference.
  uint16_t ItemAt(const TVZKeyPath& path) {
    uint8_t reference[6];
    FTree.ReadEntry(kSession, path, nullptr, reference);
    return DecodeFixed16(reference + 4);
  }

  bool FDescending = false;
  TBTreeDatabase FDatabase;
  TVZRecordKeyRef FKeyRef;
  TVZBTree FTree{FDatabase.Manager(), FKeyRef};
};

TEST_F(IntegerTree, FullRootLeafSplitsIntoTwoHalvesAndKeepsItsPageNumber) {
  const int32_t root = FTree.CreateIndex(kSession);
  // Each entry is a 5-byte key plus a 6-byte reference, 11 bytes in all.
  EXPECT_EQ(FTree.GetLeafEntriesPerPage(), 367);
  for (int i = 0; i < 367; ++i) Insert(i, static_cast<uint16_t>(i));
  TVZKeyPath path;
  ASSERT_TRUE(FTree.GetLastPosition(kSession, path));
  // All 367 entries fit in the root leaf, so the path has one level.
  EXPECT_EQ(path.Count, 1);
  // The 368th entry overflows the root.
  Insert(367, 367);
  ASSERT_TRUE(FTree.GetFirstPosition(kSession, path));
  ASSERT_EQ(path.Count, 2);
  // The root keeps its page number and becomes an interior page over two leaves of 184 entries
  // each (368 / 2).
  EXPECT_EQ(path.Items[0].PageNo, root);
  EXPECT_EQ(path.Items[0].EntryCount, 2);
  EXPECT_EQ(path.Items[1].EntryCount, 184);
  // Stepping off the first leaf lands on the first entry of its right sibling.
  path.Leaf().EntryNo = 183;
  ASSERT_TRUE(FTree.Next(kSession, path));
  EXPECT_EQ(path.Items[0].EntryNo, 1);
  EXPECT_EQ(path.Leaf().EntryNo, 0);
  EXPECT_EQ(ItemAt(path), 184);
  // Entry numbers count from zero across the whole tree, so the second leaf's first entry is 184.
  EXPECT_EQ(FTree.GetEntryNumber(kSession, path), 184);
  EXPECT_TRUE(FTree.Verify(kSession).empty());

  // Deleting back down merges the halves: one level again, same root.
  for (int i = 0; i < 200; ++i) {
    // A delete must match both the key and the reference.
    ASSERT_TRUE(
        FTree.DeleteEntry(kSession, Key(i).data(), Reference(1, static_cast<uint16_t>(i)).data()));
  }
  // After 200 deletes, the 168 remaining entries fit in one leaf, so the levels merge back into
  // the root.
  ASSERT_TRUE(FTree.GetFirstPosition(kSession, path));
  EXPECT_EQ(path.Count, 1);
  EXPECT_EQ(path.Items[0].PageNo, root);
  EXPECT_EQ(FTree.CountEntries(kSession), 168);
  // A missing entry changes nothing.
  EXPECT_FALSE(FTree.DeleteEntry(kSession, Key(250).data(), Reference(1, 7).data()));
  EXPECT_EQ(FTree.CountEntries(kSession), 168);
}

// Equal keys are ordered by their references, so item 1 precedes item 3 although it was inserted
// later.
TEST_F(IntegerTree, NullsComeFirstAndDuplicatesFollowTheirReferences) {
  FTree.CreateIndex(kSession);
  Insert(5, 3);
  Insert(5, 1);
  Insert(0, 9, true);
  Insert(-2, 4);
  TVZKeyPath path;
  ASSERT_TRUE(FTree.GetFirstPosition(kSession, path));
  EXPECT_EQ(ItemAt(path), 9);
  // The boolean picks the first (true) or the last (false) of the equal entries.
  ASSERT_TRUE(
      FTree.FindByCondition(kSession, true, TVZSearchCondition::scEqual, Key(5).data(), path));
  EXPECT_EQ(ItemAt(path), 1);
  ASSERT_TRUE(
      FTree.FindByCondition(kSession, false, TVZSearchCondition::scEqual, Key(5).data(), path));
  EXPECT_EQ(ItemAt(path), 3);
  // No key is greater than the largest key, 5.
  EXPECT_FALSE(
      FTree.FindByCondition(kSession, true, TVZSearchCondition::scGreater, Key(5).data(), path));
}

class DescendingIntegerTree : public IntegerTree {
 protected:
  // Replaces the base fixture's ascending part with a descending one.
  DescendingIntegerTree() {
    FKeyRef.ClearParts();
    FKeyRef.AddPart(0, TVZBaseFieldType::bftSignedInt32, 4, 1, 20, true, false);
  }
};

TEST_F(DescendingIntegerTree, ListsNullsLast) {
  FTree.CreateIndex(kSession);
  Insert(0, 9, true);
  Insert(1, 1);
  Insert(2, 2);
  TVZKeyPath path;
  ASSERT_TRUE(FTree.GetFirstPosition(kSession, path));
  // In descending order, 2 comes first and the NULL key comes last.
  EXPECT_EQ(ItemAt(path), 2);
  ASSERT_TRUE(FTree.GetLastPosition(kSession, path));
  EXPECT_EQ(ItemAt(path), 9);
}

TEST_F(IntegerTree, RangeEstimatesStayWithinTheRecordCount) {
  FTree.CreateIndex(kSession);
  for (int i = 0; i < 5000; ++i) Insert(i, static_cast<uint16_t>(i));
  using enum TVZSearchCondition;
  // The last argument is the record count, which bounds the estimate.
  const int64_t whole = FTree.GetApproxRangeCount(kSession, scGreaterEqual, Key(0).data(),
                                                  scLowerEqual, Key(4999).data(), 5000);
  EXPECT_GT(whole, 4900);
  EXPECT_LE(whole, 5000);
  const int64_t half = FTree.GetApproxRangeCount(kSession, scGreaterEqual, Key(0).data(), scLower,
                                                 Key(2500).data(), 5000);
  EXPECT_NEAR(half, 2500, 100);
  // A range lying wholly above every stored key estimates 0.
  EXPECT_EQ(FTree.GetApproxRangeCount(kSession, scGreater, Key(6000).data(), scLower,
                                      Key(7000).data(), 5000),
            0);
  TVZKeyPath path;
  ASSERT_TRUE(FTree.GetPositionByEntryNumber(kSession, 4321, path));
  EXPECT_EQ(ItemAt(path), 4321);
  // Entry numbers run from 0 to 4999, so 5000 is one past the end.
  EXPECT_FALSE(FTree.GetPositionByEntryNumber(kSession, 5000, path));
  // This tree never had CreateIndex run, so it has no root.
  TVZBTree noRoot(FDatabase.Manager(), FKeyRef);
  EXPECT_EQ(ErrorCodeOf([&] {
              noRoot.GetApproxRangeCount(kSession, scEqual, Key(0).data(), scEqual, Key(0).data(),
                                         1);
            }),
            20125);
}

TEST(StringTree, CaseInsensitiveSearchesAndPartialKeys) {
  TBTreeDatabase database;
  TVZFieldDefs fields;
  AddField(fields, "s", TVZAdvancedFieldType::aftString, 40);
  fields.RecalcFieldOffsets();
  TVZIndexDef index;
  index.AssignByNames({"s"}, {"ASC"}, {"NO_CASE"});
  TVZRecordKeyRef keyRef;
  keyRef.Assign(index, fields);
  TVZBTree tree(database.Manager(), keyRef);
  tree.CreateIndex(kSession);
  const int32_t offset = fields.GetFieldDef(0).FMemoryOffset;
  // The buffer is zero-filled and the text copied in without a terminator.
  const auto record = [&](const std::string& text) {
    std::vector<uint8_t> buffer(static_cast<size_t>(fields.GetMemoryRecordBufferSize()));
    std::memcpy(buffer.data() + offset, text.data(), text.size());
    return buffer;
  };
  const char* const texts[] = {"ABC", "abd", "Abcdef", "b"};
  uint16_t item = 0;
  // One short-key buffer is reused for every insert and search.
  std::vector<uint8_t> key = keyRef.AllocShortKeyBuffer();
  for (const char* text : texts) {
    keyRef.MakeShortKeyFromRecordBuffer(record(text).data(), key.data());
    tree.InsertEntry(kSession, key.data(), Reference(1, item++).data());
  }
  const auto itemFound = [&](const std::string& text, bool partial) {
    const std::vector<uint8_t> buffer = record(text);
    keyRef.MakeShortKeyFromRecordBuffer(buffer.data(), key.data());
    // Partial comparison is switched on for the search only and reset afterwards, so later
    // searches compare whole keys.
    keyRef.SetPartialCompare(buffer.data(), partial);
    TVZKeyPath path;
    const bool found =
        tree.FindByCondition(kSession, true, TVZSearchCondition::scEqual, key.data(), path);
    keyRef.SetPartialCompare(buffer.data(), false);
    if (!found) return -1;
    uint8_t reference[6];
    tree.ReadEntry(kSession, path, nullptr, reference);
    return static_cast<int>(DecodeFixed16(reference + 4));
  };
  // "abc" matches the stored "ABC" because the column ignores case.
  EXPECT_EQ(itemFound("abc", false), 0);
  EXPECT_EQ(itemFound("ABCDEF", false), 2);
  // Without partial comparison, "ab" must equal a whole key.
  EXPECT_EQ(itemFound("ab", false), -1);
  EXPECT_EQ(itemFound("ab", true), 0);  // the first key starting with "ab"
  // "abd" matches only item 1, because "abc…" keys differ at the third letter.
  EXPECT_EQ(itemFound("abd", true), 1);
}

}  // namespace
}  // namespace vz::test
