// Where the stored bytes of the BLOB values of temporary and in-memory tables live. A
// record's BLOB field keeps, in its first 8 bytes, the signed 64-bit slot value that Store
// answered; the stored bytes are the content of a compressed BLOB stream's carrier (blocks
// with headers, or the raw value) with their block count and sizes.
//
// TVZTemporaryBlobFile (temporary tables, FBLOBFile): every value appended to one stream
// as a 20-byte header and its stored bytes; the slot is the header's position.
//   OFFSET  SIZE  FIELD             DESCRIPTION
//   0       4     NumBlocks         compressed blocks of the value
//   4       8     UncompressedSize  size of the value (Int64)
//   12      8     CompressedSize    size of the stored bytes that follow (Int64)
// The stream stays in memory with temporary files disabled, else it moves to a temporary
// file past 1 MiB.
//
// TVZMemoryBlobStore (in-memory tables): one memory block per value (12 bytes of header,
// NumBlocks and UncompressedSize, then the stored bytes); the slot is the block's handle,
// so a damaged or stale slot finds nothing instead of following a wild address.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "sql/temporary/engine_block.h"
#include "storage/compression/temporary_stream.h"
#include "tables/blobs/disk_blob_manager.h"

namespace vz {

class TVZResultBlobStore {
 public:
  virtual ~TVZResultBlobStore() = default;
  // Keeps the stored bytes (at least one byte); answers the slot value.
  virtual int64_t Store(const TVZPartialTemporaryBLOBDescriptor& descriptor,
                        std::span<const uint8_t> data) = 0;
  // Raises 30626 for a slot that names no value.
  virtual void Load(int64_t slot, TVZPartialTemporaryBLOBDescriptor& descriptor,
                    std::vector<uint8_t>& data) = 0;
  // Frees a value no record refers to any more (where the store can).
  virtual void Release(int64_t slot) = 0;
  virtual void Clear() = 0;
};

class TVZTemporaryBlobFile : public TVZResultBlobStore {
 public:
  static constexpr int64_t kHeaderSize = 20;

  explicit TVZTemporaryBlobFile(bool disableTempFiles);

  int64_t Store(const TVZPartialTemporaryBLOBDescriptor& descriptor,
                std::span<const uint8_t> data) override;
  void Load(int64_t slot, TVZPartialTemporaryBLOBDescriptor& descriptor,
            std::vector<uint8_t>& data) override;
  // Values are appended only; their bytes go with the stream.
  void Release(int64_t) override {}
  void Clear() override;

  const TVZTemporaryStream& GetStream() const { return *FBLOBFile; }

 private:
  bool FDisableTempFiles;
  std::unique_ptr<TVZTemporaryStream> FBLOBFile;
};

class TVZMemoryBlobStore : public TVZResultBlobStore {
 public:
  static constexpr int64_t kHeaderSize = 12;

  int64_t Store(const TVZPartialTemporaryBLOBDescriptor& descriptor,
                std::span<const uint8_t> data) override;
  void Load(int64_t slot, TVZPartialTemporaryBLOBDescriptor& descriptor,
            std::vector<uint8_t>& data) override;
  void Release(int64_t slot) override { FBlocks.erase(slot); }
  void Clear() override { FBlocks.clear(); }
  size_t GetValueCount() const { return FBlocks.size(); }

 private:
  std::map<int64_t, std::unique_ptr<TVZEngineBlock>> FBlocks;
  int64_t FLastHandle = 0;
};

}  // namespace vz
