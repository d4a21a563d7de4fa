/*
 * Tests the disk page manager on database files built by CreateTestDatabase and then read back,
 * patched byte by byte, cut short, wrapped in other data, or locked from other handles and from a
 * forked process. Most tests open through OpenForTest and check page contents, header fields or
 * the engine codes caught by ErrorCodeOf and ErrorMessageOf. The offsets they share follow the
 * layout the engine writes: pages start 380 bytes into the file, each page has a 40-byte header,
 * byte 360 is the header lock, offset 38 holds the commit State and offset 376 the object-id
 * counter. TFaultyOpener, handed to the manager's constructor, is steered through its Faults
 * fields to inject write failures, lock errors and lost handles.
 */
#include "storage/disk_page_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>

#include "storage/checksum.h"
#include "storage/database_fixture.h"
#include "storage/faulty_file.h"
#include "support/forked_child.h"
#include "support/temp_folder.h"

namespace vz {
namespace {

using namespace vz::test;
using enum TVZCryptoAlgorithm;

constexpr TVZPageType kRecord = TVZPageType::ptTableRecord;
constexpr TVZPageType kAnyType = TVZPageType::ptAny;

// One database shape for the round trip; Password and Algorithm together form the TVZPassword
// passed on creation.
struct TRoundTripCase {
  uint16_t PageSize;
  const char* Password;
  TVZCryptoAlgorithm Algorithm;
};

class DiskRoundTripTest : public ::testing::TestWithParam<TRoundTripCase> {};

TEST_P(DiskRoundTripTest, PagesSurviveCloseAndReopen) {
  const TRoundTripCase c = GetParam();
  TTempFolder folder;
  const std::string path = folder / "rt.db";
  // Twelve record pages, each filled with the seed-0 pattern and given object ids 1000 to 1011 in
  // order.
  const std::vector<int32_t> pages =
      CreateTestDatabase(path, c.PageSize, 12, {c.Password, c.Algorithm});
  // An empty Password is the unencrypted case, and every on-disk expectation below branches on
  // this flag.
  const bool encrypted = *c.Password != '\0';

  // On disk: headers in the clear, data encrypted (or not), checksum and cipher id set.
  const std::string file = ReadWholeFile(path);
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  const int64_t firstPage = 380;
  for (const int32_t pageNo : pages) {
    // Page n starts at 380 + n * PageSize, e.g. page 3 of a 4096-byte database at 380 + 12288 =
    // 12668.
    const uint8_t* page = bytes + firstPage + int64_t{pageNo} * c.PageSize;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(page), 4), "VZSP");
    EXPECT_EQ(DecodeFixed16(page + 8), static_cast<uint16_t>(kRecord));
    std::vector<uint8_t> plain(c.PageSize - 40);
    // Rebuilds what FillPageData wrote with seed 0: byte i is pageNo * 7 + i, cut to 8 bits.
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(pageNo * 7 + i);
    // Page data begins after the 40-byte header and equals the pattern only when it was stored
    // unencrypted.
    const bool dataInClear = std::equal(plain.begin(), plain.end(), page + 40);
    EXPECT_EQ(dataInClear, !encrypted) << pageNo;
    // Byte 20 holds the cipher id, and bytes 14 to 17 a checksum over the plaintext data; both are
    // zero when unencrypted.
    EXPECT_EQ(page[20], encrypted ? static_cast<uint8_t>(c.Algorithm) : 0);
    EXPECT_EQ(DecodeFixed32(page + 14), encrypted ? PageChecksum(plain) : 0u);
  }

  TVZDiskPageManager manager;
  // The algorithm stored in the file wins over the caller's choice.
  const TVZCryptoAlgorithm other = c.Algorithm == craSquare ? craRijndael_128 : craSquare;
  OpenForTest(manager, path, {c.Password, other});
  // With a password the file's algorithm replaces the request; without one, the requested
  // algorithm stays as passed.
  EXPECT_EQ(manager.GetPassword().CryptoAlgorithm, encrypted ? c.Algorithm : other);
  EXPECT_EQ(manager.GetEncrypted(), encrypted);
  EXPECT_EQ(manager.GetPageSize(), c.PageSize);
  // LastUsedPageNo must match the last page AddPage handed out during creation.
  EXPECT_EQ(manager.GetDBHeader().LastUsedPageNo, pages.back());
  // Every GetPage is paired with PutPage; object ids must come back in creation order, 1000 + i.
  for (size_t i = 0; i < pages.size(); ++i) {
    TVZPage& page = manager.GetPage(0, pages[i], kRecord);
    EXPECT_TRUE(PageDataMatches(page, 0)) << pages[i];
    EXPECT_EQ(page.GetObjectID(), 1000 + static_cast<int32_t>(i));
    manager.PutPage(page);
  }
}

