// The BLOB storage of one open table: reads stored values into the table's BLOB cache, stores
// modified cache entries on shared pages or on pages of their own, frees stored values, and
// opens values as streams. Record buffers are memory records (null bitmap first); a BLOB
// field's 10 bytes hold the stored reference and the cache handle (blob_reference.h).
//
// A value of stored size s goes to a shared page when s + 24 < D (D = page data size), else
// to pages of its own. Damaged pages raise the operation's engine error (reading 20162,
// deleting 20171, adding 20290) before anything is changed; page read errors pass through.
// All calls run under the table's lock; pages go through the page manager's session copies.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "storage/abstract_stream.h"
#include "storage/compression/blob_descriptor.h"
#include "storage/page_copy.h"
#include "storage/page_manager.h"
#include "tables/blobs/blob_cache.h"
#include "tables/blobs/blob_column.h"
#include "tables/blobs/blob_page_index.h"
#include "tables/blobs/blob_stream.h"

namespace vz {

// The stored bytes of a value handed between tables without decompressing.
struct TVZPartialTemporaryBLOBDescriptor {
  int32_t NumBlocks = 0;
  int64_t UncompressedSize = 0;
  int64_t CompressedSize = 0;
};

// The table's records in storage order, for emptying and checking the BLOB storage.
class TVZBlobRecordSource {
 public:
  virtual ~TVZBlobRecordSource() = default;
  // Calls `visit` with each record as a memory record.
  virtual void ForEachRecord(int32_t sessionID,
                             const std::function<void(std::span<uint8_t> record)>& visit) = 0;
};

// One thing the verification walk found wrong: the BLOB page, the item on it (-1 when the
// finding is about the page) and what is wrong.
struct TVZBlobFinding {
  int32_t PageNo = -1;
  int32_t ItemNo = -1;
  std::string What;

  bool operator==(const TVZBlobFinding&) const = default;
};

class TVZDiskBlobManager {
 public:
  TVZDiskBlobManager(TVZPageManager& pageManager, TVZBlobRecordLayout layout,
                     std::unique_ptr<TVZBlobPageIndex> pageIndex);
  // A disk table's: the layout of its field definitions, the B-tree BLOB page index.
  TVZDiskBlobManager(TVZPageManager& pageManager, const TVZFieldDefs& fieldDefs, int32_t tableID);
  // Frees remaining cache entries silently; CheckCacheReleased says whether any were left.
  ~TVZDiskBlobManager();
  TVZDiskBlobManager(const TVZDiskBlobManager&) = delete;
  TVZDiskBlobManager& operator=(const TVZDiskBlobManager&) = delete;

  // Raises 20150 "Blob cache not released" while cache entries remain.
  void CheckCacheReleased() const;
  size_t GetCacheEntryCount() const { return FCache.Count(); }

  // The page index root is kept in the table's definition (its last 4 bytes): created with a
  // table that has a BLOB column, opened with the table, its root read back for saving.
  void CreateBlobPageIndex(int32_t sessionID);
  void OpenBlobPageIndex(int32_t rootPageNo) { FPageIndex->OpenIndex(rootPageNo); }
  TVZBlobPageIndex& GetPageIndex() const { return *FPageIndex; }
  bool BlobFieldsPresent() const { return !FLayout.Columns.empty(); }

  // Links a cache entry with the stored value into the record buffer, unless the field has one
  // or its reference names no stored value.
  void ReadBlob(int32_t sessionID, std::span<uint8_t> record, int32_t fieldNo);
  // Stores the field's modified cache entry (a NULL field's only frees the stored value),
  // writes the reference and drops the entry.
  void WriteBlob(int32_t sessionID, std::span<uint8_t> record, int32_t fieldNo);
  void WriteBlobs(int32_t sessionID, std::span<uint8_t> record);
  // Frees the stored value of a non-NULL field; its reference becomes (-1, 65535).
  void DeleteBlob(int32_t sessionID, std::span<uint8_t> record, int32_t fieldNo);
  void DeleteBlobs(int32_t sessionID, std::span<uint8_t> record);

  // Writes the field's stored bytes to `stream` and sets the descriptor's NumBlocks and
  // UncompressedSize (0 and nothing written for a NULL field).
  void CopyBlobFromRecordBufferToStream(int32_t sessionID, std::span<uint8_t> record,
                                        TVZAbstractStream& stream, TVZBLOBDescriptor& descriptor,
                                        int32_t fieldNo);
  // When the stream was modified: a new modified cache entry with its carrying bytes replaces
  // the field's; the field is NULL when the carrying stream is empty.
  void CopyBlobFromStreamToRecordBuffer(std::span<uint8_t> record, int32_t fieldNo,
                                        TVZDiskBlobStream& stream);
  // Drops the field's cache entry (a modified one only with forceClear) and zeroes the handle.
  void ClearBlobInRecordBuffer(std::span<uint8_t> record, int32_t fieldNo, bool forceClear);
  void ClearBlobsInRecordBuffer(std::span<uint8_t> record, bool forceClear);

  // Opens the field's value as a stream: a new, empty value for bomWrite, without a record or
  // for a NULL field; otherwise the value of the record. Raises 20149 for a column block size
  // of 0, 20248 for a negative value size; on an error the field's cache entry is dropped.
  std::unique_ptr<TVZDiskBlobStream> CreateBlobStream(int32_t sessionID, std::span<uint8_t> record,
                                                      int32_t fieldNo, TVZBLOBOpenMode openMode,
                                                      bool disableTempFiles = false);

