/*
 * Keeps BLOB values out of the result record: each BLOB field holds an 8-byte slot number at the
 * column's MemoryOffset, or is flagged null, and the bytes live in FStore under that slot.
 * CreateBlobStream copies a stored value into a temporary carrier behind a compressed BLOB stream;
 * CopyBlobFromStreamToRecordBuffer stores a modified carrier's bytes under a new slot and writes
 * that slot into the record. Storing never frees the slot a field held before; callers release
 * those through ReleaseReplacedBlobs or ReleaseBlobs.
 */
#include "sql/temporary/result_blob_manager.h"

#include "storage/coding.h"
#include "storage/exception.h"
#include "tables/blobs/blob_reference.h"

namespace vz {

TVZResultBlobManager::TVZResultBlobManager(TVZBlobRecordLayout layout,
                                           std::unique_ptr<TVZResultBlobStore> store,
                                           bool disableTempFiles)
    : FLayout(std::move(layout)), FStore(std::move(store)), FDisableTempFiles(disableTempFiles) {}

// Linear search of the layout; a field with no BLOB column raises 30628.
const TVZBlobColumn& TVZResultBlobManager::Column(int32_t fieldNo) const {
  for (const TVZBlobColumn& column : FLayout.Columns)
    if (column.FieldNo == fieldNo) return column;
  throw EVZException(30628, "Field %d is not a BLOB field", {fieldNo});
}

int64_t TVZResultBlobManager::SlotOf(std::span<const uint8_t> record,
                                     const TVZBlobColumn& column) const {
  // The 8-byte slot field must lie inside the record before the null flag or the slot is read.
  if (record.size() < static_cast<size_t>(column.MemoryOffset) + kBlobMemoryFieldSize)
    throw EVZException(30629, "Record buffer too small for field %d", {column.FieldNo});
  if (IsFieldNull(record, column.FieldNo)) return -1;
  return static_cast<int64_t>(DecodeFixed64(record.data() + column.MemoryOffset));
}

void TVZResultBlobManager::WriteValue(std::span<uint8_t> record, const TVZBlobColumn& column,
                                      const TVZPartialTemporaryBLOBDescriptor& descriptor,
                                      std::span<const uint8_t> data) {
  // Called only for its size check; the slot the field held before stays in the store.
  SlotOf(record, column);  // checks the record's size
  uint8_t* field = record.data() + column.MemoryOffset;
  // An empty value becomes a null field with slot 0 rather than an empty stored slot.
  if (data.empty()) {
    EncodeFixed64(field, 0);
    SetFieldNull(record, column.FieldNo, true);
    return;
  }
  const int64_t slot = FStore->Store(descriptor, data);
  EncodeFixed64(field, static_cast<uint64_t>(slot));
  SetFieldNull(record, column.FieldNo, false);
}

std::unique_ptr<TVZDiskBlobStream> TVZResultBlobManager::CreateBlobStream(
    std::span<const uint8_t> record, int32_t fieldNo, TVZBLOBOpenMode openMode) {
  const TVZBlobColumn& column = Column(fieldNo);
  if (column.BlockSize <= 0) throw EVZException(20149, "Stream block size = 0 is not allowed");
  TVZBLOBDescriptor descriptor;
  descriptor.BlockSize = column.BlockSize;
  descriptor.CompressionAlgorithm = column.CompressionAlgorithm;
  descriptor.CompressionMode = column.CompressionMode;
  auto carrier = std::make_unique<TVZTemporaryStream>(FDisableTempFiles);
  // Write mode, an empty record or a null field starts a new empty compressed stream; otherwise
  // the stored bytes are copied into the carrier, which is rewound, and the block count and
  // uncompressed size come from the stored descriptor.
  const int64_t slot =
      openMode == TVZBLOBOpenMode::bomWrite || record.empty() ? -1 : SlotOf(record, column);
  std::unique_ptr<TVZCompressedBLOBStream> compressed;
  if (slot < 0) {
    compressed = std::make_unique<TVZCompressedBLOBStream>(*carrier, descriptor, true, false);
  } else {
    TVZPartialTemporaryBLOBDescriptor stored;
    std::vector<uint8_t> data;
    FStore->Load(slot, stored, data);
    if (carrier->Write(data) != static_cast<int64_t>(data.size()))
      throw EVZException(30627, "Error writing to stream");
    carrier->SetPosition(0);
    descriptor.NumBlocks = stored.NumBlocks;
    descriptor.UncompressedSize = stored.UncompressedSize;
    compressed = std::make_unique<TVZCompressedBLOBStream>(*carrier, descriptor, false, false);
  }
  return std::make_unique<TVZDiskBlobStream>(std::move(carrier), std::move(compressed), fieldNo,
                                             openMode);
}

void TVZResultBlobManager::CopyBlobFromStreamToRecordBuffer(std::span<uint8_t> record,
                                                            int32_t fieldNo,
                                                            TVZDiskBlobStream& stream) {
  // An unmodified stream leaves the record as it was, so no new slot is stored.
  if (!stream.GetModified()) return;
  TVZTemporaryStream& carrier = stream.GetCarrier();
  std::vector<uint8_t> data(static_cast<size_t>(carrier.GetSize()));
  carrier.SetPosition(0);
  if (carrier.Read(data) != carrier.GetSize())
    throw EVZException(20162, "Cannot read BLOB field value");
  const TVZBLOBDescriptor& stored = stream.GetCompressedStream().GetBLOBDescriptor();
  TVZPartialTemporaryBLOBDescriptor descriptor;
  descriptor.NumBlocks = static_cast<int32_t>(stored.NumBlocks);
  descriptor.UncompressedSize = stored.UncompressedSize;
  // The compressed size is the number of carrier bytes taken.
  descriptor.CompressedSize = static_cast<int64_t>(data.size());
  WriteValue(record, Column(fieldNo), descriptor, data);
}

void TVZResultBlobManager::GetDirectBlobInfoFromRecordBuffer(
    std::span<const uint8_t> record, std::vector<uint8_t>& data,
    TVZPartialTemporaryBLOBDescriptor& descriptor, int32_t fieldNo) {
  // Outputs are reset first, so a null field answers empty data and a default descriptor.
  data.clear();
  descriptor = {};
  const int64_t slot = SlotOf(record, Column(fieldNo));
  if (slot >= 0) FStore->Load(slot, descriptor, data);
}

void TVZResultBlobManager::SetDirectBlobInfoFromRecordBuffer(
    std::span<uint8_t> record, std::span<const uint8_t> data,
    const TVZPartialTemporaryBLOBDescriptor& descriptor, int32_t fieldNo) {
  WriteValue(record, Column(fieldNo), descriptor, data);
}

void TVZResultBlobManager::ReleaseReplacedBlobs(std::span<const uint8_t> oldRecord,
                                                std::span<const uint8_t> newRecord) {
  for (const TVZBlobColumn& column : FLayout.Columns) {
    const int64_t oldSlot = SlotOf(oldRecord, column);
    // A slot is released only when the new record no longer holds it in that column: old 7 with
    // new 7 keeps it, old 7 with new null or 9 frees 7.
    if (oldSlot >= 0 && oldSlot != SlotOf(newRecord, column)) FStore->Release(oldSlot);
  }
}

void TVZResultBlobManager::ReleaseBlobs(std::span<const uint8_t> record) {
  for (const TVZBlobColumn& column : FLayout.Columns) {
    // Null fields have no slot and are passed over.
    const int64_t slot = SlotOf(record, column);
    if (slot >= 0) FStore->Release(slot);
  }
}

}  // namespace vz
