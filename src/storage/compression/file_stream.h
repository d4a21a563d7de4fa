// A stream over a file. Mode kCreateMode creates (or empties) the file; other modes open an
// existing file, the low two bits choosing read, write or read-write access. The share bits
// (0x10..0x40) are accepted and not enforced: streams over plain files are private to
// their owner. A temporary file loses its name as soon as it is open, so it vanishes when
// the stream closes or the process dies.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform_file.h"
#include "storage/compression/stream.h"

namespace vz {

class TVZFileStream : public TVZStream {
 public:
  static constexpr uint32_t kCreateMode = 0xFF00;
  static constexpr uint32_t kOpenRead = 0x0000;
  static constexpr uint32_t kOpenWrite = 0x0001;
  static constexpr uint32_t kOpenReadWrite = 0x0002;

  // Raises 10104 when the file cannot be created, 10105 when it cannot be opened.
  TVZFileStream(const std::string& fileName, uint32_t mode, bool isTemporary);
  // A new temporary file with a unique name of the prefix in the temporary folder.
  static std::unique_ptr<TVZFileStream> CreateTemporary(const std::string& prefix);

  int64_t Read(std::span<uint8_t> buffer) override;
  int64_t Write(std::span<const uint8_t> data) override;
  int64_t Seek(int64_t offset, TVZSeekOrigin origin) override;
  int64_t GetSize() const override;
  void SetSize(int64_t size) override;
  int64_t GetPosition() const override { return FPosition; }

  const std::string& GetFileName() const { return FFileName; }
  uint32_t GetMode() const { return FMode; }
  bool GetIsTemporary() const { return FIsTemporary; }

 private:
  TVZFileStream(TPlatformFile handle, std::string fileName);

  TPlatformFile FHandle;
  std::string FFileName;
  uint32_t FMode;
  bool FIsTemporary;
  int64_t FPosition = 0;
};

}  // namespace vz
