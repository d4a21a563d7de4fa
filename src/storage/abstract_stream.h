// The byte stream that the storage layer carries data over: memory, files, temporary
// storage, compressed BLOB values and (later) internal files over pages all present it.
// A stream owns its position; reads and writes move it by the bytes transferred.
#pragma once

#include <cstdint>
#include <span>

namespace vz {

enum class TVZSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

class TVZAbstractStream {
 public:
  virtual ~TVZAbstractStream() = default;

  // Copies up to buffer.size() bytes from the position; returns how many (0 at the end).
  virtual int64_t Read(std::span<uint8_t> buffer) = 0;
  // Stores the bytes at the position; returns how many were stored.
  virtual int64_t Write(std::span<const uint8_t> data) = 0;
  // Moves the position (past the end is allowed); returns the new position. A target
  // before 0 leaves the position where it was, so callers compare the result.
  virtual int64_t Seek(int64_t offset, TVZSeekOrigin origin) = 0;
  virtual int64_t GetSize() const = 0;
  // Grows (with zero bytes) or cuts the content. Failures show in GetSize afterwards.
  virtual void SetSize(int64_t size) = 0;
  virtual int64_t GetPosition() const = 0;
  void SetPosition(int64_t position) { Seek(position, TVZSeekOrigin::soBeginning); }
};

// The position that a seek asks for, or -1 when it lies before 0 or beyond what 64 bits hold.
inline int64_t SeekTarget(int64_t position, int64_t size, int64_t offset, TVZSeekOrigin origin) {
  int64_t base = 0;
  if (origin == TVZSeekOrigin::soCurrent) base = position;
  if (origin == TVZSeekOrigin::soEnd) base = size;
  int64_t target = 0;
  if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
  return target;
}

}  // namespace vz