std::vector<TRoundTripCase> RoundTripCases() {
  // Unencrypted sizes run up to 65535, the largest page size a uint16_t can hold.
  std::vector<TRoundTripCase> cases = {{512, "", craRijndael_128},
                                       {4096, "", craRijndael_128},
                                       {16384, "", craRijndael_128},
                                       {65535, "", craRijndael_128}};
  // Casts every integer from 0 through craSquare, so each enumerator in that range gets an
  // encrypted 4096-byte case.
  for (uint8_t a = 0; a <= static_cast<uint8_t>(craSquare); ++a) {
    cases.push_back({4096, "Pa55word", static_cast<TVZCryptoAlgorithm>(a)});
  }
  cases.push_back({1000, "x", craDES_Triple});  // data size 960: whole 24-byte blocks
  // 1001 leaves 961 data bytes, an odd count that no even block size divides.
  cases.push_back({1001, "x", craRijndael_256});
  cases.push_back({65535, "long password with blanks", craBlowfish});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Databases, DiskRoundTripTest, ::testing::ValuesIn(RoundTripCases()));

TEST(DiskPageManagerTest, WrongPasswordIsRefusedAndLeavesTheFileClosed) {
  TTempFolder folder;
  const std::string path = folder / "p.db";
  // Only one record page is needed; the test is about the password check on open.
  CreateTestDatabase(path, 4096, 1, {"right", craTwofish_256});
  TVZDiskPageManager manager;
  // A wrong password fails with 30445 and leaves the manager closed, so it can be opened again.
  EXPECT_EQ(ErrorMessageOf([&] {
              OpenForTest(manager, path, {"wrong", craTwofish_256});
            }),
            "Cannot open database - incorrect password - Native error: 30445");
  EXPECT_FALSE(manager.IsOpened());
  // An empty password against an encrypted file is refused with the same code.
  EXPECT_EQ(ErrorCodeOf([&] { OpenForTest(manager, path, {"", craTwofish_256}); }), 30445);
  // The right password opens even with another algorithm, because the file's stored algorithm
  // wins.
  OpenForTest(manager, path, {"right", craRijndael_128});
}

TEST(DiskPageManagerTest, DamagedEncryptedPageFailsItsChecksum) {
  TTempFolder folder;
  const std::string path = folder / "d.db";
  const std::vector<int32_t> pages = CreateTestDatabase(path, 4096, 3, {"pw", craRijndael_128});
  // Flips one bit 100 bytes into the data of pages[1]; the expected message below shows that page
  // is number 3, giving 380 + 3 * 4096 + 140 = 12808.
  const int64_t damaged = 380 + int64_t{pages[1]} * 4096 + 40 + 100;
  std::string content = ReadWholeFile(path);
  content[static_cast<size_t>(damaged)] ^= 0x01;
  WriteWholeFile(path, content);

  TVZDiskPageManager manager;
  OpenForTest(manager, path, {"pw", craRijndael_128});
  // Reading an undamaged page first shows the checksum failure is per page and not per file.
  TVZPage& good = manager.GetPage(0, pages[0], kRecord);
  manager.PutPage(good);
  EXPECT_EQ(ErrorMessageOf([&] { manager.GetPage(0, pages[1], kRecord); }),
            "Decrypt page error. Check CRC failed. PageNo: 3 - Native error: 30446");
  // The failed page is not left in the cache as if it had been read.
  EXPECT_EQ(ErrorCodeOf([&] { manager.GetPage(0, pages[1], kRecord); }), 30446);
  // With CRC errors ignored the damaged page loads, but its decrypted data no longer matches the
  // pattern.
  manager.SetIgnoreCRCErrors(true);
  TVZPage& page = manager.GetPage(0, pages[1], kRecord);
  EXPECT_FALSE(PageDataMatches(page, 0));
  manager.PutPage(page);
}

