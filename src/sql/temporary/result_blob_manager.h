// The BLOB values of a temporary or in-memory table's records. A non-empty value written
// into a record buffer is kept in the table's store at once and its slot written into the
// field's first 8 bytes (signed 64-bit), the null bit cleared; an empty value sets the null
// bit instead. Values open as the same compressed streams as disk BLOBs (TVZDiskBlobStream:
// a carrier holding the stored bytes, read through the column's compression).
//
// Stores that can free values (in-memory tables) are told when a stored record lets go of a
// value: ReleaseReplacedBlobs on update, ReleaseBlobs on delete.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sql/temporary/result_blob_store.h"
#include "tables/blobs/blob_column.h"
#include "tables/blobs/blob_stream.h"
#include "tables/blobs/disk_blob_manager.h"

namespace vz {

class TVZResultBlobManager {
 public:
  TVZResultBlobManager(TVZBlobRecordLayout layout, std::unique_ptr<TVZResultBlobStore> store,
                       bool disableTempFiles);

  bool BlobFieldsPresent() const { return !FLayout.Columns.empty(); }
  TVZResultBlobStore& GetStore() const { return *FStore; }

  // The field's value as a stream: a new, empty value for bomWrite, without a record or for
  // a NULL field; otherwise the record's value. Raises 20149 for a column block size of 0.
  std::unique_ptr<TVZDiskBlobStream> CreateBlobStream(std::span<const uint8_t> record,
                                                      int32_t fieldNo, TVZBLOBOpenMode openMode);
  // When the stream was modified: stores its carrier's bytes and points the field at them.
  void CopyBlobFromStreamToRecordBuffer(std::span<uint8_t> record, int32_t fieldNo,
                                        TVZDiskBlobStream& stream);
  // The field's stored bytes and sizes (none for a NULL field).
  void GetDirectBlobInfoFromRecordBuffer(std::span<const uint8_t> record,
                                         std::vector<uint8_t>& data,
                                         TVZPartialTemporaryBLOBDescriptor& descriptor,
                                         int32_t fieldNo);
  // Stores the given bytes as the field's value (NULL when there are none).
  void SetDirectBlobInfoFromRecordBuffer(std::span<uint8_t> record, std::span<const uint8_t> data,
                                         const TVZPartialTemporaryBLOBDescriptor& descriptor,
                                         int32_t fieldNo);

  void ReleaseReplacedBlobs(std::span<const uint8_t> oldRecord, std::span<const uint8_t> newRecord);
  void ReleaseBlobs(std::span<const uint8_t> record);
  // Drops every value.
  void Empty() { FStore->Clear(); }

 private:
  const TVZBlobColumn& Column(int32_t fieldNo) const;
  // The slot of a non-NULL field, or -1.
  int64_t SlotOf(std::span<const uint8_t> record, const TVZBlobColumn& column) const;
  void WriteValue(std::span<uint8_t> record, const TVZBlobColumn& column,
                  const TVZPartialTemporaryBLOBDescriptor& descriptor,
                  std::span<const uint8_t> data);

  TVZBlobRecordLayout FLayout;
  std::unique_ptr<TVZResultBlobStore> FStore;
  bool FDisableTempFiles;
};

}  // namespace vz
