/*
 * Wraps one operating-system file handle for the database. The calls that touch the handle hold
 * FLock, reads and writes name their position explicitly, and FPosition only records where the
 * last one ended. Every granted byte-range lock is recorded in FHeldLocks. When a call fails and
 * the handle no longer answers a size query, the file is reopened under the same name with the
 * saved modes, up to three times, the recorded locks are taken again and the call is repeated
 * once. Locks that cannot be retaken set FLocksLost, and operations then throw until the locks are
 * retaken or the file is closed. FindSignature scans the file for the database header.
 */
#include "storage/database_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "storage/database_header.h"
#include "storage/exception.h"

namespace vz {
namespace {

// Pages are read far more often than written, and a file read often enough is cheaper to
// read from a memory view than by a system call per page; making the view and dropping it
// again costs more than a short run of reads saves.
std::atomic<int32_t> gReadsBeforeView{kDefaultReadsBeforeView};

// Errors after which the handle itself is suspect: the Linux counterparts of access denied,
// invalid handle, device read/write faults and network failures.
bool IsCriticalError(int error) {
  switch (error) {
    case EBADF:
    case EIO:
    case ESTALE:
    case ENOLINK:
    case ENXIO:
    case ENODEV:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case EHOSTDOWN:
    case EHOSTUNREACH:
      return true;
    default:
      return false;
  }
}

// Any value outside the two enumerators, for example a cast integer, raises 30366 instead of
// opening the file.
TOSAccess ToOSAccess(TVZAccessMode mode) {
  switch (mode) {
    case TVZAccessMode::amReadOnly:
      return TOSAccess::oaRead;
    case TVZAccessMode::amReadWrite:
      return TOSAccess::oaReadWrite;
  }
  throw EVZException(30366, "Unknown Access mode: '%d'", {static_cast<int>(mode)});
}

TOSShare ToOSShare(TVZShareMode mode) {
  switch (mode) {
    case TVZShareMode::smExclusive:
      return TOSShare::osExclusive;
    case TVZShareMode::smShareDenyNone:
      return TOSShare::osDenyNone;
    case TVZShareMode::smShareDenyWrite:
      return TOSShare::osDenyWrite;
  }
  throw EVZException(30367, "Unknown Share mode: '%d'", {static_cast<int>(mode)});
}

constexpr int64_t kScanWindow = 10000;

}  // namespace

TVZDatabaseFile::TVZDatabaseFile(TOSFileOpener& opener) : LOpener(opener) {}

TVZDatabaseFile::~TVZDatabaseFile() = default;

void TVZDatabaseFile::RequireOpened(const char* operation) const {
  if (!FIsOpened)
    throw EVZException(30376, "Cannot perform this operation (%s) on a closed file", {operation});
}

void TVZDatabaseFile::RequireLocksKept() const {
  if (FLocksLost) {
    throw EVZException(30470, "The locks on file '%s' were lost when its handle was re-opened",
                       {FFileName});
  }
}

void TVZDatabaseFile::RequireClosed(const char* operation) const {
  if (FIsOpened)
    throw EVZException(30377, "Cannot perform this operation (%s) on a opened file", {operation});
}

void TVZDatabaseFile::CreateAndOpenFile(const std::string& fileName) {
  TFileGuard guard(FLock);
  RequireClosed("CreateAndOpenFile");
  if (fileName.empty()) throw EVZException(30374, "Cannot create file with blank FileName");
  bool ignored = false;
  // A zero return from the attribute query sends the name through clearing of the read-only
  // attribute and deletion, so the file is created anew.
  if (IsReadOnlyAttribute(fileName, ignored) == 0) {
    ClearReadOnlyAttribute(fileName);
    DeleteOSFile(fileName);
  }
  if (const int error = LOpener.Create(fileName, FHandle); error != 0) {
    throw EVZException(30361, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s",
                       {fileName, error, OSErrorText(error)});
  }
  // A new file is read as often as an opened one once it is filled.
  FHandle->MapForReading(gReadsBeforeView);
  // The state is set only after the handle exists, so a failed create leaves the object closed and
  // usable again.
  FFileName = fileName;
  FAccessMode = TVZAccessMode::amReadWrite;
  FShareMode = TVZShareMode::smExclusive;
  FIsOpened = true;
  FWasCriticalError = false;
  FLocksLost = false;
  FPosition = 0;
}

void TVZDatabaseFile::OpenFile(const std::string& fileName, TVZAccessMode accessMode,
                               TVZShareMode shareMode) {
  TFileGuard guard(FLock);
  RequireClosed("OpenFile");
  const TOSAccess access = ToOSAccess(accessMode);
  const TOSShare share = ToOSShare(shareMode);
  if (const int error = LOpener.Open(fileName, access, share, FHandle); error != 0) {
    throw EVZException(30364, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s",
                       {fileName, error, OSErrorText(error)});
  }
  FHandle->MapForReading(gReadsBeforeView);
  FFileName = fileName;
  FAccessMode = accessMode;
  FShareMode = shareMode;
  FIsOpened = true;
  FWasCriticalError = false;
  FLocksLost = false;
  FPosition = 0;
}

void TVZDatabaseFile::CloseFile() {
  TFileGuard guard(FLock);
  RequireOpened("CloseFile");
  // The object is marked closed, and the handle and the recorded locks are dropped, before the
  // close error is checked. A failing close therefore still leaves a closed object that can be
  // opened again.
  FIsOpened = false;
  const int error = FHandle->Close();
  FHandle.reset();
  FHeldLocks.Clear();
  FLocksLost = false;
  if (error != 0) {
    throw EVZException(30365, "Cannot close file:'%s' Error code: %d. ErrorMessage: %s",
                       {FFileName, error, OSErrorText(error)});
  }
}

void TVZDatabaseFile::DeleteFile(const std::string& fileName) {
  RequireClosed("DeleteFile");
  if (const int error = DeleteOSFile(fileName); error != 0) {
    throw EVZException(30362, "Cannot delete file: '%s' Error code: %d. ErrorMessage: %s",
                       {fileName, error, OSErrorText(error)});
  }
}

void TVZDatabaseFile::RenameFile(const std::string& oldFileName, const std::string& newFileName) {
  TFileGuard guard(FLock);
  RequireOpened("RenameFile");
  if (const int error = RenameOSFile(oldFileName, newFileName); error != 0) {
    throw EVZException(30378, "Cannot rename file '%s' to '%s' ErrorCode:%d. ErrorMessage: %s",
                       {oldFileName, newFileName, error, OSErrorText(error)});
  }
  // Names are compared as strings, so the recorded name only follows a rename given in the same
  // spelling.
  if (oldFileName == FFileName) FFileName = newFileName;
}

bool TVZDatabaseFile::HandleAnswers() {
  int64_t size = 0;
  // A size query serves as the liveness probe; no handle at all counts as dead.
  return FHandle != nullptr && FHandle->GetSize(size) == 0;
}

bool TVZDatabaseFile::ReopenDatabaseFile() {
  TFileGuard guard(FLock);
  // A live handle is not reopened; the result then only says whether the recorded locks are still
  // held.
  if (HandleAnswers()) return !FLocksLost;
  if (FHandle != nullptr) FHandle->Close();
  FHandle.reset();
  // The operating system dropped the locks with the handle; until they are taken again
  // another process may hold them.
  if (!FHeldLocks.Empty()) FLocksLost = true;
  // Three open attempts, with the delay only between them.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) SleepMilliseconds(FReopenDelayMS);
    if (LOpener.Open(FFileName, ToOSAccess(FAccessMode), ToOSShare(FShareMode), FHandle) == 0) {
      FHandle->MapForReading(gReadsBeforeView);
      return RelockHeldRanges();
    }
  }
  return false;
}