TEST(DiskPageManagerTest, DatabaseBehindOtherDataIsFound) {
  TTempFolder folder;
  const std::string path = folder / "inner.db";
  const std::vector<int32_t> pages = CreateTestDatabase(path, 1024, 4, {"pw", craSquare});
  // 23456 bytes of filler come before the whole database, so the header has to be searched for.
  const std::string prefix(23456, 'J');
  WriteWholeFile(folder / "outer.bin", prefix + ReadWholeFile(path));

  TVZDiskPageManager manager;
  OpenForTest(manager, folder / "outer.bin", {"pw", craSquare});
  EXPECT_EQ(manager.GetOffsetToDBHeader(), 23456);
  // Page offsets are measured from the header that was found, not from the start of the file.
  EXPECT_EQ(manager.GetOffsetToFirstPage(), 23456 + 380);
  TVZPage& page = manager.GetPage(0, pages[3], kRecord);
  EXPECT_TRUE(PageDataMatches(page, 0));
  FillPageData(page, 5);
  page.SetIsDirty(true);
  manager.PutPage(page);
  manager.ApplyChanges(0);
  manager.CloseDatabase();
  // After a commit the filler is unchanged, so writes landed only inside the embedded database.
  EXPECT_EQ(ReadWholeFile(folder / "outer.bin").substr(0, prefix.size()), prefix);
}

TEST(DiskPageManagerTest, ReadOnlyFileOpensReadOnlyAndStaysUntouched) {
  TTempFolder folder;
  const std::string path = folder / "ro.db";
  const std::vector<int32_t> pages = CreateTestDatabase(path, 4096, 2);
  // Drops write permission, so a read-write request cannot be granted.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  const std::string before = ReadWholeFile(path);
  for (const bool askReadOnly : {false, true}) {
    TVZDiskPageManager manager;
    // The in-out flags start opposite to the expected results, so the checks show OpenDatabase set
    // them.
    bool readOnly = askReadOnly, repairNeeded = true, multiUser = true;
    manager.OpenDatabase(path, {}, readOnly, repairNeeded, false, multiUser);
    EXPECT_TRUE(readOnly);
    EXPECT_FALSE(repairNeeded);
    EXPECT_EQ(multiUser, askReadOnly);  // the attribute probe turns multi-user off
    EXPECT_EQ(manager.GetDatabaseFile().GetAccessMode(), TVZAccessMode::amReadOnly);
    EXPECT_EQ(manager.GetDatabaseFile().GetShareMode(), TVZShareMode::smShareDenyNone);
    TVZPage& page = manager.GetPage(0, pages[0], kRecord);
    manager.PutPage(page);
    // The counter cannot be stored in a read-only file, so the id falls somewhere from 1 to 10000
    // rather than at a fixed value.
    const int32_t first = manager.GetNextObjectID(5, 100);
    EXPECT_GE(first, 1);
    EXPECT_LE(first, 1 + 9999);
    manager.CloseDatabase();
    // Compared byte for byte: neither the page read nor the id request wrote anything.
    EXPECT_TRUE(ReadWholeFile(path) == before);
  }
}

TEST(DiskPageManagerTest, ReopeningAnotherFileForgetsTheCachedPages) {
  TTempFolder folder;
  // a.db and b.db get the same layout and seed-0 pattern, so only the later seed-9 change tells
  // them apart.
  const std::vector<int32_t> pages = CreateTestDatabase(folder / "a.db", 1024, 1);
  CreateTestDatabase(folder / "b.db", 1024, 1);
  {
    TVZDiskPageManager writer;
    OpenForTest(writer, folder / "b.db");
    TVZPage& page = writer.GetPage(0, pages[0], kRecord);
    FillPageData(page, 9);
    page.SetIsDirty(true);
    writer.PutPage(page);
    writer.ApplyChanges(0);
  }
  TVZDiskPageManager manager;
  OpenForTest(manager, folder / "a.db");
  TVZPage& first = manager.GetPage(0, pages[0], kRecord);
  manager.PutPage(first);
  manager.CloseDatabase();
  // The same page number in the other file; a page left cached from a.db would still show seed 0.
  OpenForTest(manager, folder / "b.db");
  TVZPage& second = manager.GetPage(0, pages[0], kRecord);
  EXPECT_TRUE(PageDataMatches(second, 9));
  manager.PutPage(second);
}

TEST(DiskPageManagerTest, ObjectIdsPersistInAWritableFile) {
  TTempFolder folder;
  const std::string path = folder / "id.db";
  // No record pages; only the object-id counter is exercised.
  CreateTestDatabase(path, 4096, 0);
  TVZDiskPageManager manager;
  OpenForTest(manager, path);
  // A fresh file hands out ids from 1, one step per call.
  EXPECT_EQ(manager.GetNextObjectID(5, 100), 1);
  EXPECT_EQ(manager.GetNextObjectID(5, 100), 2);
  manager.CloseDatabase();
  // After close the counter at offset 376 holds the last id handed out, 2.
  EXPECT_EQ(ReadWholeFile(path).substr(376, 4), Fixed32(2));
  OpenForTest(manager, path);
  // The counter survives reopening and continues at 3.
  EXPECT_EQ(manager.GetNextObjectID(5, 100), 3);
  // InitObjectID resets the counter, so the next id is 1 again.
  manager.InitObjectID(5, 100);
  EXPECT_EQ(manager.GetNextObjectID(5, 100), 1);
}

