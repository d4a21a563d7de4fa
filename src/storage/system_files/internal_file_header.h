// The header in front of every internal file's content, and where content bytes lie in
// the file's page chain. The header fills the first 10 bytes of the start page's data:
//
//   OFFSET  SIZE  FIELD                 TRANSACTED FILE                 DIRECT FILE
//   0       1     header size           10                              10
//   1       4     Size Int32            stored bytes (compressed size)  file size
//   5       4     DecompressedSize      content size before compression 0
//   9       1     CompressionAlgorithm  TVZCompressionAlgorithm         0
//
// With D = PageSize - 40 data bytes per page, content byte p lies in page index
// (p + 10) div D of the chain at data offset (p + 10) mod D.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vz {

struct TVZInternalFileHeader {
  static constexpr int kHeaderSize = 10;

  int32_t Size = 0;
  int32_t DecompressedSize = 0;
  uint8_t CompressionAlgorithm = 0;
  uint8_t HeaderSize = kHeaderSize;  // as read; always written as kHeaderSize

  // Over the first kHeaderSize bytes of `bytes`; a shorter span reads as zeros and is
  // left as it was.
  void Encode(std::span<uint8_t> bytes) const;
  static TVZInternalFileHeader Decode(std::span<const uint8_t> bytes);
};

struct TVZInternalFilePosition {
  int64_t PageIndex = 0;
  int32_t DataOffset = 0;
};

inline TVZInternalFilePosition InternalFilePosition(int64_t contentPosition, int32_t dataSize) {
  const int64_t raw = contentPosition + TVZInternalFileHeader::kHeaderSize;
  return {raw / dataSize, static_cast<int32_t>(raw % dataSize)};
}

// Pages a file of `contentSize` bytes occupies: ceil((contentSize + 10) / D).
inline int64_t InternalFilePageCount(int64_t contentSize, int32_t dataSize) {
  return (contentSize + TVZInternalFileHeader::kHeaderSize + dataSize - 1) / dataSize;
}

// A list of fixed-size entries (the system directory, the table list) whose content is not a
// whole number of entries is damaged: 30651 naming `listName`.
void RequireWholeEntries(size_t contentSize, size_t entrySize, const char* listName);

}  // namespace vz