bool TVZDatabaseFile::RelockHeldRanges() {
  bool relocked = true;
  FHeldLocks.ForEach([&](int64_t offset, int64_t count) {
    // After one range fails, no further ranges are tried; success on all of them clears
    // FLocksLost.
    if (relocked && FHandle->Lock(offset, count) != 0) relocked = false;
  });
  FLocksLost = !relocked;
  return relocked;
}

template <typename TOperation>
int TVZDatabaseFile::Recovering(TOperation operation, bool retryOnLiveHandle) {
  // Throws before touching the file when locks were lost, so no operation runs without them.
  RequireLocksKept();
  int error = FHandle != nullptr ? operation() : EBADF;
  if (error == 0) return 0;
  // A live handle means the failure came from the operation itself. Callers passing true get one
  // more try; otherwise the error is returned as it is.
  if (HandleAnswers()) return retryOnLiveHandle ? operation() : error;
  const bool reopened = ReopenDatabaseFile();
  // Checked again because the reopen may have failed to retake the locks.
  RequireLocksKept();
  return reopened ? operation() : error;
}

void TVZDatabaseFile::RaiseIOError(int32_t errorCode, const char* what, int64_t position,
                                   int64_t count, int error) {
  // Reported as -1 when there is no handle to ask.
  int64_t size = -1;
  if (FHandle != nullptr) FHandle->GetSize(size);
  throw EVZException(
      errorCode,
      std::string("Cannot ") + what +
          " file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, ErrorCode:%d. "
          "ErrorMessage: %s",
      {FFileName, position, count, FPosition, size, error, OSErrorText(error)});
}

