/*
 * Opens regular files with emulated share modes and performs their I/O through errno-returning
 * calls. The opener opens without blocking, checks the file type, clears non-blocking mode and
 * tests then takes the share-mode bytes before it builds a TOSFile. Reads can switch, after a
 * countdown, to a memory view of the file, and truncation drops that view. Locks are
 * open-file-description locks, which are released when the descriptor closes. Free functions cover
 * rename, delete, permissions and folder flushes.
 */
#include "platform/os_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace vz {
namespace {

// The four share-mode bytes, in the order of the table in the header.
constexpr int64_t kMayRead = TOSFile::kShareLockBase + 0;
constexpr int64_t kMayWrite = TOSFile::kShareLockBase + 1;
constexpr int64_t kDeniesRead = TOSFile::kShareLockBase + 2;
constexpr int64_t kDeniesWrite = TOSFile::kShareLockBase + 3;

// A failure is never reported as 0, which would read as success, even when errno was not set.
int LastError() { return errno != 0 ? errno : EIO; }

// F_OFD_SETLK never waits: a conflicting lock returns EAGAIN or EACCES at once.
int SetLock(int descriptor, short type, int64_t offset, int64_t count) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = count;
  return fcntl(descriptor, F_OFD_SETLK, &lock) == 0 ? 0 : LastError();
}

// Whether another handle holds any lock on the byte at `offset`.
bool HeldByOther(int descriptor, int64_t offset) {
  struct flock lock {};
  // Probing with a write lock reports any lock, read or write, held by another description; locks
  // of this description never conflict with it.
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = 1;
  if (fcntl(descriptor, F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}

// Exclusive denies both reading and writing, deny-write denies only writing, and deny-none denies
// neither. For example, a read-only open with deny-write fails if anyone may write, and otherwise
// takes the may-read and denies-write bytes.
int ApplyShareMode(int descriptor, TOSAccess access, TOSShare share) {
  const bool writes = access == TOSAccess::oaReadWrite;
  const bool deniesRead = share == TOSShare::osExclusive;
  const bool deniesWrite = share != TOSShare::osDenyNone;
  if (HeldByOther(descriptor, kDeniesRead) || (writes && HeldByOther(descriptor, kDeniesWrite)) ||
      (deniesRead && HeldByOther(descriptor, kMayRead)) ||
      (deniesWrite && HeldByOther(descriptor, kMayWrite))) {
    return EBUSY;
  }
  // Shared locks let many handles hold the same byte; conflicts are found only by the probe above.
  for (const auto& [wanted, offset] :
       {std::pair{true, kMayRead}, std::pair{writes, kMayWrite}, std::pair{deniesRead, kDeniesRead},
        std::pair{deniesWrite, kDeniesWrite}}) {
    if (!wanted) continue;
    // A read lock fails only against a write lock, which is reported as the same EBUSY as a failed
    // probe.
    if (const int error = SetLock(descriptor, F_RDLCK, offset, 1); error != 0)
      return error == EAGAIN ? EBUSY : error;
  }
  return 0;
}

// Only a regular file holds a database: a FIFO would block the open (or the reads) for
// ever, a device or a socket serves no pages. Opened without blocking, the file is looked
// at before anything is read from it.
int RequireRegularFile(int descriptor) {
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) return LastError();
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return kNotRegularFileError;
  const int flags = ::fcntl(descriptor, F_GETFL);
  // Clears O_NONBLOCK, so that later reads and writes block normally.
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) return LastError();
  return 0;
}

int OpenWithShareMode(const std::string& path, int flags, TOSAccess access, TOSShare share,
                      std::unique_ptr<TOSFile>& file) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; 0666 matters only when O_CREAT
  // is given and is reduced by the umask.
  const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  if (descriptor < 0) return LastError();
  if (const int error = RequireRegularFile(descriptor); error != 0) {
    ::close(descriptor);
    return error;
  }
  if (const int error = ApplyShareMode(descriptor, access, share); error != 0) {
    ::close(descriptor);
    return error;
  }
  // The writable flag later decides whether Lock takes an exclusive or a shared lock.
  file = std::make_unique<TOSFile>(descriptor, access == TOSAccess::oaReadWrite);
  return 0;
}

}  // namespace

TOSFile::~TOSFile() {
  if (FDescriptor >= 0) ::close(FDescriptor);
}

int TOSFile::Read(void* buffer, size_t count, int64_t position, size_t& delivered) {
  // With a countdown of 3, the first two reads go to the file, and the third makes the view and is
  // itself served from it.
  if (FReadsBeforeView > 0 && --FReadsBeforeView == 0) MakeView();
  if (ReadFromView(buffer, count, position)) {
    delivered = count;
    return 0;
  }
  delivered = 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (delivered < count) {
    const ssize_t n =
        ::pread(FDescriptor, bytes + delivered, count - delivered, position + delivered);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    // End of file: returns success with fewer bytes delivered.
    if (n == 0) break;
    delivered += static_cast<size_t>(n);
  }
  return 0;
}

