// Damaged index pages: a tree of three levels is written to a file, chosen bytes of one of
// its pages are overwritten, and each operation must raise the specified engine error
// without changing the file, while the verification walk reports the damage as findings.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "storage/coding.h"
#include "storage/database_fixture.h"
#include "storage/disk_page_manager.h"
#include "support/engine_error.h"
#include "support/temp_folder.h"
#include "tables/btree/btree.h"
#include "tables/btree/key_ref.h"

namespace vz::test {
namespace {

// Checks that damaged index pages are caught. SetUpTestSuite writes one pristine three-level tree
// for the whole suite and records the page numbers of its root, first inner page, first leaf and
// one non-index page. Each case then patches chosen bytes of one page in a fresh copy, opens it
// and runs a single operation. That operation must fail with the listed engine error, and Verify
// must still return findings. Pending changes are cancelled and the file bytes are compared, to
// show that nothing was written. The other test checks that the undamaged file verifies with no
// findings.
constexpr int32_t kSession = 0;
constexpr uint16_t kPageSize = 1024;
// With 1024-byte pages the setup asserts that this many entries give a first path of exactly three
// pages, so root, inner page and leaf are distinct pages to damage.
constexpr int kEntries = 12000;

enum class TTarget { ttRoot, ttInner, ttLeaf };
enum class TAction { taSearch, taInsert, taDelete, taCount, taFirst };

struct TPristine {
  std::string Path;
  int32_t Root = -1;
  int32_t Inner = -1;  // the root's first child
  int32_t Leaf = -1;   // the first leaf
  int32_t RecordPage = -1;
  int64_t FirstPageOffset = 0;
};

void MakeIntegerKey(TVZRecordKeyRef& keyRef) {
  keyRef.AddPart(0, TVZBaseFieldType::bftSignedInt32, 4, 1, 20, false, false);
}

std::vector<uint8_t> KeyOf(int32_t value) {
  // Byte 0 stays zero; the value goes into bytes 1 to 4.
  std::vector<uint8_t> key(5);
  EncodeFixed32(key.data() + 1, static_cast<uint32_t>(value));
  return key;
}

std::vector<uint8_t> ReferenceOf(int32_t value) {
  std::vector<uint8_t> reference(6);
  // The value plus one goes into the first four bytes; the last two bytes stay zero.
  EncodeFixed32(reference.data(), static_cast<uint32_t>(value + 1));
  return reference;
}

class BTreeCorruption : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    FFolder = new TTempFolder();
    FPristine.Path = *FFolder / "pristine.db";
    TVZDiskPageManager manager;
    manager.CreateAndOpenDatabase(FPristine.Path, {}, kPageSize, 8);
    TVZRecordKeyRef keyRef;
    MakeIntegerKey(keyRef);
    TVZBTree tree(manager, keyRef);
    FPristine.Root = tree.CreateIndex(kSession);
    for (int i = 0; i < kEntries; ++i) {
      // Keys are the even numbers 0 to 23998, so the insert of -1 below sorts before all of them,
      // and the delete of key 0 with ReferenceOf(0) names an entry that is stored.
      tree.InsertEntry(kSession, KeyOf(i * 2).data(), ReferenceOf(i).data());
    }
    TVZKeyPath path;
    tree.GetFirstPosition(kSession, path);
    ASSERT_EQ(path.Count, 3);
    FPristine.Inner = path.Items[1].PageNo;
    FPristine.Leaf = path.Items[2].PageNo;
    // A page of another type, kept so that a child number can be pointed at a page that is not an
    // index page.
    TVZPage& record = manager.AddPage(kSession, TVZPageType::ptTableRecord);
    FPristine.RecordPage = record.GetPageNo();
    manager.PutPage(record);
    manager.ApplyChanges(kSession);
    // Read before closing; Damage adds page number times page size to this to locate a page in the
    // file.
    FPristine.FirstPageOffset = manager.GetOffsetToFirstPage();
    manager.CloseDatabase();
  }
  static void TearDownTestSuite() { delete FFolder; }

  // A copy of the pristine file with `bytes` written at `offset` of a page's data area
  // (a negative offset reaches into the page header).
  std::string Damage(TTarget target, int offset, const std::vector<uint8_t>& bytes) {
    const int32_t pageNo = target == TTarget::ttRoot    ? FPristine.Root
                           : target == TTarget::ttInner ? FPristine.Inner
                                                        : FPristine.Leaf;
    const std::string path = *FFolder / "damaged.db";
    std::filesystem::copy_file(FPristine.Path, path,
                               std::filesystem::copy_options::overwrite_existing);
    // For page 3 and offset 12 the write lands at FirstPageOffset + 3072 + kPageHeaderSize + 12;
    // an offset such as -kPageHeaderSize + 8 lands inside the page header.
    PatchFile(path,
              FPristine.FirstPageOffset + int64_t{pageNo} * kPageSize + kPageHeaderSize + offset,
              std::string(bytes.begin(), bytes.end()));
    return path;
  }

  static inline TTempFolder* FFolder = nullptr;
  static inline TPristine FPristine;
};

