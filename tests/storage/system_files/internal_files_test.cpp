/*
 * Tests the two kinds of internal file that a page manager stores as a chain of pages linked by
 * next-page numbers. Transacted files are written within a session and committed by ApplyChanges.
 * Direct files have a fixed size and are read and written at byte positions. Helpers build a
 * database of 512-byte pages on disk, commit one file and return its start page, which the tests
 * then reopen through a fresh manager. Damage tests read the chain while it is still sound, patch
 * next-page numbers or the size field in the file on disk, and expect a specific engine error
 * code.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "storage/fetched_page.h"
#include "storage/system_files/internal_db_direct_access_file.h"
#include "storage/system_files/internal_db_transacted_access_file.h"
#include "support/temp_folder.h"
#include "system_files_fixture.h"

namespace vz {
namespace {

using namespace vz::test;
using enum TVZCompressionAlgorithm;

constexpr int32_t kPageSize = 512;
// Room for content on each page after its page header. The start page also holds a 10-byte file
// header, which is why kDataSize - 10 recurs below.
constexpr int32_t kDataSize = kPageSize - kPageHeaderSize;
constexpr int32_t kSession = TVZPageManager::kSystemSessionID;
constexpr auto kMetaData = TVZPageType::ptTableMetaData;

std::vector<uint8_t> Content(size_t size) {
  std::vector<uint8_t> bytes(size);
  // The i / 300 term shifts the i * 7 pattern every 300 bytes, so a misplaced page of content does
  // not compare equal by chance. For example, i = 300 gives 2101, which is stored as 53.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 300);
  return bytes;
}

// A database with one committed transacted file; returns its start page.
int32_t WriteTransactedFile(const std::string& path, const std::vector<uint8_t>& content,
                            TVZCompressionAlgorithm algorithm = acaNone, int mode = 0) {
  // The manager goes out of scope on return, so callers reopen the committed file through a fresh
  // manager.
  TVZDiskPageManager manager;
  manager.CreateAndOpenDatabase(path, {}, kPageSize, 8);
  TVZInternalDBTransactedAccessFile file(manager, kMetaData);
  file.CreateFile(kSession);
  file.WriteFile(kSession, content.data(), static_cast<int32_t>(content.size()), algorithm, mode);
  manager.ApplyChanges(kSession);
  return file.GetStartPageNo();
}

// Follows next-page numbers from the start page until -1. The tests only walk chains that have not
// been damaged.
std::vector<int32_t> ChainOf(TVZPageManager& manager, int32_t startPageNo) {
  std::vector<int32_t> pages;
  for (int32_t pageNo = startPageNo; pageNo != -1;) {
    pages.push_back(pageNo);
    TVZFetchedPage page(manager, kSession, pageNo, kMetaData);
    pageNo = page->GetNextPageNo();
  }
  return pages;
}

struct TTransactedCase {
  size_t Size;
  TVZCompressionAlgorithm Algorithm;
};

class TransactedFileTest : public ::testing::TestWithParam<TTransactedCase> {};

TEST_P(TransactedFileTest, ContentSurvivesCommitAndReopen) {
  const TTransactedCase c = GetParam();
  TTempFolder folder;
  const std::string path = folder / "t.db";
  const std::vector<uint8_t> content = Content(c.Size);
  // Mode 1 is passed for every size, including the uncompressed cases.
  const int32_t start = WriteTransactedFile(path, content, c.Algorithm, 1);

  TVZDiskPageManager manager;
  OpenForTest(manager, path);
  TVZInternalDBTransactedAccessFile file(manager, kMetaData);
  file.OpenFile(start);
  // Session 0 reads the state that was committed before the reopen.
  EXPECT_EQ(file.ReadContent(0), content);
  EXPECT_EQ(file.GetSize(0), static_cast<int32_t>(c.Size));
  std::vector<uint8_t> prefix(c.Size / 2);
  file.ReadFile(0, prefix.data(), static_cast<int32_t>(prefix.size()));
  EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), content.begin()));
  // Only uncompressed content maps directly to a page count. For compressed content the stored
  // size depends on the compressor.
  if (c.Algorithm == acaNone) {
    EXPECT_EQ(static_cast<int64_t>(ChainOf(manager, start).size()),
              InternalFilePageCount(static_cast<int64_t>(c.Size), kDataSize));
  }
}

// kDataSize - 10 and kDataSize - 9 sit on either side of the start page's capacity, so the page
// count is checked at that boundary. Size 0 checks an empty file.
INSTANTIATE_TEST_SUITE_P(Sizes, TransactedFileTest,
                         ::testing::Values(TTransactedCase{0, acaNone},
                                           TTransactedCase{kDataSize - 10, acaNone},
                                           TTransactedCase{kDataSize - 9, acaNone},
                                           TTransactedCase{3 * kDataSize + 5, acaNone},
                                           TTransactedCase{5000, acaZLIB},
                                           TTransactedCase{5000, acaBZIP}));

TEST(TransactedFile, GrowingKeepsTheChainAndShrinkingKeepsThePages) {
  TTempFolder folder;
  TVZDiskPageManager manager;
  manager.CreateAndOpenDatabase(folder / "g.db", {}, kPageSize, 8);
  TVZInternalDBTransactedAccessFile file(manager, kMetaData);
  file.CreateFile(kSession);
  const std::vector<uint8_t> big = Content(2 * kDataSize);
  file.WriteFile(kSession, big.data(), static_cast<int32_t>(big.size()));
  // 2 * kDataSize bytes need three pages because the start page loses room to the file header.
  ASSERT_EQ(ChainOf(manager, file.GetStartPageNo()).size(), 3u);
  const std::vector<uint8_t> small = Content(10);
  file.WriteFile(kSession, small.data(), 10);
  // Shrinking to 10 bytes keeps all three pages linked.
  EXPECT_EQ(ChainOf(manager, file.GetStartPageNo()).size(), 3u);
  EXPECT_EQ(file.ReadContent(kSession), small);
  const std::vector<uint8_t> bigger = Content(4 * kDataSize);
  file.WriteFile(kSession, bigger.data(), static_cast<int32_t>(bigger.size()));
  EXPECT_EQ(file.ReadContent(kSession), bigger);
  for (int32_t pageNo : ChainOf(manager, file.GetStartPageNo())) {
    // ptAny fetches a page without requiring a type, so the next line is what checks that grown
    // pages carry the file's type.
    TVZFetchedPage page(manager, kSession, pageNo, TVZPageType::ptAny);
    EXPECT_EQ(page->GetPageType(), static_cast<uint16_t>(kMetaData));
  }
  manager.ApplyChanges(kSession);
}

TEST(TransactedFile, MisuseRaisesItsErrors) {
  TTempFolder folder;
  TVZDiskPageManager manager;
  manager.CreateAndOpenDatabase(folder / "m.db", {}, kPageSize, 8);
  TVZInternalDBTransactedAccessFile file(manager, kMetaData);
  uint8_t buffer[8];
  // Reading, or resetting the header, before CreateFile or OpenFile raises an error rather than
  // touching a page.
  EXPECT_EQ(ErrorCodeOf([&] { file.ReadFile(kSession, buffer, 1); }), 30389);
  EXPECT_EQ(ErrorCodeOf([&] { file.InitFileHeader(kSession); }), 20301);
  file.CreateFile(kSession);
  EXPECT_EQ(ErrorCodeOf([&] { file.CreateFile(kSession); }), 30383);
  file.WriteFile(kSession, "abcd", 4);
  // Reading past the stored size reports both sizes and the native code 30387.
  EXPECT_EQ(ErrorMessageOf([&] { file.ReadFile(kSession, buffer, 5); }),
            "Cannot Read internal file. FileSize=4. ReadSize=5 - Native error: 30387");
  manager.ApplyChanges(kSession);
}

TEST(TransactedFile, InitFileHeaderEmptiesAPageOfAnyType) {
  TTempFolder folder;
  TVZDiskPageManager manager;
  manager.CreateAndOpenDatabase(folder / "i.db", {}, kPageSize, 8);
  // The page is returned with PutPage before the file adopts it by page number.
  TVZPage& other = manager.AddPage(kSession, TVZPageType::ptTableBlob);
  const int32_t pageNo = other.GetPageNo();
  manager.PutPage(other);
  TVZInternalDBTransactedAccessFile file(manager, kMetaData);
  file.OpenFile(pageNo);
  // Rewrites the header of a blob page so that it becomes an empty metadata file.
  file.InitFileHeader(kSession);
  EXPECT_EQ(file.GetSize(kSession), 0);
  EXPECT_EQ(file.ReadContent(kSession).size(), 0u);
  manager.ApplyChanges(kSession);
}

// Damaged files: each case edits a committed three-page file on disk and expects the
// engine error, never a hang or a read outside the pages.
struct TDamageCase {
  const char* Name;
  std::function<void(const std::string& path, const std::vector<int32_t>& chain)> Damage;
  int32_t ExpectedError;
};

TEST(TransactedFile, DamagedFilesRaiseEngineErrors) {
  // Each case expects its own code: a cut chain or a bad size gives 30388, a loop 20300, a page
  // past the end 20299, and page 0 30434.
  const std::vector<TDamageCase> cases = {
      {"chain cut after the first page",
       [](const std::string& path, const std::vector<int32_t>& chain) {
         PatchNextPageNo(path, chain[0], kPageSize, -1);
       },
       30388},
      {"chain loops back to its start",
       [](const std::string& path, const std::vector<int32_t>& chain) {
         PatchNextPageNo(path, chain[1], kPageSize, chain[0]);
       },
       20300},
      {"chain runs past the end of the file",
       [](const std::string& path, const std::vector<int32_t>& chain) {
         PatchNextPageNo(path, chain[0], kPageSize, 100000);
       },
       20299},
      {"chain enters a free-space map",
       [](const std::string& path, const std::vector<int32_t>& chain) {
         PatchNextPageNo(path, chain[0], kPageSize, 0);
       },
       30434},
      {"impossible size",
       [](const std::string& path, const std::vector<int32_t>& chain) {
         // Writes 0x7FFFFFFF into both 4-byte fields that start one byte after the page header. A
         // three-page file cannot hold that many bytes.
         PatchFile(path, RawPageOffset(chain[0], kPageSize) + kPageHeaderSize + 1,
                   Fixed32(0x7FFFFFFF) + Fixed32(0x7FFFFFFF));
       },
       30388},
      {"negative size",
       [](const std::string& path, const std::vector<int32_t>& chain) {
         // 0xFFFFFFF0 read as int32 is -16.
         PatchFile(path, RawPageOffset(chain[0], kPageSize) + kPageHeaderSize + 1,
                   Fixed32(0xFFFFFFF0));
       },
       30388},
  };
  for (const TDamageCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempFolder folder;
    const std::string path = folder / "d.db";
    // 2 * kDataSize + 100 bytes fill exactly three pages, which the assert below relies on.
    const int32_t start = WriteTransactedFile(path, Content(2 * kDataSize + 100));
    std::vector<int32_t> chain;
    {
      // This manager is destroyed before Damage, so no manager has the database open while it is
      // patched.
      TVZDiskPageManager manager;
      OpenForTest(manager, path);
      chain = ChainOf(manager, start);
    }
    ASSERT_EQ(chain.size(), 3u);
    c.Damage(path, chain);
    TVZDiskPageManager manager;
    OpenForTest(manager, path);
    TVZInternalDBTransactedAccessFile file(manager, kMetaData);
    file.OpenFile(start);
    EXPECT_EQ(ErrorCodeOf([&] { file.ReadContent(0); }), c.ExpectedError);
  }
}

TEST(TransactedFile, CorruptCompressedContentRaises20189) {
  TTempFolder folder;
  const std::string path = folder / "z.db";
  const int32_t start = WriteTransactedFile(path, Content(3000), acaZLIB, 1);
  // Overwrites 40 bytes with a single repeated value, 20 bytes into the content after the 10-byte
  // header. ZLIB decompression then fails with 20189.
  PatchFile(path, RawPageOffset(start, kPageSize) + kPageHeaderSize + 10 + 20,
            std::string(40, '\x5A'));
  TVZDiskPageManager manager;
  OpenForTest(manager, path);
  TVZInternalDBTransactedAccessFile file(manager, kMetaData);
  file.OpenFile(start);
  std::vector<uint8_t> buffer(3000);
  EXPECT_EQ(ErrorCodeOf([&] { file.ReadFile(0, buffer.data(), 3000); }), 20189);
}

// ---- Direct files ----

constexpr auto kLocks = TVZPageType::ptTableLocks;

// Direct files use the table-locks page type. Content byte 0 follows the start page's 10-byte file
// header.
int32_t CreateDirectFile(const std::string& path, int32_t size, const TVZPassword& password = {}) {
  TVZDiskPageManager manager;
  manager.CreateAndOpenDatabase(path, password, kPageSize, 8);
  // Page 2 is a page of another type, for the chains that wander onto it.
  manager.PutPage(manager.AddPage(kSession, TVZPageType::ptTableRecord));
  TVZInternalDBDirectAccessFile file(manager, kLocks);
  file.CreateFile(size);
  manager.ApplyChanges(kSession);
  return file.GetStartPageNo();
}

TEST(DirectFile, ReadsAndWritesAcrossPagesStayPlaintextOnDisk) {
  TTempFolder folder;
  const std::string path = folder / "d.db";
  const int32_t size = 3 * kDataSize;
  const int32_t start = CreateDirectFile(path, size, {"pw", TVZCryptoAlgorithm::craBlowfish});
  const std::vector<uint8_t> content = Content(static_cast<size_t>(size));
  {
    TVZDiskPageManager manager;
    OpenForTest(manager, path, {"pw", TVZCryptoAlgorithm::craBlowfish});
    TVZInternalDBDirectAccessFile file(manager, kLocks);
    file.OpenFile(start);
    ASSERT_EQ(file.GetSize(), size);
    file.WriteBuffer(content.data(), size, 0);
    std::vector<uint8_t> back(100);
    // Offsets kDataSize - 50 to kDataSize + 50 cross from the start page, which holds kDataSize -
    // 10 bytes, into the second page.
    file.ReadBuffer(back.data(), 100, kDataSize - 50);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), content.begin() + kDataSize - 50));
  }
  // Content byte 0 sits right behind the start page's file header, unencrypted.
  const std::string raw = ReadWholeFile(path);
  // The database is Blowfish-encrypted, yet the direct file's bytes match the written content on
  // disk.
  EXPECT_EQ(raw.substr(RawPageOffset(start, kPageSize) + kPageHeaderSize + 10, 16),
            std::string(content.begin(), content.begin() + 16));
}

TEST(DirectFile, PositionsOutsideTheFileRaise) {
  TTempFolder folder;
  const std::string path = folder / "p.db";
  const int32_t start = CreateDirectFile(path, 100);
  TVZDiskPageManager manager;
  OpenForTest(manager, path);
  TVZInternalDBDirectAccessFile file(manager, kLocks);
  uint8_t buffer[8] = {};
  EXPECT_EQ(ErrorCodeOf([&] { file.ReadBuffer(buffer, 1, 0); }), 20156);
  file.OpenFile(start);
  // Position 100 equals the size, so it is already outside a 100-byte file.
  EXPECT_EQ(ErrorCodeOf([&] { file.ReadBuffer(buffer, 1, 100); }), 20159);
  // 96 + 8 = 104 runs past the end and gives a different code from a start position that is out of
  // range.
  EXPECT_EQ(ErrorCodeOf([&] { file.WriteBuffer(buffer, 8, 96); }), 20158);
  EXPECT_EQ(ErrorCodeOf([&] { file.WriteBuffer(buffer, 1, -1); }), 20159);
  // CreateFile on a file that is already open is refused with 20157.
  EXPECT_EQ(ErrorCodeOf([&] { file.CreateFile(10); }), 20157);
  // Byte 100 lies past the end: locking it fails, and it reports as locked.
  EXPECT_FALSE(file.LockByte(100));
  EXPECT_TRUE(file.IsByteLocked(100));
}

TEST(DirectFile, DamagedChainsAreRefusedOrCutToWhatTheyHold) {
  TTempFolder folder;
  const std::string path = folder / "c.db";
  const int32_t start = CreateDirectFile(path, 3 * kDataSize);
  PatchNextPageNo(path, start, kPageSize, -1);
  {
    TVZDiskPageManager manager;
    OpenForTest(manager, path);
    TVZInternalDBDirectAccessFile file(manager, kLocks);
    file.OpenFile(start);
    // With the chain cut after the start page, the size shrinks to what that page holds, kDataSize
    // - 10.
    EXPECT_EQ(file.GetSize(), kDataSize - 10);
  }
  PatchNextPageNo(path, start, kPageSize, start);  // a loop: only the start page counts
  {
    TVZDiskPageManager manager;
    OpenForTest(manager, path);
    TVZInternalDBDirectAccessFile file(manager, kLocks);
    file.OpenFile(start);
    EXPECT_EQ(file.GetSize(), kDataSize - 10);
  }
  // Next page 0 is a free-space map, 9999 lies past the end of the database, and 2 is the record
  // page added by CreateDirectFile. Opening the file on any of these is refused.
  const std::vector<std::pair<int32_t, int32_t>> refused = {{0, 30434}, {9999, 10471}, {2, 20155}};
  for (const auto& [next, error] : refused) {
    SCOPED_TRACE(next);
    // Each pass overwrites the same next-page field, replacing the previous patch.
    PatchNextPageNo(path, start, kPageSize, next);
    TVZDiskPageManager manager;
    OpenForTest(manager, path);
    TVZInternalDBDirectAccessFile file(manager, kLocks);
    EXPECT_EQ(ErrorCodeOf([&] { file.OpenFile(start); }), error);
  }
}

}  // namespace
}  // namespace vz