int TOSFile::Write(const void* buffer, size_t count, int64_t position) {
  size_t written = 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (written < count) {
    const ssize_t n = ::pwrite(FDescriptor, bytes + written, count - written, position + written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    // A zero-byte write would otherwise loop forever.
    if (n == 0) return EIO;
    written += static_cast<size_t>(n);
  }
  return 0;
}

int TOSFile::GetSize(int64_t& size) {
  struct stat info {};
  if (::fstat(FDescriptor, &info) != 0) return LastError();
  size = info.st_size;
  return 0;
}

int TOSFile::SetSize(int64_t size) {
  // Bytes cut off must not be served from the view any more.
  if (FView != nullptr && size < FView->GetLength()) FView.reset();
  return ::ftruncate(FDescriptor, size) == 0 ? 0 : LastError();
}

// A negative count is clamped to 0, which means no view is made.
void TOSFile::MapForReading(int32_t afterReads) { FReadsBeforeView = std::max(afterReads, 0); }

void TOSFile::MakeView() {
  int64_t size = 0;
  // When the size is 0 or cannot be read, no view is made and reads stay on pread.
  if (GetSize(size) == 0) FView = TMappedFileView::Map(FDescriptor, size);
}

int TOSFile::Flush() { return ::fsync(FDescriptor) == 0 ? 0 : LastError(); }

int TOSFile::Lock(int64_t offset, int64_t count) {
  // A read-only descriptor cannot take F_WRLCK, so it takes a read lock.
  return SetLock(FDescriptor, FWritable ? F_WRLCK : F_RDLCK, offset, count);
}

int TOSFile::Unlock(int64_t offset, int64_t count) {
  return SetLock(FDescriptor, F_UNLCK, offset, count);
}

// The view is unmapped before the descriptor closes. Setting -1 keeps the destructor from closing
// the descriptor a second time, and the close releases every lock, including the share bytes.
int TOSFile::Close() {
  FView.reset();
  FReadsBeforeView = 0;
  const int descriptor = FDescriptor;
  FDescriptor = -1;
  return ::close(descriptor) == 0 ? 0 : LastError();
}

int TOSFileOpener::Open(const std::string& path, TOSAccess access, TOSShare share,
                        std::unique_ptr<TOSFile>& file) {
  return OpenWithShareMode(path, access == TOSAccess::oaReadWrite ? O_RDWR : O_RDONLY, access,
                           share, file);
}

int TOSFileOpener::Create(const std::string& path, std::unique_ptr<TOSFile>& file) {
  // O_TRUNC empties an existing file, and the exclusive share mode keeps other handles out.
  return OpenWithShareMode(path, O_RDWR | O_CREAT | O_TRUNC, TOSAccess::oaReadWrite,
                           TOSShare::osExclusive, file);
}

TOSFileOpener& DefaultFileOpener() {
  static TOSFileOpener opener;
  return opener;
}

int DeleteOSFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : LastError(); }

int RenameOSFile(const std::string& oldPath, const std::string& newPath) {
  return ::rename(oldPath.c_str(), newPath.c_str()) == 0 ? 0 : LastError();
}

int AvailableDiskSpace(const std::string& path, int64_t& bytes) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return LastError();
  // Counts the blocks free to unprivileged users, times the fragment size.
  bytes = static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
  return 0;
}

int FlushFolder(const std::string& folder) {
  // An fsync on the folder descriptor makes its entries durable.
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return LastError();
  const int error = ::fsync(descriptor) == 0 ? 0 : LastError();
  ::close(descriptor);
  return error;
}

int IsReadOnlyAttribute(const std::string& path, bool& readOnly) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return LastError();
  readOnly = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  return 0;
}

int ClearReadOnlyAttribute(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return LastError();
  return ::chmod(path.c_str(), info.st_mode | S_IWUSR) == 0 ? 0 : LastError();
}

int CopyOSFileAccess(const std::string& model, const std::string& path) {
  struct stat from {};
  struct stat to {};
  if (::stat(model.c_str(), &from) != 0 || ::stat(path.c_str(), &to) != 0) return LastError();
  // The owner first: giving a file away clears its set-id bits, which the mode then restores.
  if ((to.st_uid != from.st_uid || to.st_gid != from.st_gid) &&
      ::chown(path.c_str(), from.st_uid, from.st_gid) != 0 && errno == EPERM &&
      to.st_gid != from.st_gid) {
    // Not allowed to give the file away; the group may still be one of the process's own.
    (void)::chown(path.c_str(), static_cast<uid_t>(-1), from.st_gid);
  }
  // 07777 keeps the permission bits along with the set-id and sticky bits and drops the file-type
  // bits.
  return ::chmod(path.c_str(), from.st_mode & 07777) == 0 ? 0 : LastError();
}

std::string OSErrorText(int error) {
  // The sentinel is no errno, so it is handled before strerror_r sees it.
  if (error == kNotRegularFileError) return "Not a regular file";
  char text[256];
  // This is the form of strerror_r that returns a char pointer, which may point at a static
  // message instead of the buffer.
  return strerror_r(error, text, sizeof text);
}

void SleepMilliseconds(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace vz
