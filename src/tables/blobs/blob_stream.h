// A BLOB value opened as a stream: a compressed BLOB stream over a temporary carrying stream
// that holds the value's stored bytes. It owns both; reading yields the uncompressed value
// (for bftClob 8-bit text in the ANSI code page, for bftWideClob UTF-16LE code units).
// Writing it back into a record buffer takes the carrying bytes as they are
// (TVZDiskBlobManager::CopyBlobFromStreamToRecordBuffer).
#pragma once

#include <cstdint>
#include <memory>

#include "storage/compression/compressed_blob_stream.h"
#include "storage/compression/temporary_stream.h"

namespace vz {

enum class TVZBLOBOpenMode : uint8_t { bomWrite, bomRead, bomReadWrite };

class TVZDiskBlobStream : public TVZStream {
 public:
  TVZDiskBlobStream(std::unique_ptr<TVZTemporaryStream> carrier,
                    std::unique_ptr<TVZCompressedBLOBStream> compressed, int32_t fieldNo,
                    TVZBLOBOpenMode openMode);

  int64_t Read(std::span<uint8_t> buffer) override { return FCompressed->Read(buffer); }
  int64_t Write(std::span<const uint8_t> data) override;
  int64_t Seek(int64_t offset, TVZSeekOrigin origin) override {
    return FCompressed->Seek(offset, origin);
  }
  int64_t GetSize() const override { return FCompressed->GetSize(); }
  void SetSize(int64_t size) override;
  int64_t GetPosition() const override { return FCompressed->GetPosition(); }

  // Makes the stream the value `compressed` opens over this stream's carrier, which the
  // caller has filled (a stream kept for reuse after reading).
  void Reopen(std::unique_ptr<TVZCompressedBLOBStream> compressed, int32_t fieldNo,
              TVZBLOBOpenMode openMode);

  int32_t GetFieldNo() const { return FFieldNo; }
  TVZBLOBOpenMode GetOpenMode() const { return FOpenMode; }
  TVZCompressedBLOBStream& GetCompressedStream() const { return *FCompressed; }
  TVZTemporaryStream& GetCarrier() const { return *FCarrier; }

 private:
  std::unique_ptr<TVZTemporaryStream> FCarrier;
  // Declared after the carrier, so it goes first: it works on the carrier.
  std::unique_ptr<TVZCompressedBLOBStream> FCompressed;
  int32_t FFieldNo;
  TVZBLOBOpenMode FOpenMode;
};

}  // namespace vz