// Damage rewrites the file in place before the open; Code is the engine code the open must raise.
struct TBadFileCase {
  const char* Name;
  std::function<void(const std::string& path)> Damage;
  int32_t Code;
};

TEST(DiskPageManagerTest, DamagedFixedAreaFailsWithTheEngineError) {
  // 10470 is raised when no valid signature can be read (empty file, 10 bytes, first byte
  // changed); 20237 when the signature passes but a fixed-area field is out of range: file cut at
  // 100 bytes, header size, page size 0 or 40 (no room left for data), extent 0, a negative page
  // count, a last used page past the count or below -1, and the crypto header and locked-bytes
  // sizes.
  const TBadFileCase cases[] = {
      {"empty", [](const std::string& p) { WriteWholeFile(p, ""); }, 10470},
      {"too short", [](const std::string& p) { WriteWholeFile(p, ReadWholeFile(p).substr(0, 10)); },
       10470},
      {"signature", [](const std::string& p) { PatchFile(p, 0, "X"); }, 10470},
      {"fixed area cut",
       [](const std::string& p) { WriteWholeFile(p, ReadWholeFile(p).substr(0, 100)); }, 20237},
      {"header size", [](const std::string& p) { PatchFile(p, 16, Fixed16(20)); }, 20237},
      {"page size 40", [](const std::string& p) { PatchFile(p, 26, Fixed16(40)); }, 20237},
      {"page size 0", [](const std::string& p) { PatchFile(p, 26, Fixed16(0)); }, 20237},
      {"extent 0", [](const std::string& p) { PatchFile(p, 28, Fixed16(0)); }, 20237},
      {"negative page count", [](const std::string& p) { PatchFile(p, 30, Fixed32(0xFFFFFFF0)); },
       20237},
      {"last used beyond", [](const std::string& p) { PatchFile(p, 34, Fixed32(500)); }, 20237},
      {"last used below -1", [](const std::string& p) { PatchFile(p, 34, Fixed32(0xFFFFFFFE)); },
       20237},
      {"crypto header size", [](const std::string& p) { PatchFile(p, 76, Fixed16(279)); }, 20237},
      {"locked bytes size", [](const std::string& p) { PatchFile(p, 356, Fixed16(3)); }, 20237},
  };
  TTempFolder folder;
  for (const TBadFileCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = folder / "bad.db";
    // Recreated each round so exactly one kind of damage is present.
    CreateTestDatabase(path, 4096, 2);
    c.Damage(path);
    const std::string before = ReadWholeFile(path);
    TVZDiskPageManager manager;
    EXPECT_EQ(ErrorCodeOf([&] { OpenForTest(manager, path); }), c.Code);
    EXPECT_FALSE(manager.IsOpened());
    // A refused open must not write to the file, not even to repair it.
    EXPECT_TRUE(ReadWholeFile(path) == before);
  }
}

TEST(DiskPageManagerTest, ForeignFileNamesTheSignatureFound) {
  TTempFolder folder;
  // The file starts with another format's text, followed by zero bytes.
  const std::string path = folder.Write("foreign.db", "SQLite format 3" + std::string(600, '\0'));
  TVZDiskPageManager manager;
  // The message quotes the text found where the signature belongs, next to the expected one.
  EXPECT_EQ(
      ErrorMessageOf([&] { OpenForTest(manager, path); }),
      std::string(
          "Invalid file format. Found signature: 'SQLite format 3', expected: 'ZIV0EVUZOVEZEZUV'") +
          " - Native error: 10470");
}

