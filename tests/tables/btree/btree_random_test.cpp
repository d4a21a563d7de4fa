// Inserts and deletes of 100,000 random keys against an ordered model, for keys of one
// integer, one date-time, one case-insensitive truncated string and two columns (one
// descending). After every batch the tree's order, count, structure and searches are
// compared with the model.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "tables/btree/btree.h"
#include "tables/btree/btree_fixture.h"
#include "tables/btree/key_shapes.h"

namespace vz::test {
namespace {

// Tests a B-tree against a model: a multimap from each record's model key plus an 8-byte ordinal
// suffix to that ordinal. TRandomTree owns the database, key shape, full-key table and tree, and
// every insert or delete updates all of them together. The ordinal also yields the record's 6-byte
// reference. CheckAgainstModel walks the tree and compares count, order and Verify findings with
// the model. CheckSearches compares each search condition, for the first and last match, with
// bounds computed from the model. Failed ASSERTs inside these helpers only return from the helper,
// so the tests poll HasFatalFailure after each batch.
constexpr int32_t kSession = TBTreeDatabase::kSession;
constexpr int kKeyCount = 100000;
constexpr int kBatch = 10000;
// Never handed out itself: NextOrdinal increments first, so the first record gets 0x10001, page 1
// item 1. The high bits fill the 4-byte page part of a reference and the low 16 bits the 2-byte
// item part.
constexpr uint64_t kFirstOrdinal = 0x10000;  // page 1, item 0

using TModel = std::multimap<std::string, uint64_t>;

// Big-endian, so byte order sorts like the number: 0x10001 becomes 00 00 00 00 00 01 00 01.
std::string OrdinalSuffix(uint64_t ordinal) {
  std::string suffix;
  for (int shift = 56; shift >= 0; shift -= 8)
    suffix.push_back(static_cast<char>(ordinal >> shift));
  return suffix;
}

class TRandomTree {
 public:
  explicit TRandomTree(TShapeKind kind)
      : FShape(kind), FTree(FDatabase.Manager(), FShape.KeyRef()) {
    // The tree looks up full keys by reference in FFullKeys, so each entry's full key is put there
    // before the entry reaches the tree and is removed only after the entry leaves.
    FShape.KeyRef().SetFullKeySource(&FFullKeys);
    FRoot = FTree.CreateIndex(kSession);
  }

  void Insert(std::mt19937& random) {
    std::string model;
    const std::vector<uint8_t> record = FShape.MakeRecord(random, model);
    const uint64_t ordinal = NextOrdinal();
    uint8_t reference[6];
    EncodeFixed32(reference, static_cast<uint32_t>(ordinal >> 16));
    EncodeFixed16(reference + 4, static_cast<uint16_t>(ordinal));
    std::vector<uint8_t> key = FShape.KeyRef().AllocShortKeyBuffer();
    std::vector<uint8_t> fullKey = FShape.KeyRef().AllocFullKeyBuffer();
    FShape.KeyRef().MakeShortKeyFromRecordBuffer(record.data(), key.data());
    FShape.KeyRef().MakeFullKeyFromRecordBuffer(record.data(), fullKey.data());
    FFullKeys.Put(reference, fullKey);
    // The search full key is set only around the tree call and cleared afterwards, so it does not
    // linger into the next operation.
    FShape.KeyRef().SetSearchFullKey(fullKey.data());
    FTree.InsertEntry(kSession, key.data(), reference);
    FShape.KeyRef().SetSearchFullKey(nullptr);
    // The suffix makes each model key unique and orders equal keys by ordinal, which is the order
    // the walk in CheckAgainstModel expects of the tree.
    FModel.emplace(model + OrdinalSuffix(ordinal), ordinal);
    FRecords.emplace(ordinal, TStored{record, model});
  }

