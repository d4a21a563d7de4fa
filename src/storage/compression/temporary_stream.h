// Scratch storage that starts in memory and moves to a temporary file ("VOR..." in the
// temporary folder, nameless while open) once its content would pass FMemoryLimit, unless
// temporary files are disabled. The content and the position survive the move.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "storage/compression/file_stream.h"
#include "storage/compression/memory_stream.h"

namespace vz {

class TVZTemporaryStream : public TVZStream {
 public:
  static constexpr int64_t kMemoryLimit = 1048576;

  explicit TVZTemporaryStream(bool disableTempFiles = false);

  int64_t Read(std::span<uint8_t> buffer) override;
  int64_t Write(std::span<const uint8_t> data) override;
  int64_t Seek(int64_t offset, TVZSeekOrigin origin) override;
  int64_t GetSize() const override;
  void SetSize(int64_t size) override;
  int64_t GetPosition() const override;

  bool GetInMemory() const { return FInMemory; }
  bool GetDisableTempFiles() const { return FDisableTempFiles; }
  // The name the temporary file had when it was created; empty while in memory.
  const std::string& GetFileName() const { return FFileName; }

 private:
  TVZStream& Current() const;
  // Moves to a temporary file when `count` bytes at `position` would pass the memory limit.
  void MakeRoomFor(int64_t position, int64_t count);

  int64_t FMemoryLimit = kMemoryLimit;
  std::unique_ptr<TVZMemoryStream> FMemoryStream;
  std::unique_ptr<TVZFileStream> FFileStream;
  std::string FFileName;
  bool FInMemory = true;
  bool FDisableTempFiles;
};

}  // namespace vz
