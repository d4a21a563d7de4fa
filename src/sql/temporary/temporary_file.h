// The scratch file behind a temporary table's records or pages: created on first use in the
// temporary folder with a "VOR" name that is removed at once, so the content vanishes when
// the object goes or the process dies. Positioned I/O answers the bytes transferred.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/platform_file.h"

namespace vz {

class TVZTemporaryFile {
 public:
  TVZTemporaryFile() = default;
  TVZTemporaryFile(const TVZTemporaryFile&) = delete;
  TVZTemporaryFile& operator=(const TVZTemporaryFile&) = delete;

  bool IsCreated() const { return FFile.IsOpen(); }
  // Creates the file unless it exists; raises 10104 "Cannot create file" when it cannot.
  void EnsureCreated();
  // Closes the file, which takes its content with it.
  void Close() {
    FFile = TPlatformFile();
    FFileName.clear();
  }
  int64_t ReadAt(int64_t position, std::span<uint8_t> buffer) {
    return FFile.ReadAt(position, buffer);
  }
  int64_t WriteAt(int64_t position, std::span<const uint8_t> data) {
    return FFile.WriteAt(position, data);
  }
  int64_t Size() const { return FFile.IsOpen() ? FFile.Size() : 0; }
  bool Truncate(int64_t size) { return FFile.Truncate(size); }
  // The name the file had when it was created (it has none since).
  const std::string& GetFileName() const { return FFileName; }

 private:
  TPlatformFile FFile;
  std::string FFileName;
};

}  // namespace vz
