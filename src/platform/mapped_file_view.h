// A read-only view of a file's bytes as they were when the view was made, mapped into memory
// and shared with every writer of the file, so that reading a piece is a copy instead of a
// system call. The file may shrink under the view (another process truncating it): a copy
// that runs into memory pages the file no longer reaches is caught and reported as not done,
// never as a crash (the rest of the last page the file still reaches reads as zeros).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vz {

class TMappedFileView {
 public:
  // The view of the first `length` bytes of the open file; null when it cannot be mapped.
  static std::unique_ptr<TMappedFileView> Map(int descriptor, int64_t length);
  ~TMappedFileView();
  TMappedFileView(const TMappedFileView&) = delete;
  TMappedFileView& operator=(const TMappedFileView&) = delete;

  int64_t GetLength() const { return FLength; }
  // Copies `count` bytes at `position`; false (target content undefined) when they are not
  // all inside the view or the file no longer has them.
  bool CopyOut(void* target, size_t count, int64_t position) const;

 private:
  TMappedFileView(const uint8_t* base, int64_t length) : FBase(base), FLength(length) {}

  const uint8_t* FBase;
  int64_t FLength;
};

}  // namespace vz