TEST(DiskPageManagerTest, PageBeyondTheEndOfAShortenedFileIsAReadError) {
  TTempFolder folder;
  const std::string path = folder / "cut.db";
  const std::vector<int32_t> pages = CreateTestDatabase(path, 4096, 3);
  const std::string content = ReadWholeFile(path);
  // Keeps only the first 100 bytes of the last page: the file ends at 380 + 4096 * pages[2] + 100.
  WriteWholeFile(path, content.substr(0, 380 + size_t{4096} * pages[2] + 100));
  TVZDiskPageManager manager;
  OpenForTest(manager, path);
  // A partly present page and one far past the end both give 20299, while a negative number is
  // refused earlier with 10471.
  EXPECT_EQ(ErrorCodeOf([&] { manager.GetPage(0, pages[2], kRecord); }), 20299);
  EXPECT_EQ(ErrorCodeOf([&] { manager.GetPage(0, 1 << 30, kRecord); }), 20299);
  EXPECT_EQ(ErrorCodeOf([&] { manager.GetPage(0, -1, kRecord); }), 10471);
  // None of the failed reads leaves an entry in the shared page cache.
  EXPECT_EQ(manager.GetSharedPages().ItemCount(), 0);
}

TEST(DiskPageManagerTest, InterruptedCommitOrOldVersionNeedsRepair) {
  struct TCase {
    const char* Name;
    int64_t Offset;
    std::string Bytes;
    bool RepairNeeded;
  };
  // Byte 42 is the commit mark, 2 when clean and 1 while a commit is in progress; offset 18 holds
  // the stored version in 8 bytes, and by the case names the older version needs repair.
  const TCase cases[] = {
      {"clean", 42, std::string(1, '\x02'), false},
      {"commit in progress", 42, std::string(1, '\x01'), true},
      {"version 2.5", 18, std::string("\x00\x00\x00\x00\x00\x00\x04\x40", 8), true},
      {"version 2.99", 18, std::string("\xEC\x51\xB8\x1E\x85\xEB\x07\x40", 8), false},
  };
  TTempFolder folder;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = folder / "r.db";
    CreateTestDatabase(path, 4096, 1);
    PatchFile(path, c.Offset, c.Bytes);
    TVZDiskPageManager manager;
    // repairNeeded starts opposite to the expected result, so the open must set it either way.
    bool readOnly = false, repairNeeded = !c.RepairNeeded, multiUser = false;
    manager.OpenDatabase(path, {}, readOnly, repairNeeded, false, multiUser);
    EXPECT_EQ(repairNeeded, c.RepairNeeded);
  }
}

TEST(DiskPageManagerTest, CommitAdvancesTheStateAndAFailedCommitIsReported) {
  TTempFolder folder;
  const std::string path = folder / "c.db";
  const std::vector<int32_t> pages = CreateTestDatabase(path, 4096, 2);
  // The faulty opener lets the test make a later write fail.
  test::TFaultyOpener opener;
  TVZDiskPageManager manager(opener);
  OpenForTest(manager, path);
  // State starts from whatever CreateTestDatabase left; only its change is checked.
  const int32_t state = manager.GetDBHeader().State;
  auto change = [&](int seed) {
    TVZPage& page = manager.GetPage(0, pages[0], kRecord);
    FillPageData(page, seed);
    page.SetIsDirty(true);
    manager.PutPage(page);
  };
  change(1);
  manager.ApplyChanges(0);
  EXPECT_EQ(manager.GetDBHeader().State, state + 1);
  manager.ApplyChanges(0);  // nothing to write: the state stays
  // Re-reads offset 38 from disk to show the committed State was written, not only kept in memory.
  EXPECT_EQ(DecodeFixed32(reinterpret_cast<const uint8_t*>(ReadWholeFile(path).data()) + 38),
            static_cast<uint32_t>(state + 1));

  change(2);
  opener.Faults.WritesBeforeFailure = 1;  // the header's "writing" mark gets out, the page does not
  // A commit that fails partway is reported with 10469 rather than passing silently.
  EXPECT_EQ(ErrorCodeOf([&] { manager.ApplyChanges(0); }), 10469);
  opener.Faults.WritesBeforeFailure = -1;
  manager.CloseDatabase();
  TVZDiskPageManager reopened;
  bool readOnly = false, repairNeeded = false, multiUser = false;
  // A fresh manager without the faulty opener finds the leftover commit mark and asks for repair.
  reopened.OpenDatabase(path, {}, readOnly, repairNeeded, false, multiUser);
  EXPECT_TRUE(repairNeeded);
}

