/*
 * Keeps the BLOB values of one table's records on disk and moves them between pages, the cache and
 * streams. A record field holds a stored reference and a cache handle; ReadBlob turns the
 * reference into a cache entry, and WriteBlob frees the old stored value and stores a modified
 * entry either on a shared page tracked by FPageIndex or on pages of its own. Streams are opened
 * by copying stored bytes into a temporary carrier and wrapping it in a compressed BLOB stream.
 * For reading, a value is first copied straight from its shared page or its own pages, and only
 * otherwise through a cache entry. A modified entry must be in the cache, from
 * CopyBlobFromStreamToRecordBuffer or SetDirectBlobInfoFromRecordBuffer, before WriteBlob can
 * store it, and every entry must be cleared before CheckCacheReleased passes.
 */
#include "tables/blobs/disk_blob_manager.h"

#include <cstring>
#include <optional>

#include "storage/exception.h"
#include "storage/fetched_page.h"
#include "tables/blobs/blob_damage.h"
#include "tables/blobs/blob_entry_header.h"
#include "tables/blobs/blob_reference.h"
#include "tables/blobs/disk_blob_page_index.h"
#include "tables/blobs/own_blob_pages.h"
#include "tables/blobs/small_blob_page.h"

namespace vz {

// FSharedPageCopy is built on the same page manager as every other page access here, so its copy
// comes from the same session pages.
TVZDiskBlobManager::TVZDiskBlobManager(TVZPageManager& pageManager, TVZBlobRecordLayout layout,
                                       std::unique_ptr<TVZBlobPageIndex> pageIndex)
    : LPageManager(pageManager),
      FLayout(std::move(layout)),
      FPageIndex(std::move(pageIndex)),
      FSharedPageCopy(pageManager) {}

// Delegates to the main constructor, which builds a TVZDiskBlobPageIndex for tableID on the same
// page manager.
TVZDiskBlobManager::TVZDiskBlobManager(TVZPageManager& pageManager, const TVZFieldDefs& fieldDefs,
                                       int32_t tableID)
    : TVZDiskBlobManager(pageManager, BlobRecordLayoutFromFieldDefs(fieldDefs),
                         std::make_unique<TVZDiskBlobPageIndex>(pageManager, tableID)) {}

TVZDiskBlobManager::~TVZDiskBlobManager() = default;

void TVZDiskBlobManager::CheckCacheReleased() const {
  if (FCache.Count() > 0) throw EVZException(20150, "Blob cache not released");
}

void TVZDiskBlobManager::CreateBlobPageIndex(int32_t sessionID) {
  FPageIndex->CreateIndex(sessionID);
}

// Linear search over the layout's columns; an unknown fieldNo raises 20172, the same error FieldOf
// gives for a record too short for the field.
const TVZBlobColumn& TVZDiskBlobManager::Column(int32_t fieldNo) const {
  for (const TVZBlobColumn& column : FLayout.Columns) {
    if (column.FieldNo == fieldNo) return column;
  }
  throw EVZException(20172, "Invalid blob field ID");
}

std::span<uint8_t> TVZDiskBlobManager::FieldOf(std::span<uint8_t> record,
                                               const TVZBlobColumn& column) const {
  // The bitmap takes one bit per field, rounded up to whole bytes: 10 fields give 2 bytes. offset
  // is compared with the size before the subtraction so that it cannot wrap: a 40-byte record with
  // the field at offset 32 leaves 8 bytes, fewer than the 10-byte field, and raises 20172.
  const auto nullBitmap = static_cast<size_t>((FLayout.FieldCount + 7) / 8);
  const auto offset = static_cast<size_t>(column.MemoryOffset);
  if (column.MemoryOffset < 0 || record.size() < nullBitmap || offset > record.size() ||
      record.size() - offset < kBlobMemoryFieldSize) {
    throw EVZException(20172, "Invalid blob field ID");
  }
  return record.subspan(offset, kBlobMemoryFieldSize);
}

// Looks up the handle kept in the field; callers treat nullptr as a field with no cache entry.
TVZDiskBLOBCache* TVZDiskBlobManager::CacheEntry(std::span<uint8_t> field) const {
  return FCache.Find(ReadBlobCacheHandle(field));
}

// The old entry is removed before the new handle is written, and a null entry writes handle 0. The
// field therefore never keeps the handle of a removed entry.
void TVZDiskBlobManager::ReplaceCacheEntry(std::span<uint8_t> field,
                                           std::unique_ptr<TVZDiskBLOBCache> entry) {
  FCache.Remove(ReadBlobCacheHandle(field));
  WriteBlobCacheHandle(field, entry ? FCache.Add(std::move(entry)) : 0);
}

// Item number 255 names either layout: the page content decides which is tried first, and
// the other is tried when that fails.
void TVZDiskBlobManager::ForLayoutOf(int32_t sessionID, TVZPageItemID reference,
                                     const std::function<void(bool ownPages)>& action) {
  // Any other item number decides the layout directly: kOwnPagesItemNo means pages of its own, and
  // every other number means an item on a shared page.
  if (reference.PageItemNo != kAmbiguousItemNo) {
    action(reference.PageItemNo == kOwnPagesItemNo);
    return;
  }
  // The first-page test picks the order of the attempts. If the first attempt raises, the action
  // runs a second time with the other layout, and the second attempt's error is what propagates.
  // Actions must therefore undo any partial state at their start.
  const bool ownFirst =
      TVZOwnBlobPages(LPageManager, sessionID).PassesFirstPageTest(reference.PageNo);
  try {
    action(ownFirst);
  } catch (const EVZBlobDamage&) {
    action(!ownFirst);
  } catch (const EVZException&) {
    action(!ownFirst);
  }
}

void TVZDiskBlobManager::ReadShared(int32_t sessionID, TVZPageItemID reference,
                                    TVZDiskBLOBCache& blob) {
  // Fetching with ptTableBlob makes the page manager check the page type before the item is read.
  TVZFetchedPage page(LPageManager, sessionID, reference.PageNo, TVZPageType::ptTableBlob);
  TVZSmallBlobPage(page.Get()).ReadBlob(blob, reference.PageItemNo);
}

void TVZDiskBlobManager::ReadStoredValue(int32_t sessionID, TVZPageItemID reference,
                                         TVZDiskBLOBCache& blob) {
  // Damage found by the last attempt becomes the reading error 20162; any other EVZException, such
  // as a page read error, passes through unchanged.
  try {
    ForLayoutOf(sessionID, reference, [&](bool ownPages) {
      // Cleared on each attempt, since ForLayoutOf can run this lambda twice and a failed first
      // read may have left it half filled.
      blob = {};
      if (ownPages) {
        TVZOwnBlobPages(LPageManager, sessionID).Read(reference.PageNo, blob);
      } else {
        ReadShared(sessionID, reference, blob);
      }
    });
  } catch (const EVZBlobDamage&) {
    throw EVZException(20162, "Cannot read BLOB field value");
  }
}

void TVZDiskBlobManager::ReadBlob(int32_t sessionID, std::span<uint8_t> record, int32_t fieldNo) {
  const std::span<uint8_t> field = FieldOf(record, Column(fieldNo));
  // An existing entry is kept, because it may hold a modified value that has not been stored yet.
  if (CacheEntry(field) != nullptr) return;
  const TVZPageItemID reference = ReadBlobReference(field);
  if (!NamesStoredValue(reference)) return;
  // The entry is linked only after the read succeeds, so a failed read leaves the field's handle
  // as it was.
  auto entry = std::make_unique<TVZDiskBLOBCache>();
  ReadStoredValue(sessionID, reference, *entry);
  ReplaceCacheEntry(field, std::move(entry));
}

// Checks the page and the page index before changing either.
void TVZDiskBlobManager::DeleteShared(int32_t sessionID, TVZPageItemID reference) {
  // Set inside the block but acted on after it, so the fetched page object is gone before the page
  // is removed.
  bool pageEmptied = false;
  {
    TVZFetchedPage page(LPageManager, sessionID, reference.PageNo, TVZPageType::ptTableBlob);
    TVZSmallBlobPage view(page.Get());
    int64_t size = 0;
    // Size 0 after the scan means no entry carries the item number, and nothing has been changed
    // when 20171 is raised.
    for (const TVZSmallBlobEntry& entry : view.Entries()) {
      if (entry.ItemNo() == reference.PageItemNo) size = entry.Size();
    }
    if (size == 0) throw EVZException(20171, "Cannot find blob field");
    const int32_t used = FPageIndex->GetBlobPageAllocatedSpace(sessionID, reference.PageNo);
    // The index must already account for at least this value's bytes. Otherwise EVZBlobDamage is
    // raised before any change; for item 255, ForLayoutOf then tries the own-pages layout instead.
    if (used < size) {
      throw EVZBlobDamage(reference.PageNo, "page index lists " + std::to_string(used) +
                                                " used bytes for a value of " +
                                                std::to_string(size));
    }
    view.DeleteBlob(reference.PageItemNo);
    page.MarkDirty();
    // Checked after the delete: a page whose last item just went is emptied.
    pageEmptied = view.GetBlobCount() == 0;
    // An emptied page is released at the commit: nothing is stored on it before.
    if (!pageEmptied)
      LPageManager.FreeItemNumber(sessionID, reference.PageNo, reference.PageItemNo);
    // An emptied page leaves the index whatever its entry said.
    FPageIndex->DeleteBlob(sessionID, pageEmptied ? used : static_cast<int32_t>(size),
                           reference.PageNo);
  }
  if (pageEmptied) LPageManager.RemovePage(sessionID, reference.PageNo);
}

void TVZDiskBlobManager::DeleteStoredValue(int32_t sessionID, TVZPageItemID reference) {
  // Damage from the last layout tried becomes the deleting error 20171.
  try {
    ForLayoutOf(sessionID, reference, [&](bool ownPages) {
      if (ownPages) {
        TVZOwnBlobPages(LPageManager, sessionID).Delete(reference.PageNo);
      } else {
        DeleteShared(sessionID, reference);
      }
    });
  } catch (const EVZBlobDamage&) {
    throw EVZException(20171, "Cannot find blob field");
  }
}

TVZPageItemID TVZDiskBlobManager::StoreShared(int32_t sessionID, const TVZDiskBLOBCache& blob) {
  // The page index counts each value with its entry header, so a 1000-byte value adds kSize + 1000
  // to its page's used bytes.
  const auto size = static_cast<int32_t>(TVZBlobEntryHeader::kSize + blob.BlobData.size());
  int32_t pageNo = -1;
  std::optional<TVZFetchedPage> page;
  int32_t sizeInIndex = 0;
  // Reuses a page the index says has room, and learns through sizeInIndex how much the index lists
  // as used there. Otherwise a fresh page is added and zeroed, so AddBlob starts from an empty
  // page.
  if (FPageIndex->FindPageForNewBlob(sessionID, size, pageNo, sizeInIndex)) {
    page.emplace(LPageManager, sessionID, pageNo, TVZPageType::ptTableBlob);
  } else {
    page.emplace(LPageManager, LPageManager.AddPage(sessionID, TVZPageType::ptTableBlob));
    std::memset((*page)->PageData(), 0, (*page)->PageDataSize());
    pageNo = (*page)->GetPageNo();
  }
  // Marked dirty before AddBlob writes the item into the page data.
  page->MarkDirty();
  const TVZPageItemID reference =
      TVZSmallBlobPage(page->Get())
          .AddBlob(blob, sizeInIndex, LPageManager.FreedItemNumbers(sessionID, pageNo));
  // The index is updated only after AddBlob returns, so a failed add leaves the index's used bytes
  // unchanged.
  FPageIndex->AddBlob(sessionID, size, pageNo);
  return reference;
}

TVZPageItemID TVZDiskBlobManager::StoreValue(int32_t sessionID, const TVZDiskBLOBCache& blob) {
  // FitsOnSharedPage applies the size rule given in the header; larger values are written to pages
  // of their own.
  if (FitsOnSharedPage(static_cast<int64_t>(blob.BlobData.size()), LPageManager.GetPageDataSize()))
    return StoreShared(sessionID, blob);
  return TVZOwnBlobPages(LPageManager, sessionID).Write(blob);
}

// The old value goes first, so that its room can take the new one; the record never keeps a
// reference to freed pages, even when storing the new value fails.
void TVZDiskBlobManager::WriteBlob(int32_t sessionID, std::span<uint8_t> record, int32_t fieldNo) {
  const std::span<uint8_t> field = FieldOf(record, Column(fieldNo));
  TVZDiskBLOBCache* entry = CacheEntry(field);
  // Only a modified entry is stored; a field without one keeps its reference untouched.
  if (entry == nullptr || !entry->Modified) return;
  const TVZPageItemID reference = ReadBlobReference(field);
  if (NamesStoredValue(reference)) {
    DeleteStoredValue(sessionID, reference);
    // The reference is marked deleted before the new value is stored. If StoreValue throws, the
    // field names no freed page, and the entry stays modified in the cache.
    WriteBlobReference(field, kDeletedBlobReference);
  }
  // A value written and then cleared (a default the row replaced by NULL) is not stored.
  if (entry->UncompressedSize > 0 && !IsFieldNull(record, fieldNo))
    WriteBlobReference(field, StoreValue(sessionID, *entry));
  entry->Modified = false;
  // Handle 0 after this, so a later ReadBlob loads the value back from its new stored place.
  ReplaceCacheEntry(field, nullptr);
}

void TVZDiskBlobManager::WriteBlobs(int32_t sessionID, std::span<uint8_t> record) {
  for (const TVZBlobColumn& column : FLayout.Columns) WriteBlob(sessionID, record, column.FieldNo);
}

void TVZDiskBlobManager::DeleteBlob(int32_t sessionID, std::span<uint8_t> record, int32_t fieldNo) {
  // The field is checked before the NULL test, so an invalid field raises 20172 even for a NULL
  // field. A NULL field's reference is left alone.
  const std::span<uint8_t> field = FieldOf(record, Column(fieldNo));
  if (IsFieldNull(record, fieldNo)) return;
  const TVZPageItemID reference = ReadBlobReference(field);
  if (!NamesStoredValue(reference)) return;
  DeleteStoredValue(sessionID, reference);
  WriteBlobReference(field, kDeletedBlobReference);
}

void TVZDiskBlobManager::DeleteBlobs(int32_t sessionID, std::span<uint8_t> record) {
  for (const TVZBlobColumn& column : FLayout.Columns) DeleteBlob(sessionID, record, column.FieldNo);
}

void TVZDiskBlobManager::CopyBlobFromRecordBufferToStream(int32_t sessionID,
                                                          std::span<uint8_t> record,
                                                          TVZAbstractStream& stream,
                                                          TVZBLOBDescriptor& descriptor,
                                                          int32_t fieldNo) {
  const std::span<uint8_t> field = FieldOf(record, Column(fieldNo));
  // Zeroed first, so a NULL field or a reference naming nothing yields 0 blocks and size 0 with
  // nothing written.
  descriptor.NumBlocks = 0;
  descriptor.UncompressedSize = 0;
  if (IsFieldNull(record, fieldNo)) return;
  // Leaves a cache entry linked in the record, which ClearBlobInRecordBuffer must drop before
  // CheckCacheReleased passes.
  ReadBlob(sessionID, record, fieldNo);
  const TVZDiskBLOBCache* entry = CacheEntry(field);
  // A reference that names nothing, or an item gone from its page, is an empty value.
  if (entry == nullptr) return;
  // A short write raises the reading error 20162.
  if (stream.Write(entry->BlobData) != static_cast<int64_t>(entry->BlobData.size()))
    throw EVZException(20162, "Cannot read BLOB field value");
  descriptor.NumBlocks = entry->NumBlocks;
  descriptor.UncompressedSize = entry->UncompressedSize;
}

template <typename Use>
bool TVZDiskBlobManager::UseSharedValue(int32_t sessionID, std::span<uint8_t> record,
                                        int32_t fieldNo, Use&& use) {
  const std::span<uint8_t> field = FieldOf(record, Column(fieldNo));
  // A field with a cache entry is skipped, because that entry may differ from the stored bytes.
  if (CacheEntry(field) != nullptr) return false;
  const TVZPageItemID reference = ReadBlobReference(field);
  // Item 255 is skipped as well, because only ForLayoutOf's probing can tell which layout it
  // names.
  if (!NamesStoredValue(reference) || reference.PageItemNo == kOwnPagesItemNo ||
      reference.PageItemNo == kAmbiguousItemNo) {
    return false;
  }
  FSharedPageCopy.ReadPage(
      nullptr, sessionID, reference.PageNo, TVZPageType::ptTableBlob, [&](TVZPage& page) {
        std::optional<TVZSmallBlobEntry> entry;
        try {
          // Damage found while looking up the entry becomes 20162, the same error ReadStoredValue
          // gives.
          entry = TVZSmallBlobPage(page).FindEntry(reference.PageItemNo);
        } catch (const EVZBlobDamage&) {
          throw EVZException(20162, "Cannot read BLOB field value");
        }
        // An item gone from its page is an empty value.
        if (!entry) {
          use(std::span<const uint8_t>(), nullptr);
          return;
        }
        // The value's bytes follow its entry header at the entry's offset. The span points into
        // the page and is valid only during `use`, so `use` must copy what it keeps.
        const auto size = static_cast<size_t>(entry->Header.StoredSize);
        const uint8_t* bytes = page.PageData() + entry->Offset + TVZBlobEntryHeader::kSize;
        use(std::span<const uint8_t>(bytes, size), &entry->Header);
      });
  // True also for an item gone from its page: the field was handled, as an empty value.
  return true;
}

bool TVZDiskBlobManager::CopySharedValueToStream(int32_t sessionID, std::span<uint8_t> record,
                                                 TVZAbstractStream& stream,
                                                 TVZBLOBDescriptor& descriptor, int32_t fieldNo) {
  // Zeroed first, so a missing item leaves 0 blocks and size 0 with nothing written.
  descriptor.NumBlocks = 0;
  descriptor.UncompressedSize = 0;
  return UseSharedValue(sessionID, record, fieldNo,
                        [&](std::span<const uint8_t> stored, const TVZBlobEntryHeader* header) {
                          if (header == nullptr) return;
                          if (stream.Write(stored) != static_cast<int64_t>(stored.size()))
                            throw EVZException(20162, "Cannot read BLOB field value");
                          descriptor.NumBlocks = header->NumBlocks;
                          descriptor.UncompressedSize = header->UncompressedSize;
                        });
}

bool TVZDiskBlobManager::CopyOwnPagesValueToStream(int32_t sessionID, std::span<uint8_t> record,
                                                   TVZAbstractStream& stream,
                                                   TVZBLOBDescriptor& descriptor, int32_t fieldNo) {
  const std::span<uint8_t> field = FieldOf(record, Column(fieldNo));
  if (CacheEntry(field) != nullptr) return false;
  const TVZPageItemID reference = ReadBlobReference(field);
  // Only the explicit own-pages item number; item 255 falls back to the cache path in
  // OpenStoredValue.
  if (!NamesStoredValue(reference) || reference.PageItemNo != kOwnPagesItemNo) return false;
  TVZBlobEntryHeader header;
  try {
    header = TVZOwnBlobPages(LPageManager, sessionID).CopyTo(reference.PageNo, stream);
  } catch (const EVZBlobDamage&) {
    throw EVZException(20162, "Cannot read BLOB field value");
  }
  descriptor.NumBlocks = header.NumBlocks;
  descriptor.UncompressedSize = header.UncompressedSize;
  return true;
}

bool TVZDiskBlobManager::ReadSharedValue(int32_t sessionID, std::span<uint8_t> record,
                                         int32_t fieldNo, std::string& bytes) {
  const TVZBlobColumn& column = Column(fieldNo);
  // Compressed columns, and columns with no positive block size, return false, so the caller opens
  // a stream instead.
  if (column.BlockSize <= 0 || column.CompressionAlgorithm != TVZCompressionAlgorithm::acaNone)
    return false;
  // An empty record or a NULL field is an empty value, and true is returned without touching any
  // page.
  if (record.empty() || IsFieldNull(record, fieldNo)) {
    bytes.clear();
    return true;
  }
  // The checks an uncompressed stream makes when it opens on the stored bytes.
  return UseSharedValue(
      sessionID, record, fieldNo,
      [&](std::span<const uint8_t> stored, const TVZBlobEntryHeader* header) {
        const int64_t size = header == nullptr ? 0 : header->UncompressedSize;
        // Example: 100 stored bytes and a header size of 120 raise 10081 with 100 and 120. A
        // stored span longer than the size is allowed, and only its first `size` bytes are copied.
        if (size < 0) throw EVZException(20248, "Invalid blob field size");
        if (size > static_cast<int64_t>(stored.size())) {
          throw EVZException(10081, "Stream size = %d too small. Should be at least = %d",
                             {static_cast<int64_t>(stored.size()), size});
        }
        bytes.assign(reinterpret_cast<const char*>(stored.data()), static_cast<size_t>(size));
      });
}

void TVZDiskBlobManager::CopyBlobFromStreamToRecordBuffer(std::span<uint8_t> record,
                                                          int32_t fieldNo,
                                                          TVZDiskBlobStream& stream) {
  // The field is checked even when the stream was not modified, so an invalid field still raises
  // 20172.
  const std::span<uint8_t> field = FieldOf(record, Column(fieldNo));
  if (!stream.GetModified()) return;
  TVZTemporaryStream& carrier = stream.GetCarrier();
  auto entry = std::make_unique<TVZDiskBLOBCache>();
  entry->BlobData.resize(static_cast<size_t>(carrier.GetSize()));
  // The carrier is rewound and read whole; a short read raises 20162 before anything in the record
  // changes.
  carrier.SetPosition(0);
  if (carrier.Read(entry->BlobData) != carrier.GetSize())
    throw EVZException(20162, "Cannot read BLOB field value");
  const TVZBLOBDescriptor& descriptor = stream.GetCompressedStream().GetBLOBDescriptor();
  entry->NumBlocks = static_cast<int32_t>(descriptor.NumBlocks);
  entry->UncompressedSize = descriptor.UncompressedSize;
  entry->Modified = true;
  // An empty carrier makes the field NULL while its entry stays modified, so WriteBlob frees the
  // old stored value and stores nothing.
  SetFieldNull(record, fieldNo, entry->BlobData.empty());
  ReplaceCacheEntry(field, std::move(entry));
}

void TVZDiskBlobManager::ClearBlobInRecordBuffer(std::span<uint8_t> record, int32_t fieldNo,
                                                 bool forceClear) {
  const std::span<uint8_t> field = FieldOf(record, Column(fieldNo));
  // Handle 0 links nothing (a value read straight from its page leaves it so).
  if (ReadBlobCacheHandle(field) == 0) return;
  const TVZDiskBLOBCache* entry = CacheEntry(field);
  // A modified entry holds a value not yet stored, so it survives unless forceClear is set.
  if (entry != nullptr && entry->Modified && !forceClear) return;
  ReplaceCacheEntry(field, nullptr);
}

void TVZDiskBlobManager::ClearBlobsInRecordBuffer(std::span<uint8_t> record, bool forceClear) {
  for (const TVZBlobColumn& column : FLayout.Columns)
    ClearBlobInRecordBuffer(record, column.FieldNo, forceClear);
}

TVZBLOBDescriptor TVZDiskBlobManager::StreamDescriptor(const TVZBlobColumn& column) const {
  // Only the column settings are filled in; NumBlocks and UncompressedSize come from the stored
  // value, or stay at their defaults for a new value.
  if (column.BlockSize <= 0) throw EVZException(20149, "Stream block size = 0 is not allowed");
  TVZBLOBDescriptor descriptor;
  descriptor.BlockSize = column.BlockSize;
  descriptor.CompressionAlgorithm = column.CompressionAlgorithm;
  descriptor.CompressionMode = column.CompressionMode;
  return descriptor;
}

std::unique_ptr<TVZCompressedBLOBStream> TVZDiskBlobManager::OpenStoredValue(
    int32_t sessionID, std::span<uint8_t> record, int32_t fieldNo, TVZBLOBOpenMode openMode,
    TVZTemporaryStream& carrier, TVZBLOBDescriptor descriptor) {
  try {
    // Reading tries the shared page, then the own pages, straight into the carrier without a cache
    // entry. Other modes, and references these do not take such as item 255, go through ReadBlob
    // and leave a cache entry.
    if (openMode != TVZBLOBOpenMode::bomRead ||
        (!CopySharedValueToStream(sessionID, record, carrier, descriptor, fieldNo) &&
         !CopyOwnPagesValueToStream(sessionID, record, carrier, descriptor, fieldNo))) {
      CopyBlobFromRecordBufferToStream(sessionID, record, carrier, descriptor, fieldNo);
    }
    // Rewound so that the compressed stream reads the value from its first byte.
    carrier.SetPosition(0);
    if (descriptor.UncompressedSize < 0) throw EVZException(20248, "Invalid blob field size");
    return std::make_unique<TVZCompressedBLOBStream>(carrier, descriptor, false, false);
  } catch (...) {
    // Without forceClear, only an unmodified entry is dropped, so a pending modified value
    // outlives the failed open.
    ClearBlobInRecordBuffer(record, fieldNo, false);
    throw;
  }
}

std::unique_ptr<TVZDiskBlobStream> TVZDiskBlobManager::CreateBlobStream(int32_t sessionID,
                                                                        std::span<uint8_t> record,
                                                                        int32_t fieldNo,
                                                                        TVZBLOBOpenMode openMode,
                                                                        bool disableTempFiles) {
  // Built first, so a block size of 0 raises 20149 before any carrier exists.
  const TVZBLOBDescriptor descriptor = StreamDescriptor(Column(fieldNo));
  auto carrier = std::make_unique<TVZTemporaryStream>(disableTempFiles);
  const bool newValue =
      openMode == TVZBLOBOpenMode::bomWrite || record.empty() || IsFieldNull(record, fieldNo);
  // A new value wraps the empty carrier with `true` as third argument; a stored value is copied
  // into the carrier first and wrapped with `false`.
  std::unique_ptr<TVZCompressedBLOBStream> compressed =
      newValue ? std::make_unique<TVZCompressedBLOBStream>(*carrier, descriptor, true, false)
               : OpenStoredValue(sessionID, record, fieldNo, openMode, *carrier, descriptor);
  return std::make_unique<TVZDiskBlobStream>(std::move(carrier), std::move(compressed), fieldNo,
                                             openMode);
}

bool TVZDiskBlobManager::ReopenBlobStreamForRead(int32_t sessionID, std::span<uint8_t> record,
                                                 int32_t fieldNo, TVZDiskBlobStream& stream,
                                                 bool disableTempFiles) {
  const TVZBLOBDescriptor descriptor = StreamDescriptor(Column(fieldNo));
  TVZTemporaryStream& carrier = stream.GetCarrier();
  // A carrier that moved to a file, or was made with the other temporary-file setting, is not
  // reused; neither is a stream for a field that has no value.
  if (record.empty() || IsFieldNull(record, fieldNo) || !carrier.GetInMemory() ||
      carrier.GetDisableTempFiles() != disableTempFiles) {
    return false;
  }
  // The memory the last value took stays allocated for the next.
  carrier.SetSize(0);
  carrier.SetPosition(0);
  carrier.SetModified(false);
  // OpenStoredValue runs before Reopen, so if it throws the stream keeps its old compressed stream
  // object.
  stream.Reopen(
      OpenStoredValue(sessionID, record, fieldNo, TVZBLOBOpenMode::bomRead, carrier, descriptor),
      fieldNo, TVZBLOBOpenMode::bomRead);
  return true;
}

bool TVZDiskBlobManager::ReopenBlobStreamForWrite(int32_t fieldNo, TVZDiskBlobStream& stream,
                                                  bool disableTempFiles) {
  const TVZBLOBDescriptor descriptor = StreamDescriptor(Column(fieldNo));
  TVZTemporaryStream& carrier = stream.GetCarrier();
  if (!carrier.GetInMemory() || carrier.GetDisableTempFiles() != disableTempFiles) return false;
  // The memory the last value took stays allocated for the next.
  carrier.SetSize(0);
  carrier.SetPosition(0);
  carrier.SetModified(false);
  stream.Reopen(std::make_unique<TVZCompressedBLOBStream>(carrier, descriptor, true, false),
                fieldNo, TVZBLOBOpenMode::bomWrite);
  return true;
}

void TVZDiskBlobManager::GetDirectBlobInfoFromRecordBuffer(
    int32_t sessionID, std::span<uint8_t> record, std::vector<uint8_t>& data,
    TVZPartialTemporaryBLOBDescriptor& descriptor, int32_t fieldNo) {
  const std::span<uint8_t> field = FieldOf(record, Column(fieldNo));
  // Cleared first, so a NULL field or an unreadable reference gives no bytes and zero sizes.
  data.clear();
  descriptor = {};
  if (IsFieldNull(record, fieldNo)) return;
  try {
    ReadBlob(sessionID, record, fieldNo);
  } catch (const EVZException& error) {
    // Only the reading error 20162 is renamed to 20291; page read errors and every other error
    // pass through unchanged.
    if (error.NativeError() != 20162) throw;
    throw EVZException(20291, "Cannot read BLOB field value");
  }
  const TVZDiskBLOBCache* entry = CacheEntry(field);
  if (entry == nullptr) return;
  data = entry->BlobData;
  descriptor.NumBlocks = entry->NumBlocks;
  descriptor.UncompressedSize = entry->UncompressedSize;
  // The compressed size is the count of stored bytes, which is what the target table receives.
  descriptor.CompressedSize = static_cast<int64_t>(entry->BlobData.size());
}

void TVZDiskBlobManager::SetDirectBlobInfoFromRecordBuffer(
    std::span<uint8_t> record, std::span<const uint8_t> data,
    const TVZPartialTemporaryBLOBDescriptor& descriptor, int32_t fieldNo) {
  const std::span<uint8_t> field = FieldOf(record, Column(fieldNo));
  auto entry = std::make_unique<TVZDiskBLOBCache>();
  entry->BlobData.assign(data.begin(), data.end());
  entry->NumBlocks = descriptor.NumBlocks;
  // Empty data is a NULL field of size 0 whatever the descriptor says, so WriteBlob stores nothing
  // for it.
  entry->UncompressedSize = data.empty() ? 0 : descriptor.UncompressedSize;
  entry->Modified = true;
  SetFieldNull(record, fieldNo, data.empty());
  ReplaceCacheEntry(field, std::move(entry));
}

// Shared pages that no record named any more are freed too, so nothing stays allocated.
void TVZDiskBlobManager::Empty(int32_t sessionID, TVZBlobRecordSource& records) {
  if (!BlobFieldsPresent()) return;
  // Deleting each record's values first lets DeleteShared remove the shared pages that become
  // empty.
  records.ForEachRecord(sessionID,
                        [&](std::span<uint8_t> record) { DeleteBlobs(sessionID, record); });
  std::vector<int32_t> leftOver;
  // The remaining pages are collected before EmptyIndex runs, because after it the index no longer
  // lists them.
  FPageIndex->ForEachPage(sessionID, [&](int32_t pageNo, int32_t) { leftOver.push_back(pageNo); });
  FPageIndex->EmptyIndex(sessionID);
  for (const int32_t pageNo : leftOver) LPageManager.RemovePage(sessionID, pageNo);
}

void TVZDiskBlobManager::Delete(int32_t sessionID, TVZBlobRecordSource& records) {
  if (!BlobFieldsPresent()) return;
  // Empty walks the page index, so it must run before DropIndex removes it.
  Empty(sessionID, records);
  FPageIndex->DropIndex(sessionID);
}

}  // namespace vz