  // Makes `stream`, which CreateBlobStream gave for reading and which is no longer in use,
  // the field's value for reading again, keeping its objects and its carrier's memory.
  // False, leaving the stream unusable, when it cannot serve: its carrier moved to a file or
  // has the other temporary-file setting, or the field has no stored value to read (a new
  // stream is then opened). Errors as CreateBlobStream.
  bool ReopenBlobStreamForRead(int32_t sessionID, std::span<uint8_t> record, int32_t fieldNo,
                               TVZDiskBlobStream& stream, bool disableTempFiles);
  // The same for a stream CreateBlobStream gave with bomWrite, whose value went into its
  // record buffer: makes it a new, empty value of the field. False, leaving it unusable,
  // when its carrier moved to a file or has the other temporary-file setting.
  bool ReopenBlobStreamForWrite(int32_t fieldNo, TVZDiskBlobStream& stream, bool disableTempFiles);
  // The whole value of a field read without a stream, when that is a plain copy: an
  // uncompressed column, no cache entry, the value NULL or on a shared page. False (nothing
  // done) otherwise; the errors are those of reading the value's stream.
  bool ReadSharedValue(int32_t sessionID, std::span<uint8_t> record, int32_t fieldNo,
                       std::string& bytes);

  // The field's stored bytes and their sizes, for copying without decompressing; a NULL field
  // gives zeros and no bytes. A value that cannot be read raises 20291.
  void GetDirectBlobInfoFromRecordBuffer(int32_t sessionID, std::span<uint8_t> record,
                                         std::vector<uint8_t>& data,
                                         TVZPartialTemporaryBLOBDescriptor& descriptor,
                                         int32_t fieldNo);
  // Makes the given stored bytes the field's new (modified) value.
  void SetDirectBlobInfoFromRecordBuffer(std::span<uint8_t> record, std::span<const uint8_t> data,
                                         const TVZPartialTemporaryBLOBDescriptor& descriptor,
                                         int32_t fieldNo);

  // Frees every stored value of the table and empties the page index.
  void Empty(int32_t sessionID, TVZBlobRecordSource& records);
  // Empties, then drops the page index.
  void Delete(int32_t sessionID, TVZBlobRecordSource& records);

  // Walks the page index, its shared pages and every record's BLOB references (values read
  // and, for compressed columns, decompressed); changes nothing. `pages`, when given,
  // receives the BLOB pages found: the listed shared pages and those of values on own pages.
  std::vector<TVZBlobFinding> Verify(int32_t sessionID, TVZBlobRecordSource& records,
                                     std::vector<int32_t>* pages = nullptr);

 private:
  const TVZBlobColumn& Column(int32_t fieldNo) const;
  std::span<uint8_t> FieldOf(std::span<uint8_t> record, const TVZBlobColumn& column) const;
  TVZDiskBLOBCache* CacheEntry(std::span<uint8_t> field) const;
  void ReplaceCacheEntry(std::span<uint8_t> field, std::unique_ptr<TVZDiskBLOBCache> entry);

  void ReadStoredValue(int32_t sessionID, TVZPageItemID reference, TVZDiskBLOBCache& blob);
  // The descriptor of a new stream of the column; 20149 for a block size of 0.
  TVZBLOBDescriptor StreamDescriptor(const TVZBlobColumn& column) const;
  // Fills `carrier` with the field's stored value and opens it; on an error the field's
  // cache entry is dropped.
  std::unique_ptr<TVZCompressedBLOBStream> OpenStoredValue(
      int32_t sessionID, std::span<uint8_t> record, int32_t fieldNo, TVZBLOBOpenMode openMode,
      TVZTemporaryStream& carrier, TVZBLOBDescriptor descriptor);
  // For a field without a cache entry whose reference names a value on a shared page: writes
  // the stored bytes straight from the page to `stream`, as CopyBlobFromRecordBufferToStream
  // would, without a cache entry. False (nothing done) for any other field.
  bool CopySharedValueToStream(int32_t sessionID, std::span<uint8_t> record,
                               TVZAbstractStream& stream, TVZBLOBDescriptor& descriptor,
                               int32_t fieldNo);
  // The same for a field without a cache entry whose reference names a value on pages of its
  // own: the pages go straight to `stream`, without a cache entry in between.
  bool CopyOwnPagesValueToStream(int32_t sessionID, std::span<uint8_t> record,
                                 TVZAbstractStream& stream, TVZBLOBDescriptor& descriptor,
                                 int32_t fieldNo);
  // Runs `use` on the stored bytes and header of the value a field without a cache entry names
  // on a shared page (nullptr for an item gone from its page), while the page is fetched or
  // from the copy of the page the last such read took. False (nothing done) for any other
  // field.
  template <typename Use>
  bool UseSharedValue(int32_t sessionID, std::span<uint8_t> record, int32_t fieldNo, Use&& use);
  // Runs `action` with the layout the reference names (true: pages of its own).
  void ForLayoutOf(int32_t sessionID, TVZPageItemID reference,
                   const std::function<void(bool ownPages)>& action);
  void ReadShared(int32_t sessionID, TVZPageItemID reference, TVZDiskBLOBCache& blob);
  void DeleteStoredValue(int32_t sessionID, TVZPageItemID reference);
  void DeleteShared(int32_t sessionID, TVZPageItemID reference);
  TVZPageItemID StoreValue(int32_t sessionID, const TVZDiskBLOBCache& blob);
  TVZPageItemID StoreShared(int32_t sessionID, const TVZDiskBLOBCache& blob);

  TVZPageManager& LPageManager;
  TVZBlobRecordLayout FLayout;
  std::unique_ptr<TVZBlobPageIndex> FPageIndex;
  TVZBlobCacheList FCache;
  // The shared page of the last value read: the next values of a scan are mostly on it.
  TVZPageCopy FSharedPageCopy;
};

}  // namespace vz
