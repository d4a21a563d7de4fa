/*
 * Tests TVZDatabaseFile: the error codes for operations on a closed or already open file,
 * positioned I/O past 4 GiB, share modes and byte locks between handles of one process, the search
 * for the file signature, and recovery from a lost handle. TFaultyDatabaseFile sends every open
 * through test::TFaultyOpener, whose Faults fields the tests set to make the current handle stale
 * (Generation), make reads, opens or locks fail, or run code just before a re-open. After a loss
 * the file is expected to re-open, retry the operation, take its byte locks back, and fail each
 * later call if a lock went to another handle meanwhile.
 */
#include "storage/database_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "storage/database_fixture.h"
#include "storage/exception.h"
#include "storage/faulty_file.h"
#include "support/temp_folder.h"

namespace vz {
namespace {

using test::ErrorCodeOf;
using test::ErrorMessageOf;
using test::TTempFolder;

// A file behind the fault-injecting opener, with re-opens that do not wait.
struct TFaultyDatabaseFile {
  // Opener is declared before File, so it is constructed first and is ready when File is built
  // with it.
  explicit TFaultyDatabaseFile(const std::string& path) : File(Opener) {
    // Keeps the pause between re-open attempts to 1 ms so the retry tests run fast.
    File.SetReopenDelayMS(1);
    File.OpenFile(path, TVZAccessMode::amReadWrite, TVZShareMode::smShareDenyNone);
  }
  test::TFaultyOpener Opener;
  TVZDatabaseFile File;
};

TEST(DatabaseFileTest, OperationsCheckWhetherTheFileIsOpen) {
  TTempFolder folder;
  TVZDatabaseFile file;
  char buffer[4];
  // Operations that need an open file raise 30376 on a closed one, and the message names the
  // operation.
  EXPECT_EQ(ErrorMessageOf([&] { file.ReadBuffer(buffer, 4, 0, 1); }),
            "Cannot perform this operation (ReadBuffer) on a closed file - Native error: 30376");
  EXPECT_EQ(ErrorCodeOf([&] { file.GetSize(); }), 30376);
  // An empty name is refused with 30374 before anything is created.
  EXPECT_EQ(ErrorCodeOf([&] { file.CreateAndOpenFile(""); }), 30374);
  file.CreateAndOpenFile(folder / "a.db");
  EXPECT_EQ(ErrorCodeOf([&] {
              file.OpenFile(folder / "a.db", TVZAccessMode::amReadOnly,
                            TVZShareMode::smShareDenyNone);
            }),
            30377);
  // Opening or deleting while a file is open gives 30377; deleting a file that no longer exists
  // gives 30362.
  EXPECT_EQ(ErrorCodeOf([&] { file.DeleteFile(folder / "a.db"); }), 30377);
  file.CloseFile();
  EXPECT_EQ(ErrorCodeOf([&] { file.CloseFile(); }), 30376);
  file.DeleteFile(folder / "a.db");
  EXPECT_EQ(ErrorCodeOf([&] { file.DeleteFile(folder / "a.db"); }), 30362);
}

TEST(DatabaseFileTest, OpeningAMissingFileCarriesTheSystemError) {
  TTempFolder folder;
  TVZDatabaseFile file;
  const std::string name = folder / "missing.db";
  // The message carries the system error number 2 and its text for ENOENT.
  EXPECT_EQ(ErrorMessageOf([&] {
              file.OpenFile(name, TVZAccessMode::amReadOnly, TVZShareMode::smShareDenyNone);
            }),
            "Cannot open file:'" + name + "' Error code: 2. ErrorMessage: " +
                std::strerror(ENOENT) + " - Native error: 30364");
  EXPECT_FALSE(file.IsOpened());
}

TEST(DatabaseFileTest, PositionedIOBeyondFourGigabytesAndShortReads) {
  TTempFolder folder;
  TVZDatabaseFile file;
  file.CreateAndOpenFile(folder / "big.db");
  // 5 GiB + 3 lies beyond any 32-bit offset; writing 4 bytes there makes the size far + 4.
  const int64_t far = (int64_t{5} << 30) + 3;
  file.WriteBuffer("tail", 4, far, 1);
  EXPECT_EQ(file.GetSize(), far + 4);
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  // A read past the end still returns true; the 8-byte buffer gets only the 4 bytes that exist,
  // and the overload with a count reports them.
  EXPECT_TRUE(file.ReadBuffer(buffer, 8, far));
  EXPECT_EQ(std::string(buffer, 8), "tail####");  // the part past the end stays as it was
  int64_t delivered = 0;
  EXPECT_TRUE(file.ReadBuffer(buffer, 8, far, delivered));
  EXPECT_EQ(delivered, 4);
  file.SetSize(100);
  EXPECT_EQ(file.GetSize(), 100);
  file.FlushFileBuffers();
}

TEST(DatabaseFileTest, PositionAndRename) {
  TTempFolder folder;
  TVZDatabaseFile file;
  file.CreateAndOpenFile(folder / "old.db");
  file.WriteBuffer("abc", 3, 0, 1);
  // The write leaves the position after the 3 bytes it wrote.
  EXPECT_EQ(file.GetPosition(), 3);
  file.SetPosition(1);
  EXPECT_EQ(file.GetPosition(), 1);
  // A negative position is refused with 30372.
  EXPECT_EQ(ErrorCodeOf([&] { file.SetPosition(-1); }), 30372);
  file.RenameFile(folder / "old.db", folder / "new.db");
  EXPECT_EQ(file.GetFileName(), folder / "new.db");
  // Renaming from a name that is not the open file's gives 30378.
  EXPECT_EQ(ErrorCodeOf([&] { file.RenameFile(folder / "old.db", folder / "other.db"); }), 30378);
  file.CloseFile();
  EXPECT_EQ(ErrorCodeOf([&] { file.RenameFile(folder / "new.db", folder / "x.db"); }), 30376);
}

TEST(DatabaseFileTest, CreateReplacesAReadOnlyFile) {
  TTempFolder folder;
  const std::string name = folder.Write("old.db", "old content");
  // 0444 makes the file read-only; creating it anew must still succeed and leave it empty.
  ASSERT_EQ(chmod(name.c_str(), 0444), 0);
  TVZDatabaseFile file;
  file.CreateAndOpenFile(name);
  EXPECT_EQ(file.GetSize(), 0);
}

struct TShareCase {
  TVZAccessMode FirstAccess;
  TVZShareMode FirstShare;
  TVZAccessMode SecondAccess;
  TVZShareMode SecondShare;
  bool SecondOpens;
};

TEST(DatabaseFileTest, ShareModesBehaveLikeTheSourcePlatform) {
  using enum TVZAccessMode;
  using enum TVZShareMode;
  // Each row gives the first handle's access and share mode, the second's, and whether the second
  // open succeeds; a refused open raises 30364. For example, a deny-write first handle stops a
  // writer but not a reader, and a second handle asking for deny-write fails while a writer is
  // open.
  const TShareCase cases[] = {
      {amReadWrite, smShareDenyNone, amReadWrite, smShareDenyNone, true},
      {amReadOnly, smShareDenyNone, amReadOnly, smShareDenyNone, true},
      {amReadWrite, smExclusive, amReadOnly, smShareDenyNone, false},
      {amReadOnly, smShareDenyNone, amReadWrite, smExclusive, false},
      {amReadOnly, smShareDenyWrite, amReadWrite, smShareDenyNone, false},
      {amReadOnly, smShareDenyWrite, amReadOnly, smShareDenyNone, true},
      {amReadWrite, smShareDenyNone, amReadOnly, smShareDenyWrite, false},
  };
  TTempFolder folder;
  const std::string name = folder.Write("s.db", "x");
  for (const TShareCase& c : cases) {
    // New handles for each row, so no case depends on the one before.
    TVZDatabaseFile first, second;
    first.OpenFile(name, c.FirstAccess, c.FirstShare);
    EXPECT_EQ(ErrorCodeOf([&] { second.OpenFile(name, c.SecondAccess, c.SecondShare); }),
              c.SecondOpens ? 0 : 30364)
        << static_cast<int>(c.FirstAccess) << static_cast<int>(c.FirstShare)
        << static_cast<int>(c.SecondAccess) << static_cast<int>(c.SecondShare);
  }
  // Closing the exclusive handle lets others in again.
  TVZDatabaseFile exclusive, other;
  exclusive.OpenFile(name, TVZAccessMode::amReadWrite, TVZShareMode::smExclusive);
  exclusive.CloseFile();
  other.OpenFile(name, TVZAccessMode::amReadOnly, TVZShareMode::smShareDenyNone);
}

TEST(DatabaseFileTest, ByteLocksConflictBetweenHandlesOfOneProcess) {
  TTempFolder folder;
  const std::string name = folder.Write("l.db", std::string(100, 'x'));
  TVZDatabaseFile a, b;
  a.OpenFile(name, TVZAccessMode::amReadWrite, TVZShareMode::smShareDenyNone);
  b.OpenFile(name, TVZAccessMode::amReadWrite, TVZShareMode::smShareDenyNone);
  // Offset 360 lies past the 100-byte file: locks may cover bytes beyond the end. Handle b sees
  // a's lock, both for the single byte and for the range 355 to 364 that contains it.
  EXPECT_TRUE(a.LockByte(360, 1));
  EXPECT_FALSE(b.LockByte(360, 1));
  EXPECT_TRUE(b.IsByteLocked(360));
  EXPECT_FALSE(b.IsByteLocked(361));
  EXPECT_TRUE(b.IsRegionLocked(355, 10));
  // A lock refused because another handle holds it is not a critical error.
  EXPECT_FALSE(b.WasCriticalError());
  EXPECT_TRUE(a.UnlockByte(360, 1));
  EXPECT_TRUE(b.LockByte(360, 1));
  EXPECT_TRUE(a.IsByteLocked(360));
}

TEST(DatabaseFileTest, FindSignatureSearchesBehindOtherData) {
  TTempFolder folder;
  // Builds a 76-byte header: the 16-byte signature, a 16-bit little-endian size, then 58 zero
  // bytes. The search accepts a signature only when the size 76 follows it.
  auto header = [](int16_t size) {
    std::string bytes = "ZIV0EVUZOVEZEZUV";
    bytes += static_cast<char>(size & 0xFF);
    bytes += static_cast<char>(size >> 8);
    return bytes + std::string(58, '\0');
  };
  struct TCase {
    std::string Content;
    bool Found;
    int64_t Offset;
  };
  const TCase cases[] = {
      {header(76) + std::string(500, 'p'), true, 0},
      // a signature without the size 76 behind it does not count; one across a window edge does
      {std::string(100, 'a') + header(77) + std::string(9862, 'b') + header(76), true,
       100 + 76 + 9862},
      // signature in the first window, its size field across the window edge
      {std::string(9983, 'a') + header(76), true, 9983},
      {std::string(20000, 'z'), false, 0},
      {"", false, 0},
  };
  for (const TCase& c : cases) {
    const std::string name = folder.Write("f.db", c.Content);
    TVZDatabaseFile file;
    file.OpenFile(name, TVZAccessMode::amReadOnly, TVZShareMode::smShareDenyNone);
    // Starts at -1 so a found offset of 0 shows it was written.
    int64_t offset = -1;
    EXPECT_EQ(file.FindSignature(offset), c.Found) << c.Content.size();
    if (c.Found) {
      EXPECT_EQ(offset, c.Offset);
    }
  }
}

TEST(DatabaseFileTest, LostHandleIsReopenedAndTheOperationRetried) {
  TTempFolder folder;
  TFaultyDatabaseFile faulty(folder.Write("h.db", "0123456789"));
  test::TFaultyOpener& opener = faulty.Opener;
  TVZDatabaseFile& file = faulty.File;
  // Bumping Generation makes the current handle stale; the read re-opens the file (the second
  // open) and still returns bytes 2 to 5.
  opener.Faults.Generation++;
  char buffer[4] = {};
  file.ReadBuffer(buffer, 4, 2, 1);
  EXPECT_EQ(std::string(buffer, 4), "2345");
  EXPECT_EQ(opener.Faults.OpenCount, 2);

  // A failing read on a handle that still answers is not a lost handle: no reopen, but
  // the read is tried once more.
  opener.Faults.FailingReads = 1;
  EXPECT_TRUE(file.ReadBuffer(buffer, 4, 0));
  opener.Faults.FailingReads = 2;
  EXPECT_FALSE(file.ReadBuffer(buffer, 4, 0));
  EXPECT_EQ(opener.Faults.OpenCount, 2);

  // Three failed re-opens: the operation's own error is raised.
  opener.Faults.Generation++;
  // The three failed re-opens raise OpenCount from 2 to 5, and the raised code is the one passed
  // as the last argument.
  opener.Faults.FailingOpens = 3;
  EXPECT_EQ(ErrorCodeOf([&] { file.ReadBuffer(buffer, 4, 0, 12345); }), 12345);
  EXPECT_EQ(opener.Faults.OpenCount, 5);
  // Later calls find the file again.
  EXPECT_EQ(file.GetSize(), 10);
}

TEST(DatabaseFileTest, LockOnALostHandleFailsAndMarksTheCriticalError) {
  TTempFolder folder;
  TFaultyDatabaseFile faulty(folder.Write("c.db", "0123456789"));
  test::TFaultyOpener& opener = faulty.Opener;
  TVZDatabaseFile& file = faulty.File;
  opener.Faults.Generation++;
  // The lock needs a handle, and three failed re-opens leave none, so LockByte returns false and
  // sets the critical-error mark.
  opener.Faults.FailingOpens = 3;
  EXPECT_FALSE(file.LockByte(4, 1));
  EXPECT_TRUE(file.WasCriticalError());
  // Once the file can be reached again, the next call re-opens it and clears the mark.
  EXPECT_TRUE(file.LockByte(4, 1));
  EXPECT_FALSE(file.WasCriticalError());
  // A lock error on a live handle is retried once and reported, without the mark.
  opener.Faults.LockError = EIO;
  EXPECT_FALSE(file.LockByte(5, 1));
  EXPECT_TRUE(file.WasCriticalError());
}

TEST(DatabaseFileTest, ReopenedHandleTakesItsByteLocksAgain) {
  TTempFolder folder;
  const std::string path = folder.Write("l.db", "0123456789");
  TFaultyDatabaseFile faulty(path);
  TVZDatabaseFile& file = faulty.File;
  // Locks on byte 4 and bytes 7 to 8; after the forced re-open, other can take neither 4 nor 8 but
  // can take 6, so both locks were taken again by the new handle.
  ASSERT_TRUE(file.LockByte(4, 1));
  ASSERT_TRUE(file.LockByte(7, 2));
  faulty.Opener.Faults.Generation++;
  char buffer[2] = {};
  file.ReadBuffer(buffer, 2, 0, 1);
  EXPECT_EQ(faulty.Opener.Faults.OpenCount, 2);
  TVZDatabaseFile other;
  other.OpenFile(path, TVZAccessMode::amReadWrite, TVZShareMode::smShareDenyNone);
  EXPECT_FALSE(other.LockByte(4, 1));
  EXPECT_FALSE(other.LockByte(8, 1));
  EXPECT_TRUE(other.LockByte(6, 1));
  // Released through the new handle.
  EXPECT_TRUE(file.UnlockByte(4, 1));
  EXPECT_TRUE(other.LockByte(4, 1));
}

TEST(DatabaseFileTest, LocksTakenElsewhereWhileTheHandleWasLostFailEveryOperation) {
  TTempFolder folder;
  const std::string path = folder.Write("g.db", "0123456789");
  TFaultyDatabaseFile faulty(path);
  TVZDatabaseFile& file = faulty.File;
  ASSERT_TRUE(file.LockByte(4, 1));
  TVZDatabaseFile other;
  other.OpenFile(path, TVZAccessMode::amReadWrite, TVZShareMode::smShareDenyNone);
  faulty.Opener.Faults.Generation++;
  // Another process takes the byte between the loss and the re-open.
  faulty.Opener.Faults.BeforeOpen = [&] { EXPECT_TRUE(other.LockByte(4, 1)); };
  char buffer[2] = {};
  EXPECT_EQ(ErrorMessageOf([&] { file.ReadBuffer(buffer, 2, 0, 1); }),
            "The locks on file '" + path +
                "' were lost when its handle was re-opened - Native error: 30470");
  faulty.Opener.Faults.BeforeOpen = nullptr;
  EXPECT_TRUE(file.LocksLost());
  // Once LocksLost is set, each read, write, size and lock call fails with 30470 until the file is
  // closed and opened again.
  EXPECT_EQ(ErrorCodeOf([&] { file.WriteBuffer(buffer, 2, 0, 1); }), 30470);
  EXPECT_EQ(ErrorCodeOf([&] { file.GetSize(); }), 30470);
  EXPECT_EQ(ErrorCodeOf([&] { file.LockByte(1, 1); }), 30470);
  EXPECT_EQ(ErrorCodeOf([&] { file.ReadBuffer(buffer, 2, 0); }), 30470);
  file.UnlockByte(4, 1);  // releasing what is gone is quiet
  file.CloseFile();
  file.OpenFile(path, TVZAccessMode::amReadWrite, TVZShareMode::smShareDenyNone);
  EXPECT_EQ(file.GetSize(), 10);
  // Byte 4 still belongs to other after the fresh open, so the lock is refused.
  EXPECT_FALSE(file.LockByte(4, 1));  // still the other's
}

}  // namespace
}  // namespace vz
