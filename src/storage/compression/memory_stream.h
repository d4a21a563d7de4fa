// A stream over a growable memory buffer that it owns. Writing or seeking past the end is
// allowed; the gap reads as zero bytes once something is written behind it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "storage/compression/stream.h"

namespace vz {

class TVZMemoryStream : public TVZStream {
 public:
  // Starts with a copy of `buffer` and room for at least defaultAllocatedSize bytes.
  explicit TVZMemoryStream(std::span<const uint8_t> buffer = {}, int64_t defaultAllocatedSize = 0);

  int64_t Read(std::span<uint8_t> buffer) override;
  int64_t Write(std::span<const uint8_t> data) override;
  int64_t Seek(int64_t offset, TVZSeekOrigin origin) override;
  int64_t GetSize() const override { return FBufferSize; }
  void SetSize(int64_t size) override;
  int64_t GetPosition() const override { return FPosition; }

  // The content (GetSize() bytes); valid until the next write or resize.
  std::span<const uint8_t> Memory() const {
    return {FBuffer.data(), static_cast<size_t>(FBufferSize)};
  }
  int64_t GetAllocatedBufferSize() const { return static_cast<int64_t>(FBuffer.size()); }

 private:
  void Reserve(int64_t size);

  std::vector<uint8_t> FBuffer;  // its size is the allocated size
  int64_t FBufferSize = 0;
  int64_t FPosition = 0;
};

}  // namespace vz
