// A BLOB value opened through a cursor. It owns the stream that carries the value's bytes
// (for a disk table the compressed BLOB stream over its temporary carrier) and refuses to
// change a value opened for reading. The cursor that opened it keeps it in its list until
// the field is closed, when a writing stream's content goes back into the record buffer.
#pragma once

#include <cstdint>
#include <memory>

#include "storage/compression/stream.h"
#include "tables/blobs/blob_stream.h"

namespace vz {

class TVZCursor;

class TVZLocalBLOBStream : public TVZStream {
 public:
  TVZLocalBLOBStream(std::unique_ptr<TVZStream> temporaryStream, TVZBLOBOpenMode openMode,
                     int32_t fieldNo, TVZCursor* cursor);
  ~TVZLocalBLOBStream() override;

  int64_t Read(std::span<uint8_t> buffer) override { return FTemporaryStream->Read(buffer); }
  // 10115 on a stream opened for reading.
  int64_t Write(std::span<const uint8_t> data) override;
  int64_t Seek(int64_t offset, TVZSeekOrigin origin) override {
    return FTemporaryStream->Seek(offset, origin);
  }
  int64_t GetSize() const override { return FTemporaryStream->GetSize(); }
  // 10116 on a stream opened for reading.
  void SetSize(int64_t size) override;
  int64_t GetPosition() const override { return FTemporaryStream->GetPosition(); }

  TVZBLOBOpenMode GetOpenMode() const { return FOpenMode; }
  bool IsWriting() const { return FOpenMode != TVZBLOBOpenMode::bomRead; }
  int32_t GetFieldNo() const { return FFieldNo; }
  TVZCursor* GetCursor() const { return FCursor; }
  TVZStream& GetTemporaryStream() const { return *FTemporaryStream; }
  // Serves the field's value again after its table data reopened the stream it owns (a
  // reading stream kept by its cursor for the next read).
  void Reuse(int32_t fieldNo) {
    FFieldNo = fieldNo;
    FModified = false;
  }
  // A stream of the component layer over this one, freed with it.
  void SetUserBLOBStream(std::unique_ptr<TVZAbstractStream> stream) {
    FUserBLOBStream = std::move(stream);
  }

 private:
  TVZBLOBOpenMode FOpenMode;
  std::unique_ptr<TVZStream> FTemporaryStream;
  std::unique_ptr<TVZAbstractStream> FUserBLOBStream;
  int32_t FFieldNo;
  TVZCursor* FCursor;
};

}  // namespace vz
