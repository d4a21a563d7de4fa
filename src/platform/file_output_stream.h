// A file created (or truncated) for sequential writing. Every failure raises EFileError
// naming the file and the operating system's reason; the destructor closes silently, so
// a caller that needs to know the file reached the disk calls Close.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/output_stream.h"

namespace vz {

class EFileError : public std::runtime_error {
 public:
  EFileError(const std::string& message, int errorCode)
      : std::runtime_error(message), FErrorCode(errorCode) {}
  // The operating system's error number.
  int ErrorCode() const { return FErrorCode; }

 private:
  int FErrorCode;
};

// The error of `action` ("Cannot write to file") on the file, with the operating system's
// reason for `errorCode`.
[[noreturn]] void RaiseFileError(const char* action, const std::string& fileName, int errorCode);
// Writes every byte to the open descriptor, resuming after short and interrupted writes;
// a failure raises "Cannot write to file" naming `fileName`.
void WriteAll(int handle, std::string_view bytes, const std::string& fileName);

class TFileOutputStream final : public TOutputStream {
 public:
  // Creates the file, replacing the content of an existing one; it exists, empty, from here on.
  explicit TFileOutputStream(std::string fileName);
  ~TFileOutputStream() override;
  TFileOutputStream(const TFileOutputStream&) = delete;
  TFileOutputStream& operator=(const TFileOutputStream&) = delete;

  void Write(std::string_view bytes) override;
  // Closes the file and reports a failure of the last deferred write; later writes raise.
  void Close();

  const std::string& GetFileName() const { return FFileName; }

 private:
  std::string FFileName;
  int FHandle;
};

}  // namespace vz
