// Reads, checks, deletes and replaces the BLOB value that a record's reference names in
// arbitrary page images (blob_page_input.h): shared pages, values on pages of their own with
// their page lists, compressed blocks. Every input must end in values or engine errors, never
// in a crash, a hang, an access outside a page or an allocation sized by a damaged number.
#include <array>
#include <cstdint>
#include <map>

#include "blob_page_input.h"
#include "storage/exception.h"
#include "tables/blobs/blob_reference.h"
#include "tables/blobs/disk_blob_manager.h"

namespace {

using namespace vz;

// Session number passed to every manager call and to CancelChanges at the end.
constexpr int32_t kSession = 0;

// The page index as a map: the fuzzed structure is the pages, not the B-tree.
class TMapPageIndex : public TVZBlobPageIndex {
 public:
  explicit TMapPageIndex(int32_t pageDataSize) : FDataSize(pageDataSize) {}
  // Maps page number to the bytes used on that page; it can be seeded from the control bytes.
  std::map<int32_t, int32_t> Entries;

  void CreateIndex(int32_t) override {}
  void OpenIndex(int32_t) override {}
  void EmptyIndex(int32_t) override { Entries.clear(); }
  void DropIndex(int32_t) override { Entries.clear(); }
  int32_t GetRootPageNo() const override { return -1; }
  // Takes the first page, in key order, where used + blobSize < FDataSize - 2. Example: with a
  // data size of 200 and 150 bytes used, a 47-byte value fits (197 < 198) but a 48-byte value does
  // not.
  bool FindPageForNewBlob(int32_t, int32_t blobSize, int32_t& pageNo, int32_t& usedBytes) override {
    for (const auto& [page, used] : Entries) {
      if (used + blobSize < FDataSize - 2) {
        pageNo = page;
        usedBytes = used;
        return true;
      }
    }
    return false;
  }
  void AddBlob(int32_t, int32_t blobSize, int32_t pageNo) override { Entries[pageNo] += blobSize; }
  // An unknown page is ignored. A page whose count drops to 0 or below is erased, so
  // GetBlobPageAllocatedSpace then answers -1 for it.
  void DeleteBlob(int32_t, int32_t blobSize, int32_t pageNo) override {
    const auto entry = Entries.find(pageNo);
    if (entry == Entries.end()) return;
    entry->second -= blobSize;
    if (entry->second <= 0) Entries.erase(entry);
  }
  int32_t GetBlobPageAllocatedSpace(int32_t, int32_t pageNo) override {
    const auto entry = Entries.find(pageNo);
    return entry == Entries.end() ? -1 : entry->second;
  }
  void ForEachPage(int32_t, const std::function<void(int32_t, int32_t)>& visit) override {
    for (const auto& [page, used] : Entries) visit(page, used);
  }

 private:
  int32_t FDataSize;
};

class TOneRecord : public TVZBlobRecordSource {
 public:
  explicit TOneRecord(std::span<uint8_t> record) : FRecord(record) {}
  // Verify sees exactly one record: the fuzzed buffer.
  void ForEachRecord(int32_t, const std::function<void(std::span<uint8_t>)>& visit) override {
    visit(FRecord);
  }

 private:
  std::span<uint8_t> FRecord;
};

// Only engine errors are swallowed; any other exception escapes and is reported as a finding.
template <typename TAction>
void Try(TAction action) {
  try {
    action();
  } catch (const EVZException&) {
  }
}

// Writes a value through a write stream, copies it into field 0 of the record and stores it on
// pages. The two callers use 60 and 900 bytes.
void Store(TVZDiskBlobManager& manager, std::span<uint8_t> record, size_t size) {
  auto stream = manager.CreateBlobStream(kSession, record, 0, TVZBLOBOpenMode::bomWrite);
  std::vector<uint8_t> value(size);
  for (size_t i = 0; i < size; ++i) value[i] = static_cast<uint8_t>("memo text "[i % 10]);
  stream->Write(value);
  manager.CopyBlobFromStreamToRecordBuffer(record, 0, *stream);
  manager.WriteBlob(kSession, record, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < fuzz::kControlSize) return 0;
  // Only the low bit of byte 0 chooses between the two page sizes.
  const uint16_t pageSize = (data[0] & 1) != 0 ? 512 : 256;
  fuzz::TMemoryPageManager pages(pageSize);
  // Each image starts one page size further on, up to kMaxPages images. Example: 1000 input bytes
  // with 512-byte pages give images at offsets 10 and 522, and the second, 478 bytes long, is
  // padded with zeros.
  for (size_t at = fuzz::kControlSize; at < size && pages.Images().size() < fuzz::kMaxPages;
       at += pageSize) {
    pages.AddImage(data + at, size - at);
  }

  TVZBlobRecordLayout layout;
  layout.FieldCount = 1;
  TVZBlobColumn column;
  column.FieldNo = 0;
  column.MemoryOffset = 1;
  column.BaseFieldType = TVZBaseFieldType::bftClob;
  // The low 2 bits select one of four algorithm values.
  column.CompressionAlgorithm = static_cast<TVZCompressionAlgorithm>(data[1] & 3);
  column.CompressionMode = 1;
  column.BlockSize = 1024;
  layout.Columns.push_back(column);
  auto index = std::make_unique<TMapPageIndex>(pages.GetPageDataSize());
  const auto referencePage = static_cast<int32_t>(DecodeFixed32(data + 2));
  // Bytes 8..9 give the used count; 0 leaves the page out of the index.
  if (const uint16_t used = DecodeFixed16(data + 8); used > 0) index->Entries[referencePage] = used;
  TVZDiskBlobManager manager(pages, layout, std::move(index));

  std::array<uint8_t, 11> record{};
  // Bytes 2..7 (PageNo, then PageItemNo) become the field's reference.
  std::memcpy(record.data() + 1, data + 2, 6);
  Try([&] {
    auto stream = manager.CreateBlobStream(kSession, record, 0, TVZBLOBOpenMode::bomRead);
    std::vector<uint8_t> piece(4096);
    while (stream->Read(piece) > 0) {
    }
  });
  // Called between steps, and after each Store, so every later step starts from a cleared record
  // buffer.
  manager.ClearBlobsInRecordBuffer(record, true);
  TOneRecord records(record);
  Try([&] { manager.Verify(kSession, records); });
  Try([&] { manager.DeleteBlob(kSession, record, 0); });
  Try([&] { Store(manager, record, 60); });
  manager.ClearBlobsInRecordBuffer(record, true);
  Try([&] { Store(manager, record, 900); });
  manager.ClearBlobsInRecordBuffer(record, true);
  Try([&] { manager.Verify(kSession, records); });
  // Cancels the session's pending page changes before the manager and the pages go out of scope.
  pages.CancelChanges(kSession);
  return 0;
}
