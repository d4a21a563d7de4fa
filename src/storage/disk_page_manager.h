// The page manager of a database file: opens, validates and creates the fixed area,
// serves pages from the file (decrypting and checking encrypted pages on the way in,
// encrypting on the way out), wraps commits in the header protocol, and guards the
// header, tables and object-id bytes with byte-range locks.
//
// Commit protocol (ApplyChanges), under the header lock:
//   1. re-read the header; WriteChangesState := 1; write the header; flush
//   2. release removed pages, write the session's dirty pages; flush
//   3. State := State + 1 (0x7FFFFFFF wraps to 0); WriteChangesState := 2; write the header
// The flushes order the mark before the first page and the pages before its clearing, so
// a crash leaves the old pages, the new ones, or a file marked as interrupted, which opens
// with RepairNeeded.
//
// A commit that fails after it began writing pages leaves the mark set and the session's
// unwritten rest pending: ApplyChanges again finishes it and clears the mark. Rolled back
// instead, the pages already written cannot be restored (the format keeps no undo copy),
// so the file stays marked: this manager then never clears the mark again. A commit that
// fails before its first page write takes the mark back.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/os_file.h"
#include "storage/crypto/crypto_algorithm.h"
#include "storage/database_file.h"
#include "storage/database_header.h"
#include "storage/free_space_manager.h"
#include "storage/page_manager.h"
#include "storage/table_pages_cache_manager.h"

namespace vz {

// The steps of a commit, for tests that stop or fail a commit at a chosen point.
enum class TVZCommitStep : uint8_t {
  csBeforeMark,    // header lock held, nothing written
  csMarkWritten,   // WriteChangesState 1 is on disk
  csPageWritten,   // after each page written or released
  csPagesWritten,  // every page on disk, the mark not yet cleared
  csMarkCleared,   // the header says the commit is complete
};

class TVZDiskPageManager : public TVZPageManager {
 public:
  // Holds the header lock for a scope; raises `errorCode` "Database is locked" when the
  // lock cannot be had within the retries.
  class THeaderLock {
   public:
    THeaderLock(TVZDiskPageManager& pageManager, int32_t errorCode);
    ~THeaderLock();
    THeaderLock(const THeaderLock&) = delete;
    THeaderLock& operator=(const THeaderLock&) = delete;

   private:
    TVZDiskPageManager& LPageManager;
  };

  explicit TVZDiskPageManager(TOSFileOpener& opener = DefaultFileOpener());
  ~TVZDiskPageManager() override;

  // Opens an existing database. `readOnly` becomes true when the file cannot be written;
  // `multiUser` becomes false for an exclusive or read-only-attribute open.
  void OpenDatabase(const std::string& databaseFileName, const TVZPassword& password,
                    bool& readOnly, bool& repairNeeded, bool exclusive, bool& multiUser);
  void CreateAndOpenDatabase(const std::string& databaseFileName, const TVZPassword& password,
                             uint16_t pageSize, uint16_t extentPageCount);
  // Closes the file (a failure to close is swallowed), frees the free-space manager and
  // forgets the cached pages and uncommitted changes.
  void CloseDatabase();

  // From the header on disk, under the header lock; from memory while the file is held
  // exclusively, as nobody else can change it then.
  int32_t GetPageCount() override;
  // A new object id under the LastObjectID lock. In a read-only file nothing is written:
  // the id is the stored one + 1 + a random 0..9999. The lock waits are always the
  // engine's (RetryFileLock); the arguments are kept for the callers' signature.
  int32_t GetNextObjectID(int tryCount, int delayMS);
  // Sets LastObjectID to 0 (read-write files only).
  void InitObjectID(int tryCount, int delayMS);

  bool LockDBHeader();
  bool UnlockDBHeader();
  bool LockFreeSpaceManager();
  bool UnlockFreeSpaceManager();
  bool LockTables();
  bool UnlockTables();
  bool LockLastObjectID();
  bool UnlockLastObjectID();
  // RetryLock with the engine's waits (kLockTryCount x kLockDelayMS unless changed).
  bool RetryFileLock(const std::function<bool()>& lockFunction);
  void SetLockRetry(int tryCount, int delayMS) {
    FLockTryCount = tryCount;
    FLockDelayMS = delayMS;
  }

  // Grows the file by `pageCount` pages (the header is written by the caller).
  void ExtendFile(int32_t pageCount);
  // Shrinks the file by `pageCount` pages and writes the header.
  void TruncateFile(int32_t pageCount);
  // Cuts the pages beyond LastUsedPageNo.
  void TruncateDatabase();

  void ApplyChanges(int32_t sessionID) override;
  // Multi-user, the session's table states on cached pages are forgotten as well.
  void CancelChanges(int32_t sessionID) override;
  // Off for a file nobody opens before it is complete and flushed once (a rewrite's new
  // file): commits then leave the flushing to that last flush. On by default.
  void SetFlushOnCommit(bool value) { FFlushOnCommit = value; }
  // Called at every commit step (tests only; empty by default).
  void SetCommitHook(std::function<void(TVZCommitStep)> hook) { FCommitHook = std::move(hook); }
  // A commit was rolled back after it had written pages: the file is marked for repair.
  bool GetRepairNeeded() const { return FRepairNeeded; }
  void RemovePage(int32_t sessionID, int32_t pageNo) override;
  TVZPage& GetPage(int32_t sessionID, int32_t pageNo, TVZPageType pageType,
                   bool synchronizeAllowed = true) override;
  bool IsPageCacheValid(int32_t sessionID, TVZPage& page) override;
  void StorePageTableState(int32_t sessionID, TVZPage& page) override;
  void SynchronizePage(TVZPage& page) override;
  bool LockPageByte(int32_t pageNo) override;
  bool UnlockPageByte(int32_t pageNo) override;