std::vector<uint8_t> Int32Bytes(int32_t value) {
  std::vector<uint8_t> bytes(4);
  EncodeFixed32(bytes.data(), static_cast<uint32_t>(value));
  return bytes;
}

TEST_F(BTreeCorruption, DamagedPagesRaiseTheirErrorsAndLeaveTheFileAlone) {
  using enum TTarget;
  using enum TAction;
  // Offset of entry 0's child number: the tree page header, then the 5-byte key that precedes the
  // child.
  constexpr int kFirstChild = TVZBTreePage::kHeaderSize + 5;  // entry 0: 5-byte key, child
  struct TCase {
    const char* What;
    TTarget Target;
    int Offset;
    std::vector<uint8_t> Bytes;
    TAction Action;
    int32_t Expected;
  };
  // The array is built inside the test body, so the page numbers taken from FPristine are already
  // set by SetUpTestSuite. Each case damages its own fresh copy, so no damage carries over to the
  // next case.
  const TCase cases[] = {
      {"key size of the root", ttRoot, 12, {9, 0}, taSearch, 20020},
      {"entry count of the root past the page", ttRoot, 14, {0xFF, 0xFF}, taSearch, 20020},
      {"leaf flag of the root", ttRoot, 1, {7}, taInsert, 20020},
      {"child number 0", ttRoot, kFirstChild, Int32Bytes(0), taSearch, 20117},
      {"negative child, inserting", ttRoot, kFirstChild, Int32Bytes(-5), taInsert, 20115},
      {"negative child, deleting", ttRoot, kFirstChild, Int32Bytes(-5), taDelete, 20116},
      {"child is the page itself", ttRoot, kFirstChild, Int32Bytes(FPristine.Root), taFirst, 20117},
      {"child past the end of the file", ttRoot, kFirstChild, Int32Bytes(999999), taSearch, 20299},
      {"child is not an index page", ttRoot, kFirstChild, Int32Bytes(FPristine.RecordPage),
       taSearch, 20153},
      {"inner child leads back to the root", ttInner, kFirstChild, Int32Bytes(FPristine.Root),
       taSearch, 20024},
      {"inner page without entries", ttInner, 14, {0, 0}, taFirst, 20112},
      {"leaf links to itself", ttLeaf, 6, Int32Bytes(FPristine.Leaf), taCount, 20024},
      {"key size of a leaf", ttLeaf, 12, {4, 0}, taFirst, 20020},
      {"page type of the root", ttRoot, -kPageHeaderSize + 8, {10, 0}, taSearch, 20153},
  };
  for (const TCase& item : cases) {
    SCOPED_TRACE(item.What);
    const std::string path = Damage(item.Target, item.Offset, item.Bytes);
    const std::string before = ReadWholeFile(path);
    {
      TVZDiskPageManager manager;
      OpenForTest(manager, path);
      TVZRecordKeyRef keyRef;
      MakeIntegerKey(keyRef);
      TVZBTree tree(manager, keyRef);
      tree.OpenIndex(FPristine.Root);
      // Indexed by TAction, so this order must follow the enum: search, insert, delete, count,
      // first.
      const std::function<void()> actions[] = {
          [&] {
            TVZKeyPath found;
            tree.FindByCondition(kSession, true, TVZSearchCondition::scEqual, KeyOf(0).data(),
                                 found);
          },
          [&] { tree.InsertEntry(kSession, KeyOf(-1).data(), ReferenceOf(99999).data()); },
          [&] { tree.DeleteEntry(kSession, KeyOf(0).data(), ReferenceOf(0).data()); },
          [&] { tree.CountEntries(kSession); },
          [&] {
            TVZKeyPath found;
            tree.GetFirstPosition(kSession, found);
          },
      };
      EXPECT_EQ(ErrorCodeOf(actions[static_cast<int>(item.Action)]), item.Expected);
      // Verify runs on the same damaged tree after the failed operation and must still report at
      // least one finding.
      const std::vector<TVZBTreeFinding> findings = tree.Verify(kSession);
      EXPECT_FALSE(findings.empty());
      // Drops whatever the failed operation left pending, so the byte comparison below shows that
      // nothing reached the file.
      manager.CancelChanges(kSession);
      manager.CloseDatabase();
    }
    EXPECT_EQ(ReadWholeFile(path), before);
  }
}

// The undamaged file must verify without findings and hold every entry, so the findings in the
// damaged cases come from the patched bytes.
TEST_F(BTreeCorruption, PristineTreeVerifiesClean) {
  TVZDiskPageManager manager;
  OpenForTest(manager, FPristine.Path);
  TVZRecordKeyRef keyRef;
  MakeIntegerKey(keyRef);
  TVZBTree tree(manager, keyRef);
  tree.OpenIndex(FPristine.Root);
  EXPECT_TRUE(tree.Verify(kSession).empty());
  EXPECT_EQ(tree.CountEntries(kSession), kEntries);
  manager.CloseDatabase();
}

}  // namespace
}  // namespace vz::test