int TVZDatabaseFile::ReadAt(void* buffer, int64_t count, int64_t position, int64_t& delivered) {
  RequireOpened("ReadBuffer");
  delivered = 0;
  // The caller holds FLock. delivered can be smaller than count, as at the end of the file, and
  // that still counts as success when the handle reports no error.
  if (count < 0 || position < 0) return EINVAL;
  size_t got = 0;
  const int error = Recovering(
      [&] { return FHandle->Read(buffer, static_cast<size_t>(count), position, got); }, true);
  if (error != 0) return error;
  delivered = static_cast<int64_t>(got);
  // FPosition moves only by what was delivered.
  FPosition = position + delivered;
  return 0;
}

bool TVZDatabaseFile::ReadFromView(void* buffer, int64_t count, int64_t position) {
  TFileGuard guard(FLock);
  // Never throws: a closed file or a negative count gives false.
  return FIsOpened && count >= 0 &&
         FHandle->ReadFromView(buffer, static_cast<size_t>(count), position);
}

// The value is read at each open or reopen, so a new value affects only handles made after this
// call.
void TVZDatabaseFile::SetReadsBeforeView(int32_t reads) { gReadsBeforeView = reads; }

bool TVZDatabaseFile::ReadBuffer(void* buffer, int64_t count, int64_t position) {
  TFileGuard guard(FLock);
  int64_t delivered = 0;
  // The bool overloads turn I/O errors into false, but they still throw for a closed file or for
  // lost locks.
  return ReadAt(buffer, count, position, delivered) == 0;
}

bool TVZDatabaseFile::ReadBuffer(void* buffer, int64_t count, int64_t position,
                                 int64_t& delivered) {
  TFileGuard guard(FLock);
  return ReadAt(buffer, count, position, delivered) == 0;
}

void TVZDatabaseFile::ReadBuffer(void* buffer, int64_t count, int64_t position, int32_t errorCode) {
  TFileGuard guard(FLock);
  int64_t delivered = 0;
  if (const int error = ReadAt(buffer, count, position, delivered); error != 0) {
    RaiseIOError(errorCode, "Read from", position, count, error);
  }
}

void TVZDatabaseFile::WriteBuffer(const void* buffer, int64_t count, int64_t position,
                                  int32_t errorCode) {
  TFileGuard guard(FLock);
  RequireOpened("WriteBuffer");
  // Negative arguments are reported through the caller's error code like any other I/O failure.
  const int error = count < 0 || position < 0 ? EINVAL : Recovering([&] {
    return FHandle->Write(buffer, static_cast<size_t>(count), position);
  });
  if (error != 0) RaiseIOError(errorCode, "Write to", position, count, error);
  // A write either succeeds in full or throws, so FPosition advances by the whole count.
  FPosition = position + count;
}

void TVZDatabaseFile::SetPosition(int64_t position) {
  TFileGuard guard(FLock);
  RequireOpened("SetPosition");
  int64_t size = -1;
  // Only the sign and a readable size are checked, and a position past the end is accepted. With a
  // 4096-byte file, SetPosition(10000) succeeds and nothing is done to the handle.
  if (position < 0 || Recovering([&] { return FHandle->GetSize(size); }) != 0) {
    throw EVZException(
        30372, "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d",
        {position, FFileName, FPosition, size});
  }
  FPosition = position;
}

int64_t TVZDatabaseFile::GetPosition() {
  TFileGuard guard(FLock);
  RequireOpened("GetPosition");
  return FPosition;
}

void TVZDatabaseFile::SetSize(int64_t size) {
  TFileGuard guard(FLock);
  RequireOpened("SetSize");
  const int error = size < 0 ? EINVAL : Recovering([&] { return FHandle->SetSize(size); });
  if (error != 0) {
    throw EVZException(30370,
                       "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s",
                       {FFileName, size, error, OSErrorText(error)});
  }
  // After a resize, the recorded position is the new end of the file.
  FPosition = size;
}

