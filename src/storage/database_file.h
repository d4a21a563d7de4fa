// The database file: one operating-system file opened with an access and a share mode,
// positioned 64-bit reads and writes, and the byte-range locks that processes sharing the
// file use as their protocol. Every operation that fails on a handle that no longer
// answers (a dropped network share, a closed descriptor) first re-opens the file by name
// and tries once more; only then is the failure raised. The byte-range locks died with the
// old handle: the re-opened one takes them all again. When one of them cannot be had (or
// the file cannot be re-opened), the process no longer holds what its callers count as
// held, so every operation but unlocking and closing raises 30470 until the file is closed.
//
// Lifecycle: closed -> open (CreateAndOpenFile, OpenFile) -> closed (CloseFile, destruction).
// Every operation runs under FLock (recursive), the innermost lock of the storage: the page
// manager's lock may be held when it is taken, never the other way round. It guards the
// handle, the held ranges, the position and the flags, since the internal files lock
// ranges through this object directly while other threads read pages.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/os_file.h"
#include "platform/recursive_lock.h"
#include "storage/held_byte_ranges.h"

namespace vz {

enum class TVZAccessMode : uint8_t { amReadOnly, amReadWrite };
enum class TVZShareMode : uint8_t { smExclusive, smShareDenyNone, smShareDenyWrite };

// Reads an opened file makes before it is read through a memory view, unless changed.
inline constexpr int32_t kDefaultReadsBeforeView = 8192;

class TVZDatabaseFile {
 public:
  explicit TVZDatabaseFile(TOSFileOpener& opener = DefaultFileOpener());
  ~TVZDatabaseFile();
  TVZDatabaseFile(const TVZDatabaseFile&) = delete;
  TVZDatabaseFile& operator=(const TVZDatabaseFile&) = delete;

  // Replaces any file of that name (clearing its read-only attribute first).
  void CreateAndOpenFile(const std::string& fileName);
  void OpenFile(const std::string& fileName, TVZAccessMode accessMode, TVZShareMode shareMode);
  void CloseFile();
  void DeleteFile(const std::string& fileName);
  void RenameFile(const std::string& oldFileName, const std::string& newFileName);

  // Reads `count` bytes at `position`; past the end of the file the rest of the buffer
  // is left as it was. A failed read is tried once more. Raises `errorCode` on failure.
  void ReadBuffer(void* buffer, int64_t count, int64_t position, int32_t errorCode);
  bool ReadBuffer(void* buffer, int64_t count, int64_t position);
  // As above, telling how many bytes the file delivered.
  bool ReadBuffer(void* buffer, int64_t count, int64_t position, int64_t& delivered);
  // The bytes from the file's memory view, if it has one that holds them all; never a
  // system call. Reads of a few bytes here and there are cheap only that way.
  bool ReadFromView(void* buffer, int64_t count, int64_t position);
  // The number of reads after which a file opened from now on is read through a memory
  // view; 0: never. The pages of a view count as the process's memory once read.
  static void SetReadsBeforeView(int32_t reads);
  void WriteBuffer(const void* buffer, int64_t count, int64_t position, int32_t errorCode);

  void SetPosition(int64_t position);
  int64_t GetPosition();
  void SetSize(int64_t size);
  int64_t GetSize();
  void FlushFileBuffers();

  // A range that overlaps one this handle already holds is refused, as another handle's
  // lock would be (see THeldByteRanges).
  bool LockByte(int64_t offset, int64_t count);
  bool UnlockByte(int64_t offset, int64_t count);
  bool IsByteLocked(int64_t offset) { return IsRegionLocked(offset, 1); }
  bool IsRegionLocked(int64_t offset, int64_t count);

  // Finds the database header: at 0, else the first position holding the signature with
  // the header size 76 right behind it.
  bool FindSignature(int64_t& offset);
  // Re-opens a handle that stopped answering and takes its byte-range locks again; true
  // when the file is open, answering and holds them.
  bool ReopenDatabaseFile();
  bool LocksLost() const { return FLocksLost; }

  const std::string& GetFileName() const { return FFileName; }
  TVZAccessMode GetAccessMode() const { return FAccessMode; }
  TVZShareMode GetShareMode() const { return FShareMode; }
  uint32_t GetAttrFlags() const { return FAttrFlags; }
  bool IsOpened() const { return FIsOpened; }
  bool WasCriticalError() const { return FWasCriticalError; }
  void SetReopenDelayMS(int delayMS) { FReopenDelayMS = delayMS; }

 private:
  void RequireOpened(const char* operation) const;
  void RequireClosed(const char* operation) const;
  bool HandleAnswers();
  bool RelockHeldRanges();
  void RequireLocksKept() const;
  // The read behind every ReadBuffer form: 0 or the errno of the failure.
  int ReadAt(void* buffer, int64_t count, int64_t position, int64_t& delivered);
  // Runs `operation` (returning an errno); when it fails on a handle that stopped
  // answering, re-opens the file and runs it once more. Reads are repeated once on a live
  // handle too, since a transient read failure may pass.
  template <typename TOperation>
  int Recovering(TOperation operation, bool retryOnLiveHandle = false);
  bool ByteLockCall(bool lock, int64_t offset, int64_t count);
  [[noreturn]] void RaiseIOError(int32_t errorCode, const char* what, int64_t position,
                                 int64_t count, int error);

  using TFileGuard = std::lock_guard<TRecursiveLock>;

  TOSFileOpener& LOpener;
  mutable TRecursiveLock FLock;
  std::string FFileName;
  TVZAccessMode FAccessMode = TVZAccessMode::amReadWrite;
  TVZShareMode FShareMode = TVZShareMode::smExclusive;
  uint32_t FAttrFlags = 0x08000080;
  std::unique_ptr<TOSFile> FHandle;
  THeldByteRanges FHeldLocks;
  bool FIsOpened = false;
  bool FWasCriticalError = false;
  bool FLocksLost = false;
  int64_t FPosition = 0;
  int FReopenDelayMS = 1000;
};

}  // namespace vz
