/*
 * Keeps the stored bytes of BLOB values in one of two stores and hands back a slot that Load later
 * turns back into the descriptor and the bytes. TVZTemporaryBlobFile appends a 20-byte header and
 * the bytes to one stream, so its slot is a byte position. TVZMemoryBlobStore keeps one block per
 * value in a map under a rising handle. Both raise 30626 through RaiseInvalidSlot when a slot
 * cannot be read back.
 */
#include "sql/temporary/result_blob_store.h"

#include <cstring>

#include "storage/coding.h"
#include "storage/exception.h"

namespace vz {
namespace {

[[noreturn]] void RaiseInvalidSlot(int64_t slot) {
  throw EVZException(30626, "Invalid BLOB reference = %d", {slot});
}

}  // namespace

TVZTemporaryBlobFile::TVZTemporaryBlobFile(bool disableTempFiles)
    : FDisableTempFiles(disableTempFiles),
      FBLOBFile(std::make_unique<TVZTemporaryStream>(disableTempFiles)) {}

int64_t TVZTemporaryBlobFile::Store(const TVZPartialTemporaryBLOBDescriptor& descriptor,
                                    std::span<const uint8_t> data) {
  // Values are only appended: the end position before the write becomes the slot, so the first
  // value gets slot 0.
  const int64_t position = FBLOBFile->Seek(0, TVZSeekOrigin::soEnd);
  uint8_t header[kHeaderSize];
  EncodeFixed32(header, static_cast<uint32_t>(descriptor.NumBlocks));
  EncodeFixed64(header + 4, static_cast<uint64_t>(descriptor.UncompressedSize));
  EncodeFixed64(header + 12, static_cast<uint64_t>(data.size()));
  if (FBLOBFile->Write(header) != kHeaderSize ||
      FBLOBFile->Write(data) != static_cast<int64_t>(data.size())) {
    // A value cut short must not be found by a later append's neighbours.
    FBLOBFile->SetSize(position);
    throw EVZException(30627, "Error writing to stream");
  }
  return position;
}

void TVZTemporaryBlobFile::Load(int64_t slot, TVZPartialTemporaryBLOBDescriptor& descriptor,
                                std::vector<uint8_t>& data) {
  const int64_t size = FBLOBFile->GetSize();
  // The header must fit inside the stream. With a size of 120, slot 100 passes (100 <= 120 - 20)
  // and slot 101 is refused.
  if (slot < 0 || slot > size - kHeaderSize) RaiseInvalidSlot(slot);
  uint8_t header[kHeaderSize];
  if (FBLOBFile->Seek(slot, TVZSeekOrigin::soBeginning) != slot ||
      FBLOBFile->Read(header) != kHeaderSize)
    RaiseInvalidSlot(slot);
  descriptor.NumBlocks = static_cast<int32_t>(DecodeFixed32(header));
  descriptor.UncompressedSize = static_cast<int64_t>(DecodeFixed64(header + 4));
  descriptor.CompressedSize = static_cast<int64_t>(DecodeFixed64(header + 12));
  // Negative sizes, or stored bytes running past the end of the stream, mean the slot does not
  // start a header. In the example above, slot 100 can only hold a CompressedSize of 0.
  if (descriptor.NumBlocks < 0 || descriptor.UncompressedSize < 0 ||
      descriptor.CompressedSize < 0 || descriptor.CompressedSize > size - slot - kHeaderSize)
    RaiseInvalidSlot(slot);
  data.resize(static_cast<size_t>(descriptor.CompressedSize));
  if (FBLOBFile->Read(data) != descriptor.CompressedSize) RaiseInvalidSlot(slot);
}

void TVZTemporaryBlobFile::Clear() {
  // A new, empty stream replaces the old one along with its bytes, and positions start again at 0.
  FBLOBFile = std::make_unique<TVZTemporaryStream>(FDisableTempFiles);
}

int64_t TVZMemoryBlobStore::Store(const TVZPartialTemporaryBLOBDescriptor& descriptor,
                                  std::span<const uint8_t> data) {
  auto block = std::make_unique<TVZEngineBlock>();
  block->Resize(kHeaderSize + static_cast<int64_t>(data.size()));
  EncodeFixed32(block->Data(), static_cast<uint32_t>(descriptor.NumBlocks));
  EncodeFixed64(block->Data() + 4, static_cast<uint64_t>(descriptor.UncompressedSize));
  if (!data.empty()) std::memcpy(block->Data() + kHeaderSize, data.data(), data.size());
  // Handles start at 1 and only grow, even across Clear, so a released handle is never handed out
  // again and Load of it raises 30626.
  const int64_t handle = ++FLastHandle;
  FBlocks.emplace(handle, std::move(block));
  return handle;
}

void TVZMemoryBlobStore::Load(int64_t slot, TVZPartialTemporaryBLOBDescriptor& descriptor,
                              std::vector<uint8_t>& data) {
  const auto found = FBlocks.find(slot);
  if (found == FBlocks.end()) RaiseInvalidSlot(slot);
  const TVZEngineBlock& block = *found->second;
  descriptor.NumBlocks = static_cast<int32_t>(DecodeFixed32(block.Data()));
  descriptor.UncompressedSize = static_cast<int64_t>(DecodeFixed64(block.Data() + 4));
  // The compressed size is not kept in the block: it is whatever follows the 12-byte header.
  descriptor.CompressedSize = block.Size() - kHeaderSize;
  data.assign(block.Data() + kHeaderSize, block.Data() + block.Size());
}

}  // namespace vz
