/*
 * Keeps the content in FBuffer, whose length is the allocated room, while FBufferSize marks the
 * logical end. Write and SetSize grow the room through Reserve, and Read and Seek measure against
 * the logical size.
 */
#include "storage/compression/memory_stream.h"

#include <algorithm>
#include <cstring>

namespace vz {

// Room is the larger of the copied size and defaultAllocatedSize, a negative default counting as
// 0.
TVZMemoryStream::TVZMemoryStream(std::span<const uint8_t> buffer, int64_t defaultAllocatedSize)
    : FBuffer(std::max<size_t>(buffer.size(),
                               static_cast<size_t>(std::max<int64_t>(defaultAllocatedSize, 0)))),
      FBufferSize(static_cast<int64_t>(buffer.size())) {
  std::copy(buffer.begin(), buffer.end(), FBuffer.begin());
}

void TVZMemoryStream::Reserve(int64_t size) {
  // Allocated 100 and asked for 150 gives 200; asked for 300 gives 300.
  if (size <= GetAllocatedBufferSize()) return;
  // Double, so a stream written piece by piece copies its content only a few times.
  FBuffer.resize(static_cast<size_t>(std::max(size, 2 * GetAllocatedBufferSize())));
}

int64_t TVZMemoryStream::Read(std::span<uint8_t> buffer) {
  // Count is 0 when the position is at or beyond the logical end.
  const int64_t count =
      std::clamp<int64_t>(FBufferSize - FPosition, 0, static_cast<int64_t>(buffer.size()));
  if (count == 0) return 0;
  std::memcpy(buffer.data(), FBuffer.data() + FPosition, static_cast<size_t>(count));
  FPosition += count;
  return count;
}

int64_t TVZMemoryStream::Write(std::span<const uint8_t> data) {
  int64_t end = 0;
  // Empty data and a position plus size that overflows 64 bits both write nothing.
  if (data.empty() || __builtin_add_overflow(FPosition, static_cast<int64_t>(data.size()), &end))
    return 0;
  // SetSize zero-fills from the old end, so a gap left by seeking past the end reads as zeros.
  if (end > FBufferSize) SetSize(end);
  std::memcpy(FBuffer.data() + FPosition, data.data(), data.size());
  FPosition = end;
  FModified = true;
  return static_cast<int64_t>(data.size());
}

int64_t TVZMemoryStream::Seek(int64_t offset, TVZSeekOrigin origin) {
  const int64_t target = SeekTarget(FPosition, FBufferSize, offset, origin);
  if (target >= 0) FPosition = target;
  return FPosition;
}

void TVZMemoryStream::SetSize(int64_t size) {
  if (size < 0) return;
  Reserve(size);
  // Bytes past the old end may hold data from before a cut: a growing stream shows zeros.
  if (size > FBufferSize) std::fill(FBuffer.begin() + FBufferSize, FBuffer.begin() + size, 0);
  FBufferSize = size;
  FModified = true;
}

}  // namespace vz
