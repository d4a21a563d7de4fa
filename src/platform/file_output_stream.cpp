/*
 * Wraps a POSIX descriptor as an output stream. Each failure is turned into an EFileError carrying
 * the strerror text and errno.
 */
#include "platform/file_output_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vz {

void RaiseFileError(const char* action, const std::string& fileName, int errorCode) {
  throw EFileError(std::string(action) + " \"" + fileName + "\". " + std::strerror(errorCode),
                   errorCode);
}

void WriteAll(int handle, std::string_view bytes, const std::string& fileName) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(handle, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      RaiseFileError("Cannot write to file", fileName, errno);
    }
    // A short write drops only the bytes written, and the loop sends the rest.
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

TFileOutputStream::TFileOutputStream(std::string fileName) : FFileName(std::move(fileName)) {
  // O_CLOEXEC keeps the descriptor out of child processes; the 0666 mode is narrowed by the
  // process umask.
  FHandle = ::open(FFileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (FHandle < 0) RaiseFileError("Cannot create file", FFileName, errno);
}

TFileOutputStream::~TFileOutputStream() {
  if (FHandle >= 0) ::close(FHandle);
}

void TFileOutputStream::Write(std::string_view bytes) {
  if (FHandle < 0) RaiseFileError("Cannot write to file", FFileName, EBADF);
  WriteAll(FHandle, bytes, FFileName);
}

void TFileOutputStream::Close() {
  if (FHandle < 0) return;
  const int handle = FHandle;
  // The handle is cleared before closing, so a failed close is not retried by the destructor, and
  // a later Write raises EBADF.
  FHandle = -1;
  if (::close(handle) != 0) RaiseFileError("Cannot close file", FFileName, errno);
}

}  // namespace vz
