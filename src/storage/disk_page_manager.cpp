/*
 * Opens, creates and closes the database file and keeps its fixed area: the header, the crypto
 * header, the locked-bytes record and LastObjectID, whose offsets follow the record sizes stored
 * in the file. Processes that share the file coordinate through one-byte locks in the locked-bytes
 * record and at LastObjectID; the header and LastObjectID locks are taken with retries through
 * RetryFileLock. A commit marks the header as writing, writes the session's pages, then advances
 * the header state and clears or keeps the mark, reporting each stage through CommitStep.
 * CloseDatabase resets all per-file state so another file can be opened.
 */
#include "storage/disk_page_manager.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/random_source.h"
#include "platform/scope_guard.h"
#include "storage/checksum.h"
#include "storage/coding.h"
#include "storage/exception.h"
#include "storage/retry_lock.h"

namespace vz {
namespace {

// The commit counter runs through the non-negative Int32 values and starts again at 0.
int32_t NextHeaderState(int32_t state) {
  // Wrapping at the top avoids signed overflow: 0x7FFFFFFF is followed by 0.
  return state == std::numeric_limits<int32_t>::max() ? 0 : state + 1;
}

}  // namespace

// Takes the header byte lock with the manager's retry count and delay; when every try fails, it
// throws errorCode with "Database is locked".
TVZDiskPageManager::THeaderLock::THeaderLock(TVZDiskPageManager& pageManager, int32_t errorCode)
    : LPageManager(pageManager) {
  if (!LPageManager.RetryFileLock([this] { return LPageManager.LockDBHeader(); })) {
    throw EVZException(errorCode, "Database is locked");
  }
}

// A destructor must not throw, so a failed unlock is recorded instead and raised later, for
// instance by the RaiseDeferredError call at the start of ApplyChanges.
TVZDiskPageManager::THeaderLock::~THeaderLock() {
  try {
    LPageManager.UnlockDBHeader();
  } catch (const EVZException& e) {
    LPageManager.RecordDeferredError(e);
  }
}

TVZDiskPageManager::TVZDiskPageManager(TOSFileOpener& opener)
    : LOpener(opener),
      FDatabaseFile(opener),
      FLockTryCount(kLockTryCount),
      FLockDelayMS(kLockDelayMS) {
  // Until a file's own record sizes have been read, the default layout applies.
  ResetOffsets();
}

TVZDiskPageManager::~TVZDiskPageManager() {
  try {
    if (FDatabaseFile.IsOpened()) CloseDatabase();
  } catch (const EVZException&) {
    // Nothing is left to report it to; the file handle is released by its owner.
  }
}

// Default layout: header at 0, crypto header at 76, locked bytes at 356, LastObjectID at 376,
// first page at 380.
void TVZDiskPageManager::ResetOffsets() {
  FOffsetToDBHeader = 0;
  FOffsetToCryptoHeader = kDBHeaderSize;
  FOffsetToLockedBytes = kDBHeaderSize + kCryptoHeaderSize;
  FOffsetToLastObjectID = FOffsetToLockedBytes + kLockedBytesSize;
  FOffsetToFirstPage = FOffsetToLastObjectID + 4;
}

// Each try calls lockFunction; the file's critical-error flag is passed to RetryLock alongside it.
bool TVZDiskPageManager::RetryFileLock(const std::function<bool()>& lockFunction) {
  return RetryLock(FLockTryCount, FLockDelayMS, lockFunction,
                   [this] { return FDatabaseFile.WasCriticalError(); });
}

// ---- Opening, creating, closing ----

void TVZDiskPageManager::ProbeReadOnly(const std::string& fileName, bool& readOnly,
                                       bool& multiUser) {
  // Decides writability before the real open. A read-only attribute forces read-only and single
  // user; otherwise the file is opened read-write, deny-none, and its first byte is rewritten with
  // its own value. Any failure along the way means read-only, and an empty file, delivering 0
  // bytes, skips the write test.
  bool readOnlyAttribute = false;
  if (const int error = IsReadOnlyAttribute(fileName, readOnlyAttribute); error != 0) {
    if (error == ENOENT) return;  // a missing file fails at the real open, with its own error
    readOnlyAttribute = true;
  }
  if (readOnlyAttribute) {
    readOnly = true;
    multiUser = false;
    return;
  }
  std::unique_ptr<TOSFile> probe;
  // multiUser is left as the caller passed it when the read-write open fails.
  if (LOpener.Open(fileName, TOSAccess::oaReadWrite, TOSShare::osDenyNone, probe) != 0) {
    readOnly = true;
    return;
  }
  uint8_t firstByte = 0;
  size_t delivered = 0;
  if (probe->Read(&firstByte, 1, 0, delivered) != 0 ||
      (delivered == 1 && probe->Write(&firstByte, 1, 0) != 0)) {
    readOnly = true;
  }
  probe->Close();
}

// readOnly is in and out: a caller passing true skips the probe. exclusive takes effect only when
// the file is writable; a read-only open always shares deny-none and keeps multiUser as it was.
void TVZDiskPageManager::OpenDatabase(const std::string& databaseFileName,
                                      const TVZPassword& password, bool& readOnly,
                                      bool& repairNeeded, bool exclusive, bool& multiUser) {
  if (FDatabaseFile.IsOpened()) {
    throw EVZException(10462, "Error - database file %s is in use.", {FDatabaseFile.GetFileName()});
  }
  FPassword = password;
  if (!readOnly) ProbeReadOnly(databaseFileName, readOnly, multiUser);
  TVZAccessMode accessMode = TVZAccessMode::amReadOnly;
  TVZShareMode shareMode = TVZShareMode::smShareDenyNone;
  if (!readOnly) {
    accessMode = TVZAccessMode::amReadWrite;
    if (exclusive) {
      shareMode = TVZShareMode::smExclusive;
      multiUser = false;
    }
  }
  FMultiUser = multiUser;
  FExclusive = exclusive;
  FSoleWriter = false;
  ResetOffsets();
  FDatabaseFile.OpenFile(databaseFileName, accessMode, shareMode);
  try {
    {
      // The header is located and read under the header byte lock, the same lock ApplyChanges
      // holds while rewriting the header.
      THeaderLock lock(*this, 20230);
      int64_t headerOffset = 0;
      // Without a signature anywhere, offset 0 is used, and the signature check below then rejects
      // the file.
      if (!FDatabaseFile.FindSignature(headerOffset)) headerOffset = 0;
      FOffsetToDBHeader = headerOffset;
      ReadDBHeader();
      // Repair is needed when the last commit left its mark set, or when the file's version is
      // older than 2.99.
      repairNeeded = FDBHeader.WriteChangesState != kWriteChangesDone || FDBHeader.Version < 2.99;
    }
    // Checked after the lock scope has ended, so the header lock is already released when this
    // throws and the catch closes the file.
    if (!FDBHeader.HasSignature()) {
      const std::string found(reinterpret_cast<const char*>(FDBHeader.Signature.data()), 16);
      throw EVZException(10470, "Invalid file format. Found signature: '%s', expected: '%s'",
                         {found.c_str(), kDBSignature});
    }
    // Runs before SetPageSize, so a zero or too small page size never reaches it.
    ValidateOpenedHeader();
    SetPageSize(FDBHeader.PageSize);
    // From here on the offsets follow the file's own sizes: a HeaderSize of 76 at offset 0 puts
    // the crypto header at 76 and the locked bytes at 356.
    FOffsetToCryptoHeader = FOffsetToDBHeader + FDBHeader.HeaderSize;
    FOffsetToLockedBytes = FOffsetToCryptoHeader + kCryptoHeaderSize;
    ReadCryptoHeader();
    if (FDBHeader.Encrypted) CheckPassword();
    // FOffsetToLockedBytes was derived from kCryptoHeaderSize, so the stored crypto header size
    // must be exactly 280.
    if (FOffsetToCryptoHeader + FCryptoHeader.CryptoHeaderSize != FOffsetToLockedBytes) {
      throw EVZException(20237, "Invalid database format");
    }
    ReadLockedBytes();
    // The lock bytes 2..4 must lie inside the record, before LastObjectID.
    if (FLockedBytes.LockedByteSize <= TVZLockedBytes::kDBHeaderByte) {
      throw EVZException(20237, "Invalid database format");
    }
    // Locked bytes at 356 with a size of 20 put LastObjectID at 376 and the first page at 380.
    FOffsetToLastObjectID = FOffsetToLockedBytes + FLockedBytes.LockedByteSize;
    FOffsetToFirstPage = FOffsetToLastObjectID + 4;
    // Created only once every offset is final.
    FDatabaseFreeSpaceManager = std::make_unique<TVZDatabaseFreeSpaceManager>(*this);
  } catch (...) {
    CloseDatabase();
    throw;
  }
}

// Sizes and counts that no valid file can hold; they would otherwise divide by zero or
// address pages outside the file.
void TVZDiskPageManager::ValidateOpenedHeader() {
  // TotalPageCount 10 allows a LastUsedPageNo from -1 to 9; a HeaderSize above 76 is accepted, and
  // the layout follows it.
  const TVZDBHeader& h = FDBHeader;
  const bool countsValid =
      h.TotalPageCount >= 0 && h.LastUsedPageNo >= -1 && h.LastUsedPageNo < h.TotalPageCount;
  if (h.HeaderSize < kDBHeaderSize || h.PageSize <= kPageHeaderSize || h.PageCountInExtent == 0 ||
      !countsValid) {
    throw EVZException(20237, "Invalid database format");
  }
}

// Takes the algorithm from the file, decrypts a copy of the control block with the given password
// and compares the checksum of the result with the stored one; the stored block stays encrypted.
void TVZDiskPageManager::CheckPassword() {
  FPassword.CryptoAlgorithm = static_cast<TVZCryptoAlgorithm>(FCryptoHeader.CryptoAlgorithm);
  std::array<uint8_t, 256> controlBlock = FCryptoHeader.ControlBlock;
  DecryptBuffer(FCryptoHeader.CryptoAlgorithm, controlBlock.data(), controlBlock.size(),
                FPassword.Password);
  if (PageChecksum(controlBlock) != FCryptoHeader.ControlBlockCRC) {
    throw EVZException(30445, "Cannot open database - incorrect password");
  }
}

// Creates the file, replacing any of that name, and writes the fixed area in order: header, crypto
// header, locked bytes and a zero LastObjectID. No pages are written, and TotalPageCount starts at
// 0.
void TVZDiskPageManager::CreateAndOpenDatabase(const std::string& databaseFileName,
                                               const TVZPassword& password, uint16_t pageSize,
                                               uint16_t extentPageCount) {
  if (FDatabaseFile.IsOpened()) {
    throw EVZException(10461, "Error - database file %s is in use.", {FDatabaseFile.GetFileName()});
  }
  if (pageSize <= kPageHeaderSize || extentPageCount == 0)
    throw EVZException(20237, "Invalid database format");
  // A new file always uses the default record sizes.
  ResetOffsets();
  SetPageSize(pageSize);
  FPassword = password;
  FDatabaseFile.CreateAndOpenFile(databaseFileName);
  try {
    InitDBHeader();
    // Any non-empty password makes the database encrypted.
    FDBHeader.Encrypted = !password.Password.empty();
    FDBHeader.PageSize = pageSize;
    FDBHeader.PageCountInExtent = extentPageCount;
    if (FDBHeader.Encrypted) {
      FCryptoHeader.CryptoAlgorithm = static_cast<uint8_t>(password.CryptoAlgorithm);
      // A random control block gets its plaintext checksum stored and is then encrypted in place;
      // CheckPassword undoes exactly this to verify a password.
      for (uint8_t& byte : FCryptoHeader.ControlBlock)
        byte = static_cast<uint8_t>(RandomInRange(0, 254));
      FCryptoHeader.ControlBlockCRC = PageChecksum(FCryptoHeader.ControlBlock);
      EncryptBuffer(FCryptoHeader.CryptoAlgorithm, FCryptoHeader.ControlBlock.data(),
                    FCryptoHeader.ControlBlock.size(), password.Password);
    }
    WriteDBHeader();
    WriteCryptoHeader();
    WriteLockedBytes();
    uint8_t zero[4] = {0, 0, 0, 0};
    FDatabaseFile.WriteBuffer(zero, 4, FOffsetToLastObjectID, 30402);
    FDatabaseFreeSpaceManager = std::make_unique<TVZDatabaseFreeSpaceManager>(*this);
  } catch (...) {
    CloseDatabase();
    throw;
  }
}

// Works whether or not the file is open, which is why OpenDatabase and CreateAndOpenDatabase use
// it to clean up after a failure. It runs under the page lock, ignores errors from closing the
// file, and drops the free space manager, every cached page, the header lock count, interrupted
// sessions and the repair and commit flags.
void TVZDiskPageManager::CloseDatabase() {
  TPageLockGuard guard(PageLock());
  if (FDatabaseFile.IsOpened()) {
    try {
      FDatabaseFile.CloseFile();
    } catch (const EVZException&) {
      // The handle is gone either way; the file counts as closed.
    }
  }
  FDatabaseFreeSpaceManager.reset();
  // Cached pages belong to the closed file; the next open may be another one.
  DropAllPages();
  FLockDBHeaderCount = 0;
  FInterruptedSessions.clear();
  FRepairNeeded = false;
  FCommitting = false;
  // Each cipher was created with the old password, so the next file builds its own.
  for (auto& cipher : FCiphers) cipher.reset();
}

// The fields of a new, empty database: no pages, LastUsedPageNo -1 and the commit mark idle.
void TVZDiskPageManager::InitDBHeader() {
  FDBHeader = TVZDBHeader{};
  std::memcpy(FDBHeader.Signature.data(), kDBSignature, 16);
  FDBHeader.HeaderSize = kDBHeaderSize;
  FDBHeader.Version = kDBVersion;
  FDBHeader.TotalPageCount = 0;
  FDBHeader.LastUsedPageNo = -1;
  FDBHeader.WriteChangesState = kWriteChangesDone;
  FLockedBytes.LockedByteSize = kLockedBytesSize;
  FCryptoHeader = TVZCryptoHeader{};
  FCryptoHeader.CryptoHeaderSize = kCryptoHeaderSize;
}

// ---- Records of the fixed area ----

void TVZDiskPageManager::ReadDBHeader() {
  if (!FDatabaseFile.IsOpened()) throw EVZException(10459, "Error - database file is not opened.");
  std::array<uint8_t, kDBHeaderSize> bytes{};
  FDatabaseFile.ReadBuffer(bytes.data(), bytes.size(), FOffsetToDBHeader, 10464);
  FDBHeader = TVZDBHeader::Decode(bytes);
}

void TVZDiskPageManager::WriteDBHeader() {
  if (!FDatabaseFile.IsOpened()) throw EVZException(10460, "Error - database file is not opened.");
  std::array<uint8_t, kDBHeaderSize> bytes{};
  FDBHeader.Encode(bytes);
  FDatabaseFile.WriteBuffer(bytes.data(), bytes.size(), FOffsetToDBHeader, 10462);
}

void TVZDiskPageManager::ReadCryptoHeader() {
  if (!FDatabaseFile.IsOpened()) throw EVZException(30436, "Error - database file is not opened.");
  std::array<uint8_t, kCryptoHeaderSize> bytes{};
  FDatabaseFile.ReadBuffer(bytes.data(), bytes.size(), FOffsetToCryptoHeader, 30438);
  FCryptoHeader = TVZCryptoHeader::Decode(bytes);
}

void TVZDiskPageManager::WriteCryptoHeader() {
  if (!FDatabaseFile.IsOpened()) throw EVZException(30437, "Error - database file is not opened.");
  std::array<uint8_t, kCryptoHeaderSize> bytes{};
  FCryptoHeader.Encode(bytes);
  FDatabaseFile.WriteBuffer(bytes.data(), bytes.size(), FOffsetToCryptoHeader, 30439);
}

void TVZDiskPageManager::ReadLockedBytes() {
  if (!FDatabaseFile.IsOpened()) throw EVZException(30441, "Error - database file is not opened.");
  uint8_t bytes[2] = {0, 0};
  FDatabaseFile.ReadBuffer(bytes, 2, FOffsetToLockedBytes, 30442);
  // Only the two-byte size is read; the rest of the record is never interpreted.
  FLockedBytes.LockedByteSize = static_cast<int16_t>(DecodeFixed16(bytes));
}

void TVZDiskPageManager::WriteLockedBytes() {
  if (!FDatabaseFile.IsOpened()) throw EVZException(30443, "Error - database file is not opened.");
  std::array<uint8_t, kLockedBytesSize> bytes{};
  FLockedBytes.Encode(bytes);
  FDatabaseFile.WriteBuffer(bytes.data(), bytes.size(), FOffsetToLockedBytes, 30444);
}

// ---- Locks ----

bool TVZDiskPageManager::LockHeaderByte(bool lock) {
  // The header lock counts: only the first lock touches the file and only the last unlock releases
  // it, so nested THeaderLock scopes in one process do not refuse each other. An unlock with the
  // count already at 0 returns false.
  TPageLockGuard guard(PageLock());
  if (lock) {
    if (FLockDBHeaderCount > 0) {
      FLockDBHeaderCount++;
      return true;
    }
    // No other handle can open a file held exclusively: the byte would only ever meet this
    // process, and every page allocated would pay two system calls for it.
    const bool exclusive = FDatabaseFile.GetShareMode() == TVZShareMode::smExclusive;
    const int64_t offset = FOffsetToLockedBytes + TVZLockedBytes::kDBHeaderByte;
    if (!exclusive && !FDatabaseFile.LockByte(offset, 1)) return false;
    // The offset actually locked is remembered, -1 for none, so the final unlock releases exactly
    // what the first lock took.
    FLockedHeaderOffset = exclusive ? -1 : offset;
    FLockDBHeaderCount = 1;
    return true;
  }
  if (FLockDBHeaderCount == 0) return false;
  if (--FLockDBHeaderCount > 0) return true;
  return FLockedHeaderOffset < 0 || FDatabaseFile.UnlockByte(FLockedHeaderOffset, 1);
}

bool TVZDiskPageManager::LockDBHeader() { return LockHeaderByte(true); }
bool TVZDiskPageManager::UnlockDBHeader() { return LockHeaderByte(false); }
// Single attempts, with neither retries nor counting: the file refuses a range this handle already
// holds, so a second lock without an unlock returns false.
bool TVZDiskPageManager::LockFreeSpaceManager() {
  TPageLockGuard guard(PageLock());
  return FDatabaseFile.LockByte(FOffsetToLockedBytes + TVZLockedBytes::kFSMByte, 1);
}
bool TVZDiskPageManager::UnlockFreeSpaceManager() {
  TPageLockGuard guard(PageLock());
  return FDatabaseFile.UnlockByte(FOffsetToLockedBytes + TVZLockedBytes::kFSMByte, 1);
}
bool TVZDiskPageManager::LockTables() {
  TPageLockGuard guard(PageLock());
  return FDatabaseFile.LockByte(FOffsetToLockedBytes + TVZLockedBytes::kTablesByte, 1);
}
bool TVZDiskPageManager::UnlockTables() {
  TPageLockGuard guard(PageLock());
  return FDatabaseFile.UnlockByte(FOffsetToLockedBytes + TVZLockedBytes::kTablesByte, 1);
}
bool TVZDiskPageManager::LockLastObjectID() {
  TPageLockGuard guard(PageLock());
  return FDatabaseFile.LockByte(FOffsetToLastObjectID, 1);
}
bool TVZDiskPageManager::UnlockLastObjectID() {
  TPageLockGuard guard(PageLock());
  return FDatabaseFile.UnlockByte(FOffsetToLastObjectID, 1);
}

int32_t TVZDiskPageManager::GetPageCount() {
  TPageLockGuard guard(PageLock());
  // No other process can open a file held exclusively, nor change one whose single-user
  // registration this process holds, so its header changes only through this manager and
  // the one in memory is current; callers ask per record or value, and the header lock and
  // read cost three system calls each time.
  if (IsHeldAlone()) return FDBHeader.TotalPageCount;
  // Otherwise the header is reread under the header lock, which throws 20236 when it cannot be
  // had.
  THeaderLock lock(*this, 20236);
  ReadDBHeader();
  return FDBHeader.TotalPageCount;
}

// Reads the last id under the LastObjectID byte lock, adds one and writes it back: a stored 41
// yields 42. In a read-only session nothing is written and a random id from 42 to 10041 is
// returned instead. A stored 0x7FFFFFFE gives 0x7FFFFFFF with room 0.
int32_t TVZDiskPageManager::GetNextObjectID(int, int) {
  TPageLockGuard guard(PageLock());
  if (!FDatabaseFile.IsOpened()) throw EVZException(30399, "Error - database file is not opened.");
  if (!RetryFileLock([this] { return LockLastObjectID(); })) {
    throw EVZException(30401, "Cannot get NextObjectID. File area is Locked.");
  }
  // The unlock runs on every way out; its failure is recorded instead of replacing the caller's
  // result or exception.
  TScopeGuard unlock([this] {
    try {
      UnlockLastObjectID();
    } catch (const EVZException& e) {
      RecordDeferredError(e);
    }
  });
  uint8_t bytes[4] = {0, 0, 0, 0};
  FDatabaseFile.ReadBuffer(bytes, 4, FOffsetToLastObjectID, 30400);
  const int32_t lastObjectID = static_cast<int32_t>(DecodeFixed32(bytes));
  // Ids are 1 .. 0x7FFFFFFF; a negative stored value only comes from a damaged file.
  if (lastObjectID < 0 || lastObjectID == std::numeric_limits<int32_t>::max()) {
    throw EVZException(30472, "Cannot get NextObjectID. LastObjectID %d is out of range.",
                       {lastObjectID});
  }
  const int32_t objectID = lastObjectID + 1;
  if (FDatabaseFile.GetAccessMode() != TVZAccessMode::amReadWrite) {
    // Nothing may be written: ids of a read-only session only have to differ from each other.
    const int32_t room = std::min(9999, std::numeric_limits<int32_t>::max() - objectID);
    return objectID + RandomInRange(0, room);
  }
  EncodeFixed32(bytes, static_cast<uint32_t>(objectID));
  FDatabaseFile.WriteBuffer(bytes, 4, FOffsetToLastObjectID, 30402);
  return objectID;
}

// Resets LastObjectID to 0, so the next id handed out is 1; a closed or read-only file is left
// alone.
void TVZDiskPageManager::InitObjectID(int, int) {
  TPageLockGuard guard(PageLock());
  if (!FDatabaseFile.IsOpened() || FDatabaseFile.GetAccessMode() != TVZAccessMode::amReadWrite)
    return;
  if (!RetryFileLock([this] { return LockLastObjectID(); })) {
    throw EVZException(30401, "Cannot get NextObjectID. File area is Locked.");
  }
  TScopeGuard unlock([this] {
    try {
      UnlockLastObjectID();
    } catch (const EVZException& e) {
      RecordDeferredError(e);
    }
  });
  uint8_t zero[4] = {0, 0, 0, 0};
  FDatabaseFile.WriteBuffer(zero, 4, FOffsetToLastObjectID, 30402);
}

// ---- File size ----

void TVZDiskPageManager::ExtendFile(int32_t pageCount) {
  // Grows the file by pageCount pages and updates the page count only in memory. The size is set
  // first, so a failure leaves the count unchanged: 10 pages plus 2 of 4096 bytes, first page at
  // 380, gives 380 + 12*4096 = 49532 bytes.
  const int64_t newCount = int64_t{FDBHeader.TotalPageCount} + pageCount;
  FDatabaseFile.SetSize(FOffsetToFirstPage + newCount * FPageSize);
  FDBHeader.TotalPageCount = static_cast<int32_t>(newCount);
}

void TVZDiskPageManager::TruncateFile(int32_t pageCount) {
  // Cutting more pages than the file has does nothing.
  if (FDBHeader.TotalPageCount < pageCount) return;
  // The header first: a file longer than its header says is harmless, a header naming
  // pages the file no longer has is not.
  const int32_t oldCount = FDBHeader.TotalPageCount;
  FDBHeader.TotalPageCount -= pageCount;
  try {
    WriteDBHeader();
  } catch (...) {
    FDBHeader.TotalPageCount = oldCount;
    throw;
  }
  FDatabaseFile.SetSize(FOffsetToFirstPage + int64_t{FDBHeader.TotalPageCount} * FPageSize);
}

// Cuts every page after LastUsedPageNo: with TotalPageCount 10 and LastUsedPageNo 6, the 3 pages
// 7..9 go and 7 remain.
void TVZDiskPageManager::TruncateDatabase() {
  TPageLockGuard guard(PageLock());
  THeaderLock lock(*this, 20236);
  ReadDBHeader();
  const int32_t unused = FDBHeader.TotalPageCount - 1 - FDBHeader.LastUsedPageNo;
  if (unused > 0) TruncateFile(unused);
}

// ---- Commit ----

void TVZDiskPageManager::CommitStep(TVZCommitStep step) {
  if (FCommitHook) FCommitHook(step);
}

// Rereads the header before advancing State. The commit mark stays set while any session remains
// interrupted or a repair is pending, so the next open reports that repair is needed.
void TVZDiskPageManager::FinishCommitHeader() {
  ReadDBHeader();
  FDBHeader.State = NextHeaderState(FDBHeader.State);
  const bool interrupted = FRepairNeeded || !FInterruptedSessions.empty();
  FDBHeader.WriteChangesState = interrupted ? kWriteChangesInProgress : kWriteChangesDone;
  WriteDBHeader();
}

// Clears the mark a failed commit had set before any page was written.
void TVZDiskPageManager::WithdrawCommitMark() noexcept {
  try {
    ReadDBHeader();
    FDBHeader.WriteChangesState = kWriteChangesDone;
    WriteDBHeader();
  } catch (const EVZException&) {
    // The mark stays: the file then opens as needing repair, which is still true to it.
  }
}

// A session whose earlier commit failed after writing pages is committed again even with no
// changes left, so the rest of its pages get written.
void TVZDiskPageManager::ApplyChanges(int32_t sessionID) {
  TPageLockGuard guard(PageLock());
  RaiseDeferredError();
  const bool finishing = FInterruptedSessions.count(sessionID) > 0;
  if (!HasChanges(sessionID) && !finishing) return;
  // A refused commit must not leave the header marked as interrupted.
  CheckChangesCanBeApplied(sessionID);
  THeaderLock lock(*this, 20213);
  CommitStep(TVZCommitStep::csBeforeMark);
  FCommitting = true;
  // Clears FCommitting on every way out, including exceptions.
  struct TCommitting {
    bool& LFlag;
    ~TCommitting() { LFlag = false; }
  } committing{FCommitting};
  FCommitPageWrites = 0;
  try {
    ReadDBHeader();
    FDBHeader.WriteChangesState = kWriteChangesInProgress;
    WriteDBHeader();
    // Flushing here puts the mark on disk before any page write.
    if (FFlushOnCommit) FDatabaseFile.FlushFileBuffers();
    CommitStep(TVZCommitStep::csMarkWritten);
    WriteChanges(sessionID);
    if (FFlushOnCommit) FDatabaseFile.FlushFileBuffers();
    CommitStep(TVZCommitStep::csPagesWritten);
    FInterruptedSessions.erase(sessionID);
    FinishCommitHeader();
  } catch (...) {
    // Pages already on disk, or a retried session, keep the session interrupted and the mark set.
    // Otherwise the mark is withdrawn, but only when no other session is interrupted and no repair
    // is pending.
    if (FCommitPageWrites > 0 || finishing) {
      FInterruptedSessions.insert(sessionID);
    } else if (FInterruptedSessions.empty() && !FRepairNeeded) {
      WithdrawCommitMark();
    }
    throw;
  }
  CommitStep(TVZCommitStep::csMarkCleared);
}

// Drops the session's uncommitted changes; a session whose commit was interrupted leaves the
// database needing repair.
void TVZDiskPageManager::CancelChanges(int32_t sessionID) {
  TPageLockGuard guard(PageLock());
  // The table states the session saw in what it drops come back as other processes commit:
  // a page found valid under one of them must be checked again.
  if (FMultiUser)
    FSharedPages.ForEach([sessionID](TVZPage& page) { page.ForgetTableState(sessionID); });
  TVZPageManager::CancelChanges(sessionID);
  if (FInterruptedSessions.erase(sessionID) > 0) {
    // Part of its pages are on disk and cannot be taken back.
    FRepairNeeded = true;
  }
}

}  // namespace vz
