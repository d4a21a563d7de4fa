/*
 * Claims and frees session slots by locking bytes of the active-sessions file, with each connect
 * and each single-user change wrapped in the file's short-term lock. MultiUserConnect scans the
 * slots from 0 and keeps the first byte it can lock, and that slot index becomes the session id.
 * SingleUserConnect locks the whole slot range, but only when no byte in it is locked. The slot
 * count is read from the opened file, so CreateFile or OpenFile must run before any connect.
 */
#include "storage/system_files/active_sessions_file.h"

#include "storage/disk_page_manager.h"
#include "storage/exception.h"

namespace vz {

// Holds the file's short-term lock; Release gives it back and raises when it cannot, an
// error path gives it back silently.
class TVZActiveSessionsFile::TFileLock {
 public:
  // The short-term lock is retried through the page manager; when it still cannot be had, the same
  // 20094 as for a full file is raised, since nothing has been taken yet.
  explicit TFileLock(TVZActiveSessionsFile& file) : LFile(file) {
    if (!LFile.LPageManager.RetryFileLock([this] { return LFile.FHandle.LockFile(); })) {
      throw EVZException(20094,
                         "Cannot connect session. Maximum connections quantity exceeded or "
                         "database is open in single-user mode");
    }
  }
  ~TFileLock() {
    if (FHeld) LFile.FHandle.UnlockFile();
  }
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

  void Release(int32_t unlockErrorCode) {
    // Cleared before unlocking, so a failed unlock raises here and the destructor does not try to
    // unlock a second time.
    FHeld = false;
    if (!LFile.FHandle.UnlockFile())
      throw EVZException(unlockErrorCode, "Cannot unlock sessions file");
  }

 private:
  TVZActiveSessionsFile& LFile;
  bool FHeld = true;
};

TVZActiveSessionsFile::TVZActiveSessionsFile(TVZDiskPageManager& pageManager)
    : LPageManager(pageManager), FHandle(pageManager, TVZPageType::ptActiveSessionList) {}

int32_t TVZActiveSessionsFile::CreateFile(int32_t maxSessionCount) {
  FHandle.CreateFile(maxSessionCount);
  // The slot count is read back from the file, not taken from the argument.
  FMaxSessionCount = FHandle.GetSize();
  return FHandle.GetStartPageNo();
}

void TVZActiveSessionsFile::OpenFile(int32_t startPageNo) {
  FHandle.OpenFile(startPageNo);
  FMaxSessionCount = FHandle.GetSize();
}

void TVZActiveSessionsFile::CloseFile() {
  FHandle.CloseFile();
  FMaxSessionCount = 0;
}

int32_t TVZActiveSessionsFile::MultiUserConnect() {
  TFileLock lock(*this);
  for (int32_t slot = 0; slot < FMaxSessionCount; ++slot) {
    if (FHandle.LockByte(slot)) {
      lock.Release(20093);
      return slot;
    }
  }
  throw EVZException(20094,
                     "Cannot connect session. Maximum connections quantity exceeded or database "
                     "is open in single-user mode");
}

void TVZActiveSessionsFile::MultiUserDisconnect(int32_t sessionID) {
  if (!FHandle.UnlockByte(sessionID)) throw EVZException(20095, "Cannot disconnect session");
}

bool TVZActiveSessionsFile::SingleUserConnect() {
  TFileLock lock(*this);
  // With no slots there is nothing to claim, so single-user mode is granted without locking
  // anything.
  const bool claimed = FMaxSessionCount == 0 || (!FHandle.IsRegionLocked(0, FMaxSessionCount) &&
                                                 FHandle.LockRegion(0, FMaxSessionCount));
  lock.Release(20240);
  return claimed;
}

void TVZActiveSessionsFile::SingleUserDisconnect() {
  TFileLock lock(*this);
  if (FMaxSessionCount > 0) FHandle.UnlockRegion(0, FMaxSessionCount);
  lock.Release(20241);
}

int32_t TVZActiveSessionsFile::GetDBFileConnectionsCount() {
  int32_t count = 0;
  for (int32_t slot = 0; slot < FMaxSessionCount; ++slot) {
    if (FHandle.IsByteLocked(slot)) count++;
  }
  return count;
}

}  // namespace vz