  // `count` new records whose entries reach the tree in one InsertEntries call.
  void InsertTogether(std::mt19937& random, int count) {
    std::vector<uint8_t> entries;
    for (int i = 0; i < count; ++i) {
      std::string model;
      const std::vector<uint8_t> record = FShape.MakeRecord(random, model);
      const uint64_t ordinal = NextOrdinal();
      std::vector<uint8_t> entry = FShape.KeyRef().AllocShortKeyBuffer();
      FShape.KeyRef().MakeShortKeyFromRecordBuffer(record.data(), entry.data());
      // Each entry is the short key followed by its 6-byte reference, packed back to back in one
      // buffer. No search full key is set here, so the tree has only FFullKeys to read full keys
      // from.
      entry.resize(entry.size() + 6);
      uint8_t* reference = entry.data() + entry.size() - 6;
      EncodeFixed32(reference, static_cast<uint32_t>(ordinal >> 16));
      EncodeFixed16(reference + 4, static_cast<uint16_t>(ordinal));
      std::vector<uint8_t> fullKey = FShape.KeyRef().AllocFullKeyBuffer();
      FShape.KeyRef().MakeFullKeyFromRecordBuffer(record.data(), fullKey.data());
      FFullKeys.Put(reference, fullKey);
      entries.insert(entries.end(), entry.begin(), entry.end());
      FModel.emplace(model + OrdinalSuffix(ordinal), ordinal);
      FRecords.emplace(ordinal, TStored{record, model});
    }
    FTree.InsertEntries(kSession, entries);
  }

  // Needs at least one stored record; the callers only delete while records remain.
  void DeleteRandom(std::mt19937& random) {
    // Ordinals are handed out in insertion order; a random one picks a random record.
    auto victim =
        FRecords.lower_bound(kFirstOrdinal + random() % (FNextOrdinal - kFirstOrdinal + 1));
    // The draw lies between kFirstOrdinal and FNextOrdinal. lower_bound moves past deleted
    // ordinals to the next live record, and a draw past the last one wraps to the first, so any
    // live record can be chosen.
    if (victim == FRecords.end()) victim = FRecords.begin();
    const uint64_t ordinal = victim->first;
    uint8_t reference[6];
    EncodeFixed32(reference, static_cast<uint32_t>(ordinal >> 16));
    EncodeFixed16(reference + 4, static_cast<uint16_t>(ordinal));
    std::vector<uint8_t> key = FShape.KeyRef().AllocShortKeyBuffer();
    std::vector<uint8_t> fullKey = FShape.KeyRef().AllocFullKeyBuffer();
    FShape.KeyRef().MakeShortKeyFromRecordBuffer(victim->second.Record.data(), key.data());
    FShape.KeyRef().MakeFullKeyFromRecordBuffer(victim->second.Record.data(), fullKey.data());
    FShape.KeyRef().SetSearchFullKey(fullKey.data());
    // A failed ASSERT here only leaves DeleteRandom, with the model untouched; the test sees it
    // through HasFatalFailure after the batch.
    ASSERT_TRUE(FTree.DeleteEntry(kSession, key.data(), reference));
    FShape.KeyRef().SetSearchFullKey(nullptr);
    // The suffixed key is unique, so find names exactly this record's model entry.
    FModel.erase(FModel.find(victim->second.Model + OrdinalSuffix(ordinal)));
    FFullKeys.Remove(reference);
    FRecords.erase(victim);
  }

  // Order, count and structure against the model.
  void CheckAgainstModel() {
    // Splits and merges must keep the root at the page number CreateIndex returned.
    EXPECT_EQ(FTree.GetRootPageNo(), FRoot);
    const std::vector<TVZBTreeFinding> findings = FTree.Verify(kSession);
    for (const TVZBTreeFinding& finding : findings) {
      ADD_FAILURE() << "page " << finding.PageNo << ": " << finding.What;
    }
    EXPECT_EQ(FTree.CountEntries(kSession), static_cast<int64_t>(FModel.size()));
    TVZKeyPath path;
    auto expected = FModel.begin();
    uint8_t reference[6];
    int64_t walked = 0;
    // Walks the whole tree forward and pairs each entry with the next model entry by ordinal; the
    // check after the loop catches a tree that is shorter than the model.
    for (bool on = FTree.GetFirstPosition(kSession, path); on; on = FTree.Next(kSession, path)) {
      FTree.ReadEntry(kSession, path, nullptr, reference);
      ASSERT_NE(expected, FModel.end());
      ASSERT_EQ(TFullKeyTable::Ordinal(reference), expected->second) << "entry " << walked;
      ++expected;
      ++walked;
    }
    EXPECT_EQ(expected, FModel.end());
  }

