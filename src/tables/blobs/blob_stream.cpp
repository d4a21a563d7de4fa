/*
 * Passes reads, seeks and size queries through to the compressed stream, and tracks whether writes
 * or resizes changed the value.
 */
#include "tables/blobs/blob_stream.h"

namespace vz {

TVZDiskBlobStream::TVZDiskBlobStream(std::unique_ptr<TVZTemporaryStream> carrier,
                                     std::unique_ptr<TVZCompressedBLOBStream> compressed,
                                     int32_t fieldNo, TVZBLOBOpenMode openMode)
    : FCarrier(std::move(carrier)),
      FCompressed(std::move(compressed)),
      FFieldNo(fieldNo),
      FOpenMode(openMode) {}

void TVZDiskBlobStream::Reopen(std::unique_ptr<TVZCompressedBLOBStream> compressed, int32_t fieldNo,
                               TVZBLOBOpenMode openMode) {
  // The old compressed stream is destroyed here while the carrier is kept; the modified flag
  // starts over for the reopened value.
  FCompressed = std::move(compressed);
  FFieldNo = fieldNo;
  FOpenMode = openMode;
  FModified = false;
}

// The value's stream knows which writes changed it; this stream reports the same.
int64_t TVZDiskBlobStream::Write(std::span<const uint8_t> data) {
  const int64_t written = FCompressed->Write(data);
  FModified = FCompressed->GetModified();
  return written;
}

void TVZDiskBlobStream::SetSize(int64_t size) {
  FCompressed->SetSize(size);
  // A resize is reported like a write, with the flag read from the compressed stream afterwards.
  FModified = FCompressed->GetModified();
}

}  // namespace vz
