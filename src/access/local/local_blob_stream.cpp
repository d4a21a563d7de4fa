/*
 * Forwards reads, seeks and sizes to the owned carrier stream, and lets writes and resizing
 * through only in a writing open mode.
 */
#include "access/local/local_blob_stream.h"

#include "storage/exception.h"

namespace vz {

TVZLocalBLOBStream::TVZLocalBLOBStream(std::unique_ptr<TVZStream> temporaryStream,
                                       TVZBLOBOpenMode openMode, int32_t fieldNo, TVZCursor* cursor)
    : FOpenMode(openMode),
      FTemporaryStream(std::move(temporaryStream)),
      FFieldNo(fieldNo),
      FCursor(cursor) {}

// The user stream reads through this one: it goes first.
TVZLocalBLOBStream::~TVZLocalBLOBStream() { FUserBLOBStream.reset(); }

int64_t TVZLocalBLOBStream::Write(std::span<const uint8_t> data) {
  if (!IsWriting()) throw EVZException(10115, "Cannot write to read only stream");
  const int64_t written = FTemporaryStream->Write(data);
  // Once set, the modified flag stays set: a later call that leaves the carrier unmodified does
  // not clear it.
  FModified = FModified || FTemporaryStream->GetModified();
  return written;
}

void TVZLocalBLOBStream::SetSize(int64_t size) {
  if (!IsWriting()) throw EVZException(10116, "Cannot write to read only stream");
  FTemporaryStream->SetSize(size);
  FModified = FModified || FTemporaryStream->GetModified();
}

}  // namespace vz