  // Every condition, first and last, for random probe keys.
  void CheckSearches(std::mt19937& random) {
    using enum TVZSearchCondition;
    for (int probe = 0; probe < 10; ++probe) {
      std::string model;
      std::vector<uint8_t> record;
      // Even probes reuse a stored record, so equal searches can hit. Odd probes make a fresh
      // record whose key may or may not be present.
      if (probe % 2 == 0 && !FRecords.empty()) {
        auto at =
            FRecords.lower_bound(kFirstOrdinal + random() % (FNextOrdinal - kFirstOrdinal + 1));
        if (at == FRecords.end()) at = FRecords.begin();
        record = at->second.Record;
        model = at->second.Model;
      } else {
        record = FShape.MakeRecord(random, model);
      }
      std::vector<uint8_t> key = FShape.KeyRef().AllocShortKeyBuffer();
      std::vector<uint8_t> fullKey = FShape.KeyRef().AllocFullKeyBuffer();
      FShape.KeyRef().MakeShortKeyFromRecordBuffer(record.data(), key.data());
      FShape.KeyRef().MakeFullKeyFromRecordBuffer(record.data(), fullKey.data());
      FShape.KeyRef().SetSearchFullKey(fullKey.data());
      // lower is the first entry whose key is at least the probe, because the bare probe sorts
      // before itself plus any suffix. upper appends nine 0xFF bytes, one more than the 8-byte
      // suffix, so it lands past every entry with exactly the probe's key. std::string compares
      // bytes as unsigned, which makes 0xFF the highest.
      const auto lower = FModel.lower_bound(model);
      const auto upper = FModel.lower_bound(model + std::string(9, '\xff'));
      const auto keyOf = [](TModel::const_iterator at) {
        // Drops the 8-byte ordinal suffix to recover the model key.
        return at->first.substr(0, at->first.size() - 8);
      };
      const auto last = FModel.empty() ? FModel.end() : std::prev(FModel.end());
      struct TCase {
        TVZSearchCondition Condition;
        bool First;
        TModel::const_iterator Expected;
      };
      const TModel::const_iterator none = FModel.end();
      // A last match for scGreaterEqual or scGreater is the model's final entry whenever any entry
      // qualifies. A first match for scLower or scLowerEqual is the model's first entry whenever
      // anything lies below the bound.
      const TCase cases[] = {
          {scEqual, true, lower != none && keyOf(lower) == model ? lower : none},
          {scEqual, false,
           upper != FModel.begin() && keyOf(std::prev(upper)) == model ? std::prev(upper) : none},
          {scGreaterEqual, true, lower},
          {scGreaterEqual, false, lower != none ? last : none},
          {scGreater, true, upper},
          {scGreater, false, upper != none ? last : none},
          {scLower, true, lower != FModel.begin() ? FModel.begin() : none},
          {scLower, false, lower != FModel.begin() ? std::prev(lower) : none},
          {scLowerEqual, true, upper != FModel.begin() ? FModel.begin() : none},
          {scLowerEqual, false, upper != FModel.begin() ? std::prev(upper) : none},
      };
      for (const TCase& item : cases) {
        TVZKeyPath path;
        const bool found =
            FTree.FindByCondition(kSession, item.First, item.Condition, key.data(), path);
        SCOPED_TRACE(testing::Message() << "condition " << static_cast<int>(item.Condition)
                                        << (item.First ? " first" : " last"));
        // The tree must find a match exactly when the model has one; otherwise the helper stops at
        // this probe.
        ASSERT_EQ(found, item.Expected != none);
        if (!found) continue;
        uint8_t reference[6];
        FTree.ReadEntry(kSession, path, nullptr, reference);
        EXPECT_EQ(TFullKeyTable::Ordinal(reference), item.Expected->second);
      }
      FShape.KeyRef().SetSearchFullKey(nullptr);
    }
  }

  size_t Size() const { return FModel.size(); }
  TVZBTree& Tree() { return FTree; }

 private:
  uint64_t NextOrdinal() {
    ++FNextOrdinal;
    return FNextOrdinal;
  }

