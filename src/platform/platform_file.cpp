/*
 * Owns one file descriptor, moving it between objects and closing it when the owner is destroyed.
 * Positioned reads and writes retry interrupted calls and report partial counts.
 */
#include "platform/platform_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace vz {

TPlatformFile::~TPlatformFile() {
  if (FHandle >= 0) ::close(FHandle);
}

// The moved-from object gets -1, so its destructor closes nothing.
TPlatformFile::TPlatformFile(TPlatformFile&& other) noexcept
    : FHandle(std::exchange(other.FHandle, -1)) {}

TPlatformFile& TPlatformFile::operator=(TPlatformFile&& other) noexcept {
  if (this != &other) {
    if (FHandle >= 0) ::close(FHandle);
    FHandle = std::exchange(other.FHandle, -1);
  }
  return *this;
}

TPlatformFile TPlatformFile::Create(const std::string& fileName) {
  // A failed open leaves the handle at -1, so IsOpen is false.
  return TPlatformFile(::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
}

TPlatformFile TPlatformFile::Open(const std::string& fileName, TFileAccess access) {
  int flags = O_CLOEXEC;
  switch (access) {
    case TFileAccess::faRead:
      flags |= O_RDONLY;
      break;
    case TFileAccess::faWrite:
      flags |= O_WRONLY;
      break;
    case TFileAccess::faReadWrite:
      flags |= O_RDWR;
      break;
  }
  return TPlatformFile(::open(fileName.c_str(), flags));
}

TPlatformFile TPlatformFile::CreateTemporary(const std::string& prefix, std::string& fileName) {
  const char* folder = std::getenv("TMPDIR");
  // An empty TMPDIR is treated like an unset one.
  std::string pattern = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  if (pattern.back() != '/') pattern += '/';
  pattern += prefix + "XXXXXX";
  // mkostemp replaces the XXXXXX in place, so fileName receives the generated name even when
  // creation fails.
  const int handle = ::mkostemp(pattern.data(), O_CLOEXEC);
  fileName = pattern;
  if (handle < 0) return TPlatformFile();
  ::unlink(pattern.c_str());
  return TPlatformFile(handle);
}

bool TPlatformFile::RemoveName(const std::string& fileName) {
  return ::unlink(fileName.c_str()) == 0;
}

int64_t TPlatformFile::ReadAt(int64_t position, std::span<uint8_t> buffer) {
  size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t got = ::pread(FHandle, buffer.data() + done, buffer.size() - done,
                                static_cast<off_t>(position + done));
    if (got < 0 && errno == EINTR) continue;
    // A return of 0 (end of file) or a real error stops the loop, and the partial count is
    // returned.
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

int64_t TPlatformFile::WriteAt(int64_t position, std::span<const uint8_t> data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t put = ::pwrite(FHandle, data.data() + done, data.size() - done,
                                 static_cast<off_t>(position + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  return static_cast<int64_t>(done);
}

int64_t TPlatformFile::Size() const {
  struct stat info {};
  if (::fstat(FHandle, &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

bool TPlatformFile::Truncate(int64_t size) {
  // Retries only when interrupted; any other error returns false.
  while (::ftruncate(FHandle, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace vz
