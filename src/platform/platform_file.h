// An open operating-system file with positioned 64-bit I/O, closed when the object goes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vz {

enum class TFileAccess : uint8_t { faRead, faWrite, faReadWrite };

class TPlatformFile {
 public:
  TPlatformFile() = default;
  ~TPlatformFile();
  TPlatformFile(TPlatformFile&& other) noexcept;
  TPlatformFile& operator=(TPlatformFile&& other) noexcept;
  TPlatformFile(const TPlatformFile&) = delete;
  TPlatformFile& operator=(const TPlatformFile&) = delete;

  // Creates the file, or empties an existing one, for reading and writing.
  static TPlatformFile Create(const std::string& fileName);
  static TPlatformFile Open(const std::string& fileName, TFileAccess access);
  // Creates a file with a unique name of the prefix in $TMPDIR (default /tmp), opens it for
  // reading and writing and removes its name at once: it vanishes on close or crash.
  // fileName receives the name it had.
  static TPlatformFile CreateTemporary(const std::string& prefix, std::string& fileName);
  // Removes the file's name; open handles keep the content until they close.
  static bool RemoveName(const std::string& fileName);

  bool IsOpen() const { return FHandle >= 0; }
  // Bytes transferred; fewer than asked at the end of the file or on an error.
  int64_t ReadAt(int64_t position, std::span<uint8_t> buffer);
  int64_t WriteAt(int64_t position, std::span<const uint8_t> data);
  int64_t Size() const;  // -1 on an error
  bool Truncate(int64_t size);

 private:
  explicit TPlatformFile(int handle) : FHandle(handle) {}
  int FHandle = -1;
};

}  // namespace vz