  // Members are built in declaration order, and FTree's initializer uses FDatabase and FShape, so
  // both must stay declared above it; 1024-byte pages give deeper trees for the same number of
  // keys.
  TBTreeDatabase FDatabase{1024};
  TKeyShape FShape;
  TFullKeyTable FFullKeys;
  TVZBTree FTree;
  int32_t FRoot = -1;
  TModel FModel;
  struct TStored {
    std::vector<uint8_t> Record;
    std::string Model;
  };

  std::map<uint64_t, TStored> FRecords;
  uint64_t FNextOrdinal = kFirstOrdinal;
};

class BTreeRandom : public testing::TestWithParam<TShapeKind> {};

TEST_P(BTreeRandom, InsertsAndDeletesKeepOrderCountsAndStructure) {
  // A fixed seed for each shape makes every run replay the same keys.
  std::mt19937 random(static_cast<unsigned>(GetParam()) * 7919 + 17);
  TRandomTree tree(GetParam());
  for (int done = 0; done < kKeyCount;) {
    for (int i = 0; i < kBatch; ++i, ++done) tree.Insert(random);
    tree.CheckAgainstModel();
    tree.CheckSearches(random);
    // ASSERTs inside the helpers only return from them, so the test stops here once one has
    // failed.
    if (HasFatalFailure()) return;
  }
  // A mix of deletes and inserts, then everything deleted.
  for (int batch = 0; batch < 3; ++batch) {
    for (int i = 0; i < kBatch; ++i) {
      // About two thirds of the steps delete. Even if every step deleted, 30,000 deletes cannot
      // empty 100,000 entries, so DeleteRandom always has a record to pick.
      if (random() % 3 == 0) {
        tree.Insert(random);
      } else {
        tree.DeleteRandom(random);
      }
    }
    tree.CheckAgainstModel();
    tree.CheckSearches(random);
    if (HasFatalFailure()) return;
  }
  while (tree.Size() > 0) {
    // The inner bound on Size() stops the batch once the last record is gone, keeping
    // DeleteRandom's precondition.
    for (int i = 0; i < kBatch && tree.Size() > 0; ++i) tree.DeleteRandom(random);
    tree.CheckAgainstModel();
    if (HasFatalFailure()) return;
  }
  TVZKeyPath path;
  EXPECT_FALSE(tree.Tree().GetFirstPosition(kSession, path));
  // With every entry deleted, the first path holds a single page: the root is a leaf again.
  EXPECT_EQ(path.Count, 1);  // back to a single root leaf
}

// Entries added together: into the empty tree, which is then built bottom-up (a single
// entry, one root leaf, and enough for several levels of small pages), and into a tree that
// holds entries. The result must allow the same searches, inserts and deletes.
TEST_P(BTreeRandom, EntriesAddedTogetherBuildAnOrderedTree) {
  // Each size gets its own tree and seed. The second InsertTogether then goes into a tree that
  // already holds entries.
  for (const int first : {1, 30, 20000}) {
    SCOPED_TRACE(testing::Message() << first << " entries first");
    std::mt19937 random(static_cast<unsigned>(GetParam()) * 31 + static_cast<unsigned>(first));
    TRandomTree tree(GetParam());
    tree.InsertTogether(random, first);
    tree.CheckAgainstModel();
    tree.CheckSearches(random);
    if (HasFatalFailure()) return;
    tree.InsertTogether(random, 3000);
    for (int i = 0; i < 3000; ++i) {
      if (random() % 2 == 0) {
        tree.Insert(random);
      } else {
        tree.DeleteRandom(random);
      }
    }
    tree.CheckAgainstModel();
    tree.CheckSearches(random);
    if (HasFatalFailure()) return;
    while (tree.Size() > 0) tree.DeleteRandom(random);
    tree.CheckAgainstModel();
  }
}

std::string ShapeName(const testing::TestParamInfo<TShapeKind>& info) {
  // Indexed by the parameter's enum value, so the names must follow the value order of TShapeKind
  // used in the instantiation below.
  static const char* const kNames[] = {"Integer", "DateTime", "CaseInsensitiveString",
                                       "TwoColumns"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(KeyShapes, BTreeRandom,
                         testing::Values(TShapeKind::skInteger, TShapeKind::skDateTime,
                                         TShapeKind::skCaseInsensitiveString,
                                         TShapeKind::skTwoColumns),
                         ShapeName);

}  // namespace
}  // namespace vz::test