  // Direct page access, bypassing cache and encryption.
  void ReadPageRegion(void* buffer, int32_t pageNo, int32_t offset, int32_t count);
  void WritePageRegion(const void* buffer, int32_t pageNo, int32_t offset, int32_t count);
  void WriteEmptyPage(int32_t pageNo);
  int32_t InternalReadPageState(int32_t pageNo);
  void InternalWritePageState(int32_t pageNo, int32_t pageState);
  // File offset of a page; raises 10471 for a negative number.
  int64_t PageOffset(int32_t pageNo) const;

  void ReadDBHeader();
  void WriteDBHeader();
  void ReadCryptoHeader();
  void WriteCryptoHeader();
  void ReadLockedBytes();
  void WriteLockedBytes();
  void InitDBHeader();

  TVZDatabaseFile& GetDatabaseFile() { return FDatabaseFile; }
  // The header as the page manager's own work (under the page lock) reads and re-reads it.
  TVZDBHeader& GetDBHeader() { return FDBHeader; }
  // A copy taken under the page lock, for readers outside that work: another thread
  // allocating a page or committing may be re-reading the header at the same moment.
  TVZDBHeader CopyDBHeader() const {
    TPageLockGuard guard(PageLock());
    return FDBHeader;
  }
  const TVZCryptoHeader& GetCryptoHeader() const { return FCryptoHeader; }
  const TVZLockedBytes& GetLockedBytes() const { return FLockedBytes; }
  const TVZPassword& GetPassword() const { return FPassword; }
  bool IsOpened() const { return FDatabaseFile.IsOpened(); }
  bool GetExclusive() const { return FExclusive; }
  // The process holds the file's single-user registration: other processes may at most
  // look, so the header changes only through this manager (as for a file held exclusively).
  void SetSoleWriter(bool value) { FSoleWriter = value; }
  // Opened exclusively or as sole writer: the header and the maps change only through here.
  bool IsHeldAlone() const {
    return FDatabaseFile.IsOpened() &&
           (FSoleWriter || FDatabaseFile.GetShareMode() == TVZShareMode::smExclusive);
  }
  bool GetEncrypted() const { return CopyDBHeader().Encrypted; }
  int64_t GetOffsetToDBHeader() const { return FOffsetToDBHeader; }
  int64_t GetOffsetToFirstPage() const { return FOffsetToFirstPage; }
  int64_t GetOffsetToLockedBytes() const { return FOffsetToLockedBytes; }
  int64_t GetOffsetToLastObjectID() const { return FOffsetToLastObjectID; }
  TVZDatabaseFreeSpaceManager& GetFreeSpaceManager() { return *FDatabaseFreeSpaceManager; }
  TVZDiskTablePagesCacheManager& GetTablePagesCacheManager() { return FTablePagesCacheManager; }

 protected:
  void InternalAddPage(TVZPage& page) override;
  void InternalRemovePage(int32_t pageNo) override;
  bool InternalReadPage(TVZPage& page) override;
  bool ReadPageBytesCheaply(int32_t pageNo, std::span<const TPageBytes> pieces) override;
  void InternalWritePage(TVZPage& page) override;

 private:
  void ProbeReadOnly(const std::string& fileName, bool& readOnly, bool& multiUser);
  void ValidateOpenedHeader();
  void CheckPassword();
  void ResetOffsets();
  // The cipher of an algorithm id with this database's password, set up once.
  const TVZUnitCipher* Cipher(uint8_t cryptoAlgorithm);
  bool LockHeaderByte(bool lock);
  void CommitStep(TVZCommitStep step);
  // Writes the header with State advanced and the mark cleared, unless a failed commit
  // left the file needing repair.
  void FinishCommitHeader();
  // Takes back the mark of a commit that failed before writing any page (best effort).
  void WithdrawCommitMark() noexcept;

  TOSFileOpener& LOpener;
  std::unique_ptr<TVZDatabaseFreeSpaceManager> FDatabaseFreeSpaceManager;
  TVZDatabaseFile FDatabaseFile;
  TVZDBHeader FDBHeader;
  TVZCryptoHeader FCryptoHeader;
  TVZPassword FPassword;
  TVZLockedBytes FLockedBytes;
  int32_t FLockDBHeaderCount = 0;
  int64_t FLockedHeaderOffset = 0;
  bool FExclusive = false;
  bool FSoleWriter = false;
  TVZDiskTablePagesCacheManager FTablePagesCacheManager;
  int64_t FOffsetToDBHeader = 0;
  int64_t FOffsetToCryptoHeader = 0;
  int64_t FOffsetToLockedBytes = 0;
  int64_t FOffsetToLastObjectID = 0;
  int64_t FOffsetToFirstPage = 0;
  std::vector<uint8_t> FPiecesRead;  // ReadPageBytesCheaply's part of a page
  int FLockTryCount;
  int FLockDelayMS;
  std::array<std::unique_ptr<TVZUnitCipher>, 8> FCiphers;
  std::function<void(TVZCommitStep)> FCommitHook;
  bool FCommitting = false;
  bool FFlushOnCommit = true;
  int32_t FCommitPageWrites = 0;           // page writes begun by the running commit
  std::set<int32_t> FInterruptedSessions;  // whose commits failed after writing pages
  bool FRepairNeeded = false;
};

}  // namespace vz
