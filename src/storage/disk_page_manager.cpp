#include "storage/disk_page_manager.h"

#include <cerrno>
#include <cstring>

#include "platform/random_source.h"
#include "platform/scope_guard.h"
#include "storage/checksum.h"
#include "storage/coding.h"
#include "storage/exception.h"
#include "storage/retry_lock.h"

namespace vz {

TVZDiskPageManager::THeaderLock::THeaderLock(TVZDiskPageManager& pageManager, int32_t errorCode)
    : LPageManager(pageManager) {
  if (!LPageManager.RetryFileLock([this] { return LPageManager.LockDBHeader(); })) {
    throw EVZException(errorCode, "Database is locked");
  }
}

TVZDiskPageManager::THeaderLock::~THeaderLock() { LPageManager.UnlockDBHeader(); }

TVZDiskPageManager::TVZDiskPageManager(TOSFileOpener& opener)
    : LOpener(opener),
      FDatabaseFile(opener),
      FLockTryCount(kLockTryCount),
      FLockDelayMS(kLockDelayMS) {
  ResetOffsets();
}

TVZDiskPageManager::~TVZDiskPageManager() {
  if (FDatabaseFile.IsOpened()) CloseDatabase();
}

void TVZDiskPageManager::ResetOffsets() {
  FOffsetToDBHeader = 0;
  FOffsetToCryptoHeader = kDBHeaderSize;
  FOffsetToLockedBytes = kDBHeaderSize + kCryptoHeaderSize;
  FOffsetToLastObjectID = FOffsetToLockedBytes + kLockedBytesSize;
  FOffsetToFirstPage = FOffsetToLastObjectID + 4;
}

bool TVZDiskPageManager::RetryFileLock(const std::function<bool()>& lockFunction) {
  return RetryLock(FLockTryCount, FLockDelayMS, lockFunction,
                   [this] { return FDatabaseFile.WasCriticalError(); });
}

// ---- Opening, creating, closing ----

void TVZDiskPageManager::ProbeReadOnly(const std::string& fileName, bool& readOnly,
                                       bool& multiUser) {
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
  ResetOffsets();
  FDatabaseFile.OpenFile(databaseFileName, accessMode, shareMode);
  try {
    {
      THeaderLock lock(*this, 20230);
      int64_t headerOffset = 0;
      if (!FDatabaseFile.FindSignature(headerOffset)) headerOffset = 0;
      FOffsetToDBHeader = headerOffset;
      ReadDBHeader();
      repairNeeded = FDBHeader.WriteChangesState != kWriteChangesDone || FDBHeader.Version < 2.99;
    }
    if (!FDBHeader.HasSignature()) {
      const std::string found(reinterpret_cast<const char*>(FDBHeader.Signature.data()), 16);
      throw EVZException(10470, "Invalid file format. Found signature: '%s', expected: '%s'",
                         {found.c_str(), kDBSignature});
    }
    ValidateOpenedHeader();
    SetPageSize(FDBHeader.PageSize);
    FOffsetToCryptoHeader = FOffsetToDBHeader + FDBHeader.HeaderSize;
    FOffsetToLockedBytes = FOffsetToCryptoHeader + kCryptoHeaderSize;
    ReadCryptoHeader();
    if (FDBHeader.Encrypted) CheckPassword();
    if (FOffsetToCryptoHeader + FCryptoHeader.CryptoHeaderSize != FOffsetToLockedBytes) {
      throw EVZException(20237, "Invalid database format");
    }
    ReadLockedBytes();
    // The lock bytes 2..4 must lie inside the record, before LastObjectID.
    if (FLockedBytes.LockedByteSize <= TVZLockedBytes::kDBHeaderByte) {
      throw EVZException(20237, "Invalid database format");
    }
    FOffsetToLastObjectID = FOffsetToLockedBytes + FLockedBytes.LockedByteSize;
    FOffsetToFirstPage = FOffsetToLastObjectID + 4;
    FDatabaseFreeSpaceManager = std::make_unique<TVZDatabaseFreeSpaceManager>(*this);
  } catch (...) {
    CloseDatabase();
    throw;
  }
}

// Sizes and counts that no valid file can hold; they would otherwise divide by zero or
// address pages outside the file.
void TVZDiskPageManager::ValidateOpenedHeader() {
  const TVZDBHeader& h = FDBHeader;
  const bool countsValid =
      h.TotalPageCount >= 0 && h.LastUsedPageNo >= -1 && h.LastUsedPageNo < h.TotalPageCount;
  if (h.HeaderSize < kDBHeaderSize || h.PageSize <= kPageHeaderSize || h.PageCountInExtent == 0 ||
      !countsValid) {
    throw EVZException(20237, "Invalid database format");
  }
}

void TVZDiskPageManager::CheckPassword() {
  FPassword.CryptoAlgorithm = static_cast<TVZCryptoAlgorithm>(FCryptoHeader.CryptoAlgorithm);
  std::array<uint8_t, 256> controlBlock = FCryptoHeader.ControlBlock;
  DecryptBuffer(FCryptoHeader.CryptoAlgorithm, controlBlock.data(), controlBlock.size(),
                FPassword.Password);
  if (PageChecksum(controlBlock) != FCryptoHeader.ControlBlockCRC) {
    throw EVZException(30445, "Cannot open database - incorrect password");
  }
}

void TVZDiskPageManager::CreateAndOpenDatabase(const std::string& databaseFileName,
                                               const TVZPassword& password, uint16_t pageSize,
                                               uint16_t extentPageCount) {
  if (FDatabaseFile.IsOpened()) {
    throw EVZException(10461, "Error - database file %s is in use.", {FDatabaseFile.GetFileName()});
  }
  if (pageSize <= kPageHeaderSize || extentPageCount == 0)
    throw EVZException(20237, "Invalid database format");
  ResetOffsets();
  SetPageSize(pageSize);
  FPassword = password;
  FDatabaseFile.CreateAndOpenFile(databaseFileName);
  try {
    InitDBHeader();
    FDBHeader.Encrypted = !password.Password.empty();
    FDBHeader.PageSize = pageSize;
    FDBHeader.PageCountInExtent = extentPageCount;
    if (FDBHeader.Encrypted) {
      FCryptoHeader.CryptoAlgorithm = static_cast<uint8_t>(password.CryptoAlgorithm);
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

void TVZDiskPageManager::CloseDatabase() {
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
  for (auto& cipher : FCiphers) cipher.reset();
}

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
  if (lock) {
    if (FLockDBHeaderCount > 0) {
      FLockDBHeaderCount++;
      return true;
    }
    const int64_t offset = FOffsetToLockedBytes + TVZLockedBytes::kDBHeaderByte;
    if (!FDatabaseFile.LockByte(offset, 1)) return false;
    FLockedHeaderOffset = offset;
    FLockDBHeaderCount = 1;
    return true;
  }
  if (FLockDBHeaderCount == 0) return false;
  if (--FLockDBHeaderCount > 0) return true;
  return FDatabaseFile.UnlockByte(FLockedHeaderOffset, 1);
}

bool TVZDiskPageManager::LockDBHeader() { return LockHeaderByte(true); }
bool TVZDiskPageManager::UnlockDBHeader() { return LockHeaderByte(false); }
bool TVZDiskPageManager::LockFreeSpaceManager() {
  return FDatabaseFile.LockByte(FOffsetToLockedBytes + TVZLockedBytes::kFSMByte, 1);
}
bool TVZDiskPageManager::UnlockFreeSpaceManager() {
  return FDatabaseFile.UnlockByte(FOffsetToLockedBytes + TVZLockedBytes::kFSMByte, 1);
}
bool TVZDiskPageManager::LockTables() {
  return FDatabaseFile.LockByte(FOffsetToLockedBytes + TVZLockedBytes::kTablesByte, 1);
}
bool TVZDiskPageManager::UnlockTables() {
  return FDatabaseFile.UnlockByte(FOffsetToLockedBytes + TVZLockedBytes::kTablesByte, 1);
}
bool TVZDiskPageManager::LockLastObjectID() {
  return FDatabaseFile.LockByte(FOffsetToLastObjectID, 1);
}
bool TVZDiskPageManager::UnlockLastObjectID() {
  return FDatabaseFile.UnlockByte(FOffsetToLastObjectID, 1);
}

int32_t TVZDiskPageManager::GetPageCount() {
  THeaderLock lock(*this, 20236);
  ReadDBHeader();
  return FDBHeader.TotalPageCount;
}

int32_t TVZDiskPageManager::GetNextObjectID(int, int) {
  if (!FDatabaseFile.IsOpened()) throw EVZException(30399, "Error - database file is not opened.");
  if (!RetryFileLock([this] { return LockLastObjectID(); })) {
    throw EVZException(30401, "Cannot get NextObjectID. File area is Locked.");
  }
  TScopeGuard unlock([this] { UnlockLastObjectID(); });
  uint8_t bytes[4] = {0, 0, 0, 0};
  FDatabaseFile.ReadBuffer(bytes, 4, FOffsetToLastObjectID, 30400);
  const int32_t objectID = static_cast<int32_t>(DecodeFixed32(bytes) + 1u);
  if (FDatabaseFile.GetAccessMode() != TVZAccessMode::amReadWrite) {
    // Nothing may be written: ids of a read-only session only have to differ from each other.
    return objectID + RandomInRange(0, 9999);
  }
  EncodeFixed32(bytes, static_cast<uint32_t>(objectID));
  FDatabaseFile.WriteBuffer(bytes, 4, FOffsetToLastObjectID, 30402);
  return objectID;
}

void TVZDiskPageManager::InitObjectID(int, int) {
  if (!FDatabaseFile.IsOpened() || FDatabaseFile.GetAccessMode() != TVZAccessMode::amReadWrite)
    return;
  if (!RetryFileLock([this] { return LockLastObjectID(); })) {
    throw EVZException(30401, "Cannot get NextObjectID. File area is Locked.");
  }
  TScopeGuard unlock([this] { UnlockLastObjectID(); });
  uint8_t zero[4] = {0, 0, 0, 0};
  FDatabaseFile.WriteBuffer(zero, 4, FOffsetToLastObjectID, 30402);
}

// ---- File size ----

void TVZDiskPageManager::ExtendFile(int32_t pageCount) {
  const int64_t newCount = int64_t{FDBHeader.TotalPageCount} + pageCount;
  FDatabaseFile.SetSize(FOffsetToFirstPage + newCount * FPageSize);
  FDBHeader.TotalPageCount = static_cast<int32_t>(newCount);
}

void TVZDiskPageManager::TruncateFile(int32_t pageCount) {
  if (FDBHeader.TotalPageCount < pageCount) return;
  FDBHeader.TotalPageCount -= pageCount;
  FDatabaseFile.SetSize(FOffsetToFirstPage + int64_t{FDBHeader.TotalPageCount} * FPageSize);
  WriteDBHeader();
}

void TVZDiskPageManager::TruncateDatabase() {
  THeaderLock lock(*this, 20236);
  ReadDBHeader();
  const int32_t unused = FDBHeader.TotalPageCount - 1 - FDBHeader.LastUsedPageNo;
  if (unused > 0) TruncateFile(unused);
}

// ---- Commit ----

void TVZDiskPageManager::ApplyChanges(int32_t sessionID) {
  if (!HasChanges(sessionID)) return;
  // A refused commit must not leave the header marked as interrupted.
  CheckChangesCanBeApplied(sessionID);
  THeaderLock lock(*this, 20213);
  ReadDBHeader();
  FDBHeader.WriteChangesState = kWriteChangesInProgress;
  WriteDBHeader();
  TVZPageManager::ApplyChanges(sessionID);
  ReadDBHeader();
  FDBHeader.State++;
  FDBHeader.WriteChangesState = kWriteChangesDone;
  WriteDBHeader();
}

}  // namespace vz