TEST(DiskPageManagerTest, CountersAtTheirLimitWrapOrFail) {
  TTempFolder folder;
  const std::string path = folder / "limits.db";
  const std::vector<int32_t> pages = CreateTestDatabase(path, 1024, 1);
  constexpr uint32_t kMax = 0x7FFFFFFF;
  PatchFile(path, 38, Fixed32(kMax));  // the header's State
  {
    TVZDiskPageManager manager;
    OpenForTest(manager, path);
    TVZPage& page = manager.GetPage(0, pages[0], kRecord);
    page.SetIsDirty(true);
    manager.PutPage(page);
    // Committing a dirty page from State 0x7FFFFFFF wraps it to 0 instead of going negative.
    manager.ApplyChanges(0);
    EXPECT_EQ(manager.GetDBHeader().State, 0);
  }
  struct TCase {
    uint32_t Stored;
    bool ReadOnly;
    int32_t Expected;  // 0: refused with 30472
  };
  // kMax - 1 yields kMax; kMax has no next id and is refused with 30472, read-only too; a negative
  // stored value is refused the same way.
  const TCase cases[] = {
      {kMax - 1, false, static_cast<int32_t>(kMax)},
      {kMax, false, 0},
      {kMax, true, 0},
      {0xFFFFFFFB, false, 0},  // -5 from a damaged file
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Stored << (c.ReadOnly ? " read-only" : ""));
    // Patches the stored counter before each open; the earlier rounds' ids are not kept because
    // GetNextObjectID is refused or reopened over.
    PatchFile(path, 376, Fixed32(c.Stored));
    TVZDiskPageManager manager;
    OpenForTest(manager, path, {}, c.ReadOnly);
    if (c.Expected == 0) {
      EXPECT_EQ(ErrorCodeOf([&] { manager.GetNextObjectID(5, 100); }), 30472);
    } else {
      EXPECT_EQ(manager.GetNextObjectID(5, 100), c.Expected);
    }
  }
  // Read-only ids near the top stay within range whatever the random offset.
  PatchFile(path, 376, Fixed32(kMax - 3));
  TVZDiskPageManager reader;
  OpenForTest(reader, path, {}, true);
  for (int i = 0; i < 200; ++i) {
    const int32_t id = reader.GetNextObjectID(5, 100);
    EXPECT_GE(id, static_cast<int32_t>(kMax - 2));
  }
}

TEST(DiskPageManagerTest, LostHandleKeepsTheHeaderLockOrFailsWithoutIt) {
  TTempFolder folder;
  const std::string path = folder / "lost.db";
  CreateTestDatabase(path, 1024, 1);
  // A second handle that shares the file, used only to probe whether byte 360 is free.
  TVZDatabaseFile other;
  other.OpenFile(path, TVZAccessMode::amReadWrite, TVZShareMode::smShareDenyNone);
  test::TFaultyOpener opener;
  TVZDiskPageManager manager(opener);
  OpenForTest(manager, path);
  manager.GetDatabaseFile().SetReopenDelayMS(1);
  {
    // THeaderLock holds the header byte for the length of the block.
    TVZDiskPageManager::THeaderLock lock(manager, 20213);
    // Bumping Generation loses the current handle, so the next access must open the file again.
    opener.Faults.Generation++;
    manager.ReadDBHeader();  // re-opens the file and takes the header byte again
    // Another handle cannot take byte 360, so the lock was taken again on the new handle.
    EXPECT_FALSE(other.LockByte(360, 1));
  }
  // Leaving the block released the byte on the re-opened handle.
  EXPECT_TRUE(other.LockByte(360, 1));
  other.UnlockByte(360, 1);
  {
    TVZDiskPageManager::THeaderLock lock(manager, 20213);
    opener.Faults.Generation++;
    // Another process takes the header byte in the gap: a commit now would run unguarded.
    opener.Faults.BeforeOpen = [&] { EXPECT_TRUE(other.LockByte(360, 1)); };
    // The byte is held elsewhere when the file is opened again, so the lock cannot be regained and
    // 30470 is raised.
    EXPECT_EQ(ErrorCodeOf([&] { manager.ReadDBHeader(); }), 30470);
    opener.Faults.BeforeOpen = nullptr;
    // Later calls keep failing with 30470 instead of running without the lock.
    EXPECT_EQ(ErrorCodeOf([&] { manager.GetPageCount(); }), 30470);
  }  // releasing what is gone raises nothing
  manager.CloseDatabase();
  other.UnlockByte(360, 1);
  OpenForTest(manager, path);
  // Closing and reopening recovers fully; the file holds 6 pages.
  EXPECT_EQ(manager.GetPageCount(), 6);
}

