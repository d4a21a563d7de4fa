// The page manager of a database file: opens, validates and creates the fixed area,
// serves pages from the file (decrypting and checking encrypted pages on the way in,
// encrypting on the way out), wraps commits in the header protocol, and guards the
// header, tables and object-id bytes with byte-range locks.
//
// Commit protocol (ApplyChanges), under the header lock:
//   1. re-read the header; WriteChangesState := 1; write the header
//   2. release removed pages, write the session's dirty pages
//   3. State := State + 1; WriteChangesState := 2; write the header
// A file left with WriteChangesState 1 opens with RepairNeeded.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/os_file.h"
#include "storage/crypto/crypto_algorithm.h"
#include "storage/database_file.h"
#include "storage/database_header.h"
#include "storage/free_space_manager.h"
#include "storage/page_manager.h"
#include "storage/table_pages_cache_manager.h"

namespace vz {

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
  TVZDBHeader& GetDBHeader() { return FDBHeader; }
  const TVZCryptoHeader& GetCryptoHeader() const { return FCryptoHeader; }
  const TVZLockedBytes& GetLockedBytes() const { return FLockedBytes; }
  const TVZPassword& GetPassword() const { return FPassword; }
  bool IsOpened() const { return FDatabaseFile.IsOpened(); }
  bool GetExclusive() const { return FExclusive; }
  bool GetEncrypted() const { return FDBHeader.Encrypted; }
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
  void InternalWritePage(TVZPage& page) override;

 private:
  void ProbeReadOnly(const std::string& fileName, bool& readOnly, bool& multiUser);
  void ValidateOpenedHeader();
  void CheckPassword();
  void ResetOffsets();
  // The cipher of an algorithm id with this database's password, set up once.
  const TVZUnitCipher* Cipher(uint8_t cryptoAlgorithm);
  bool LockHeaderByte(bool lock);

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
  TVZDiskTablePagesCacheManager FTablePagesCacheManager;
  int64_t FOffsetToDBHeader = 0;
  int64_t FOffsetToCryptoHeader = 0;
  int64_t FOffsetToLockedBytes = 0;
  int64_t FOffsetToLastObjectID = 0;
  int64_t FOffsetToFirstPage = 0;
  int FLockTryCount;
  int FLockDelayMS;
  std::array<std::unique_ptr<TVZUnitCipher>, 8> FCiphers;
};

}  // namespace vz
