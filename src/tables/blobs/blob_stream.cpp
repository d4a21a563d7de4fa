#include "tables/blobs/blob_stream.h"

namespace vz {

TVZDiskBlobStream::TVZDiskBlobStream(std::unique_ptr<TVZTemporaryStream> carrier,
                                     std::unique_ptr<TVZCompressedBLOBStream> compressed,
                                     int32_t fieldNo, TVZBLOBOpenMode openMode)
    : FCarrier(std::move(carrier)),
      FCompressed(std::move(compressed)),
      FFieldNo(fieldNo),
      FOpenMode(openMode) {}

// Modified is tracked here: an uncompressed compressed-BLOB stream writes its carrier
// directly and does not mark itself.
int64_t TVZDiskBlobStream::Write(std::span<const uint8_t> data) {
  const int64_t written = FCompressed->Write(data);
  if (written > 0) FModified = true;
  return written;
}

void TVZDiskBlobStream::SetSize(int64_t size) {
  FCompressed->SetSize(size);
  FModified = true;
}

}  // namespace vz