TEST(DiskPageManagerTest, OpenModesAndExclusiveAccess) {
  TTempFolder folder;
  const std::string path = folder / "m.db";
  CreateTestDatabase(path, 4096, 1);
  TVZDiskPageManager exclusive;
  bool readOnly = false, repairNeeded = false, multiUser = true;
  // Asking for exclusive access turns multiUser off and opens with an exclusive share mode.
  exclusive.OpenDatabase(path, {}, readOnly, repairNeeded, true, multiUser);
  EXPECT_FALSE(multiUser);
  EXPECT_TRUE(exclusive.GetExclusive());
  EXPECT_EQ(exclusive.GetDatabaseFile().GetShareMode(), TVZShareMode::smExclusive);
  // Opening a manager that is already open is refused with 10462.
  EXPECT_EQ(ErrorCodeOf(
                [&] { exclusive.OpenDatabase(path, {}, readOnly, repairNeeded, true, multiUser); }),
            10462);

  TVZDiskPageManager other;
  bool otherReadOnly = true, otherMultiUser = true;
  // While the exclusive holder has the file, another manager gets 30364, the same code a missing
  // file gives below.
  EXPECT_EQ(ErrorCodeOf([&] {
              other.OpenDatabase(path, {}, otherReadOnly, repairNeeded, false, otherMultiUser);
            }),
            30364);
  exclusive.CloseDatabase();
  // Once the exclusive holder closes, a read-only multi-user open succeeds and keeps multiUser on.
  other.OpenDatabase(path, {}, otherReadOnly, repairNeeded, false, otherMultiUser);
  EXPECT_TRUE(otherMultiUser);

  TVZDiskPageManager missing;
  EXPECT_EQ(ErrorCodeOf([&] { OpenForTest(missing, folder / "none.db"); }), 30364);
}

// The page count bounds every page number read from a record or value, so it must follow
// growth: another process's in shared mode, this manager's own in exclusive mode, where it
// is taken from memory (a header lock that cannot be had does not reach it).
TEST(DiskPageManagerTest, PageCountFollowsTheFileInEitherMode) {
  TTempFolder folder;
  const std::string path = folder / "count.db";
  CreateTestDatabase(path, 4096, 1);
  // Pages present on disk: file size minus the offset to the first page, divided by the page size.
  const auto pagesOnDisk = [&](TVZDiskPageManager& manager) {
    return static_cast<int32_t>(
        (manager.GetDatabaseFile().GetSize() - manager.GetOffsetToFirstPage()) /
        manager.GetPageSize());
  };
  const auto grow = [](TVZDiskPageManager& manager, int pageCount) {
    for (int i = 0; i < pageCount; ++i) {
      TVZPage& page = manager.AddPage(0, kRecord);
      FillPageData(page, i);
      manager.PutPage(page);
    }
    manager.ApplyChanges(0);
  };
  {
    TVZDiskPageManager writer;
    TVZDiskPageManager reader;
    bool readOnly = false, repairNeeded = false, multiUser = true;
    writer.OpenDatabase(path, {}, readOnly, repairNeeded, false, multiUser);
    reader.OpenDatabase(path, {}, readOnly, repairNeeded, false, multiUser);
    const int32_t before = reader.GetPageCount();
    // The reader never reopens; its page count must follow pages the writer adds and commits.
    grow(writer, 20);
    ASSERT_GT(pagesOnDisk(writer), before);
    EXPECT_EQ(reader.GetPageCount(), pagesOnDisk(writer));
  }
  test::TFaultyOpener opener;
  TVZDiskPageManager exclusive(opener);
  bool readOnly = false, repairNeeded = false, multiUser = false;
  exclusive.OpenDatabase(path, {}, readOnly, repairNeeded, true, multiUser);
  const int32_t before = exclusive.GetPageCount();
  grow(exclusive, 40);
  ASSERT_GT(pagesOnDisk(exclusive), before);
  // Every header lock attempt now fails with EAGAIN, so in exclusive mode the count must come from
  // memory without the lock.
  exclusive.SetLockRetry(2, 1);
  opener.Faults.LockError = EAGAIN;
  EXPECT_EQ(exclusive.GetPageCount(), pagesOnDisk(exclusive));
  opener.Faults.LockError = 0;
}

