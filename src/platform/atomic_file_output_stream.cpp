#include "platform/atomic_file_output_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/random_source.h"
#include "platform/scope_guard.h"

namespace vz {
namespace {

constexpr int kNameAttempts = 100;

// A hidden name for the replacement while it sits beside the destination.
std::string ReplacementName() {
  char name[32];
  std::snprintf(name, sizeof name, ".qlexport-%08x.tmp",
                static_cast<unsigned>(RandomInRange(0, INT32_MAX)));
  return name;
}

// The file a destination names: the target of a symbolic link (one that does not exist
// yet for a dangling link, as creating through the link would make it), else the path.
std::string ResolveLink(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    std::string target = resolved;
    std::free(resolved);
    return target;
  }
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<size_t>(length) == target.size()) return path;
  target.resize(static_cast<size_t>(length));
  const size_t slash = path.rfind('/');
  if (target.front() == '/' || slash == std::string::npos) return target;
  return path.substr(0, slash + 1) + target;
}

}  // namespace

TAtomicFileOutputStream::TAtomicFileOutputStream(std::string fileName)
    : FFileName(std::move(fileName)) {
  TScopeGuard discardOnFailure([this] { Discard(); });
  if (FFileName.empty()) RaiseFileError("Cannot create file", FFileName, ENOENT);
  const std::string target = ResolveLink(FFileName);
  struct stat info {};
  const bool exists = ::stat(target.c_str(), &info) == 0;
  if (exists) {
    if (S_ISDIR(info.st_mode)) RaiseFileError("Cannot create file", FFileName, EISDIR);
    // Replacing goes by the folder's permissions; the file's own must still allow it.
    if (::access(target.c_str(), W_OK) != 0) RaiseFileError("Cannot create file", FFileName, errno);
    if (!S_ISREG(info.st_mode)) {
      FInPlace = true;
      FHandle = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (FHandle < 0) RaiseFileError("Cannot create file", FFileName, errno);
      discardOnFailure.Dismiss();
      return;
    }
  }
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : target.substr(0, slash);
  FTargetName = slash == std::string::npos ? target : target.substr(slash + 1);
  if (FTargetName.empty()) RaiseFileError("Cannot create file", FFileName, EISDIR);

  FFolder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (FFolder < 0 && errno == EACCES) {
    // A folder that may be written but not listed: files can be made there all the same.
    FFolder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    FFolderSyncable = false;
  }
  if (FFolder < 0) RaiseFileError("Cannot create file", FFileName, errno);
  OpenReplacement(info.st_mode & 07777, exists);
  discardOnFailure.Dismiss();
}

TAtomicFileOutputStream::~TAtomicFileOutputStream() { Discard(); }

void TAtomicFileOutputStream::OpenReplacement(unsigned existingMode, bool destinationExists) {
  FHandle = ::openat(FFolder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (FHandle < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // No unnamed files on this file system: a hidden named one, removed on failure.
    for (int attempt = 0; attempt < kNameAttempts && FHandle < 0; ++attempt) {
      const std::string name = ReplacementName();
      FHandle = ::openat(FFolder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (FHandle >= 0) FTempName = name;
      if (FHandle < 0 && errno != EEXIST) break;
    }
  }
  if (FHandle < 0) RaiseFileError("Cannot create file", FFileName, errno);
  // The new content keeps the permissions of the file it replaces.
  if (destinationExists) (void)::fchmod(FHandle, existingMode);
}

void TAtomicFileOutputStream::Write(std::string_view bytes) {
  if (FHandle < 0) RaiseFileError("Cannot write to file", FFileName, EBADF);
  WriteAll(FHandle, bytes, FFileName);
}

void TAtomicFileOutputStream::NameReplacement() {
  const std::string handlePath = "/proc/self/fd/" + std::to_string(FHandle);
  int error = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
    const std::string name = ReplacementName();
    if (::linkat(AT_FDCWD, handlePath.c_str(), FFolder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      FTempName = name;
      return;
    }
    error = errno;
  }
  RaiseFileError("Cannot write to file", FFileName, error);
}

void TAtomicFileOutputStream::Commit() {
  if (FHandle < 0) RaiseFileError("Cannot write to file", FFileName, EBADF);
  if (FInPlace) {
    if (::close(std::exchange(FHandle, -1)) != 0)
      RaiseFileError("Cannot write to file", FFileName, errno);
    return;
  }
  // Written bytes can still fail here (a full disk found late, a network file system).
  if (::fsync(FHandle) != 0) RaiseFileError("Cannot write to file", FFileName, errno);
  if (FTempName.empty()) NameReplacement();
  if (::close(std::exchange(FHandle, -1)) != 0)
    RaiseFileError("Cannot write to file", FFileName, errno);
  if (::renameat(FFolder, FTempName.c_str(), FFolder, FTargetName.c_str()) != 0)
    RaiseFileError("Cannot replace file", FFileName, errno);
  FTempName.clear();
  // Some file systems cannot flush a folder; the rename itself has happened then.
  if (FFolderSyncable && ::fsync(FFolder) != 0 && errno != EINVAL)
    RaiseFileError("Cannot write to file", FFileName, errno);
}

void TAtomicFileOutputStream::Discard() noexcept {
  if (FHandle >= 0) ::close(std::exchange(FHandle, -1));
  if (!FTempName.empty()) ::unlinkat(FFolder, FTempName.c_str(), 0);
  FTempName.clear();
  if (FFolder >= 0) ::close(std::exchange(FFolder, -1));
}

}  // namespace vz
