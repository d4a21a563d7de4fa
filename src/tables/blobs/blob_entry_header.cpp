/*
 * Packs and unpacks the BLOB entry header and the page-list locator field by field, and computes
 * how many pages a value stored on its own pages takes.
 */
#include "tables/blobs/blob_entry_header.h"

#include "storage/coding.h"

namespace vz {

void TVZBlobEntryHeader::Encode(std::span<uint8_t> at) const {
  TByteWriter writer(at.first(kSize));
  // ItemNo is signed but written as its 16 bits, so kOwnPagesItemNo 65535 reads back as ItemNo -1.
  writer.WriteFixed16(static_cast<uint16_t>(ItemNo));
  writer.WriteFixed32(static_cast<uint32_t>(NumBlocks));
  writer.WriteFixed64(static_cast<uint64_t>(StoredSize));
  writer.WriteFixed64(static_cast<uint64_t>(UncompressedSize));
}

TVZBlobEntryHeader TVZBlobEntryHeader::Decode(std::span<const uint8_t> at) {
  TByteReader reader(at.first(kSize));
  TVZBlobEntryHeader header;
  header.ItemNo = static_cast<int16_t>(reader.ReadFixed16());
  header.NumBlocks = static_cast<int32_t>(reader.ReadFixed32());
  header.StoredSize = static_cast<int64_t>(reader.ReadFixed64());
  header.UncompressedSize = static_cast<int64_t>(reader.ReadFixed64());
  return header;
}

void TVZBlobPageListLocator::Encode(std::span<uint8_t> at) const {
  TByteWriter writer(at.first(kSize));
  writer.WriteFixed32(static_cast<uint32_t>(PageNo));
  writer.WriteFixed16(Offset);
  writer.WriteFixed32(static_cast<uint32_t>(PageCount));
}

TVZBlobPageListLocator TVZBlobPageListLocator::Decode(std::span<const uint8_t> at) {
  TByteReader reader(at.first(kSize));
  TVZBlobPageListLocator locator;
  locator.PageNo = static_cast<int32_t>(reader.ReadFixed32());
  locator.Offset = reader.ReadFixed16();
  locator.PageCount = static_cast<int32_t>(reader.ReadFixed32());
  return locator;
}

// The first page holds pageDataSize - 32 stored bytes after the header and locator, and each
// further page holds a full pageDataSize, rounded up. With pageDataSize 4000 and storedSize 10000,
// 3968 bytes go on the first page and the remaining 6032 need 2 more, so 3. A size of 0 still
// takes 1 page.
int64_t OwnPagesDataPageCount(int64_t storedSize, int32_t pageDataSize) {
  const int64_t onFirst = pageDataSize - static_cast<int64_t>(kOwnPagesDataOffset);
  if (storedSize <= onFirst) return 1;
  return 1 + (storedSize - onFirst + pageDataSize - 1) / pageDataSize;
}

}  // namespace vz