TEST(DiskPageManagerTest, HeaderLockHeldElsewhereMakesTheDatabaseLocked) {
  TTempFolder folder;
  const std::string path = folder / "l.db";
  const std::vector<int32_t> pages = CreateTestDatabase(path, 4096, 1);
  TVZDatabaseFile holder;
  holder.OpenFile(path, TVZAccessMode::amReadWrite, TVZShareMode::smShareDenyNone);
  ASSERT_TRUE(holder.LockByte(360, 1));
  TVZDiskPageManager manager;
  // Limits the retries, so the open gives up on byte 360 and reports the database as locked.
  manager.SetLockRetry(3, 1);
  EXPECT_EQ(ErrorMessageOf([&] { OpenForTest(manager, path); }),
            "Database is locked - Native error: 20230");
  holder.UnlockByte(360, 1);
  OpenForTest(manager, path);
  ASSERT_TRUE(holder.LockByte(360, 1));
  // Each call that needs the header lock fails with its own code: page count 20236, AddPage 20231,
  // commit 20213.
  EXPECT_EQ(ErrorCodeOf([&] { manager.GetPageCount(); }), 20236);
  EXPECT_EQ(ErrorCodeOf([&] { manager.AddPage(0, kRecord); }), 20231);
  // Reading an existing page still works while the header byte is held elsewhere.
  TVZPage& page = manager.GetPage(0, pages[0], kRecord);
  page.SetIsDirty(true);
  manager.PutPage(page);
  EXPECT_EQ(ErrorCodeOf([&] { manager.ApplyChanges(0); }), 20213);
  holder.UnlockByte(360, 1);
  // Once the byte is free the count is read again and the pending dirty page commits.
  EXPECT_EQ(manager.GetPageCount(), 6);
  manager.ApplyChanges(0);
}

// The header lock between two real processes: the child holds it until told to let go.
TEST(DiskPageManagerTest, HeaderLockIsHonouredAcrossProcesses) {
  TTempFolder folder;
  const std::string path = folder / "fork.db";
  CreateTestDatabase(path, 4096, 1);
  // Runs in a separate process with its own handle, reporting 'L' if it got byte 360 and 'F' if
  // not.
  TForkedChild child([&](TForkedChild& self) {
    TVZDatabaseFile holder;
    holder.OpenFile(path, TVZAccessMode::amReadWrite, TVZShareMode::smShareDenyNone);
    self.Turn(holder.LockByte(360, 1) ? 'L' : 'F');  // holds the lock until let go
  });
  char state = 0;
  ASSERT_TRUE(child.WaitForChild(&state));
  ASSERT_EQ(state, 'L');
  TVZDiskPageManager manager;
  manager.SetLockRetry(3, 1);
  // A lock held by another process blocks the open with 20230, as a holder in this process does.
  EXPECT_EQ(ErrorCodeOf([&] { OpenForTest(manager, path); }), 20230);
  // The child must end cleanly; its lock ends with it, so the next open succeeds.
  EXPECT_EQ(child.Wait(), 0);
  OpenForTest(manager, path);  // the lock went with the child
}

TEST(DiskPageManagerTest, PageRegionsAndEmptyPagesBypassTheCache) {
  TTempFolder folder;
  const std::string path = folder / "r.db";
  const std::vector<int32_t> pages = CreateTestDatabase(path, 512, 2, {"pw", craRijndael_128});
  TVZDiskPageManager manager;
  OpenForTest(manager, path, {"pw", craRijndael_128});
  // 508 + 4 = 512 ends exactly at the page end, on an encrypted 512-byte page.
  manager.WritePageRegion("abcd", pages[0], 508, 4);
  char buffer[4];
  manager.ReadPageRegion(buffer, pages[0], 508, 4);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  // 509 + 4 = 513 passes the 512-byte page, and the message reports that end offset.
  EXPECT_EQ(ErrorMessageOf([&] { manager.ReadPageRegion(buffer, pages[0], 509, 4); }),
            "Error - invalid page offset = 513, page size = 512 - Native error: 10476");
  // A negative offset is refused on write with its own code, 10477.
  EXPECT_EQ(ErrorCodeOf([&] { manager.WritePageRegion(buffer, pages[0], -1, 4); }), 10477);

  // The empty page's header is read back raw: signature "VZS1", 1 at offset 8 and -1 at offset 10.
  manager.WriteEmptyPage(pages[1]);
  uint8_t header[40];
  manager.ReadPageRegion(header, pages[1], 0, 40);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 4), "VZS1");
  EXPECT_EQ(DecodeFixed16(header + 8), 1);
  EXPECT_EQ(static_cast<int32_t>(DecodeFixed32(header + 10)), -1);
  // An empty page's state reads 0 until a value is written.
  EXPECT_EQ(manager.InternalReadPageState(pages[1]), 0);
  manager.InternalWritePageState(pages[1], 77);
  EXPECT_EQ(manager.InternalReadPageState(pages[1]), 77);
}

}  // namespace
}  // namespace vz