int64_t TVZDatabaseFile::GetSize() {
  TFileGuard guard(FLock);
  RequireOpened("GetSize");
  int64_t size = 0;
  if (const int error = Recovering([&] { return FHandle->GetSize(size); }); error != 0) {
    throw EVZException(30371, "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                       {FFileName, error, OSErrorText(error)});
  }
  return size;
}

void TVZDatabaseFile::FlushFileBuffers() {
  TFileGuard guard(FLock);
  RequireOpened("FlushFileBuffers");
  if (const int error = Recovering([&] { return FHandle->Flush(); }); error != 0) {
    throw EVZException(30379,
                       "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                       {FFileName, error, OSErrorText(error)});
  }
}

// A lock call that fails with a critical error marks the file; when the handle answers
// again (or was re-opened) the mark is cleared and the call made once more. A lock that
// cannot be taken on a dead handle is reported as failed, never as taken: callers that
// retry see WasCriticalError() and give up early.
bool TVZDatabaseFile::ByteLockCall(bool lock, int64_t offset, int64_t count) {
  RequireOpened(lock ? "LockByte" : "UnlockByte");
  auto call = [&] {
    if (FHandle == nullptr) return EBADF;
    return lock ? FHandle->Lock(offset, count) : FHandle->Unlock(offset, count);
  };
  // Unlocking skips this check, so ranges can still be released after the locks were lost.
  if (lock) RequireLocksKept();
  int error = call();
  if (error == 0) return true;
  if (IsCriticalError(error)) FWasCriticalError = true;
  // For a live handle whose locks are kept, ReopenDatabaseFile returns true at once. An ordinary
  // conflict, such as a range another process holds, then fails the second call too and yields
  // false.
  if (!ReopenDatabaseFile()) {
    if (lock) RequireLocksKept();
    return false;
  }
  FWasCriticalError = false;
  error = call();
  if (IsCriticalError(error)) FWasCriticalError = true;
  return error == 0;
}

bool TVZDatabaseFile::LockByte(int64_t offset, int64_t count) {
  TFileGuard guard(FLock);
  RequireOpened("LockByte");
  // A range overlapping one this object already holds is refused before any OS call; a range is
  // recorded only after the OS has granted it.
  if (FHeldLocks.Overlaps(offset, count)) return false;
  if (!ByteLockCall(true, offset, count)) return false;
  FHeldLocks.Add(offset, count);
  return true;
}

bool TVZDatabaseFile::UnlockByte(int64_t offset, int64_t count) {
  TFileGuard guard(FLock);
  // Forgotten before the OS call, so the record drops the range even if unlocking fails.
  FHeldLocks.Remove(offset, count);
  return ByteLockCall(false, offset, count);
}

bool TVZDatabaseFile::IsRegionLocked(int64_t offset, int64_t count) {
  TFileGuard guard(FLock);
  // Probes by taking and releasing the lock. It returns true whenever the lock cannot be taken,
  // which includes this object holding an overlapping range or the call failing for another
  // reason.
  if (!LockByte(offset, count)) return true;
  UnlockByte(offset, count);
  return false;
}

bool TVZDatabaseFile::FindSignature(int64_t& offset) {
  TFileGuard guard(FLock);
  RequireOpened("FindSignature");
  const int64_t savedPosition = FPosition;
  const std::string_view signature = kDBSignature;
  auto sizeFieldAt = [&](int64_t position) {
    uint8_t field[2] = {0, 0};
    // The two bytes 16 past the start of the signature must be kDBHeaderSize followed by 0.
    return ReadBuffer(field, 2, position + 16) && field[0] == kDBHeaderSize && field[1] == 0;
  };
  bool found = false;
  std::vector<uint8_t> window(kScanWindow);
  const int64_t fileSize = GetSize();
  // Windows advance by 9984 bytes, so consecutive windows overlap by 16 and a signature crossing a
  // window's end is found in the next window. The first match from the start of the file wins.
  // With a 25000-byte file, the windows start at 0, 9984 and 19968, and the last is 5032 bytes
  // long.
  for (int64_t start = 0; start < fileSize && !found; start += kScanWindow - 16) {
    const int64_t length = std::min(kScanWindow, fileSize - start);
    // An unreadable window ends the search with false.
    if (!ReadBuffer(window.data(), length, start)) break;
    for (int64_t i = 0; i + 16 <= length; ++i) {
      if (std::memcmp(&window[i], signature.data(), 16) == 0 && sizeFieldAt(start + i)) {
        offset = start + i;
        found = true;
        break;
      }
    }
    if (start + length >= fileSize) break;
  }
  // The reads moved FPosition, so the caller's value is put back.
  FPosition = savedPosition;
  return found;
}

}  // namespace vz
