// Writes the seed corpus of the blob_page fuzz target into the folder named on the command
// line: values stored by the engine (on a shared page, on pages of their own with a page
// list that spills over pages, compressed), each with the reference that names it.
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "blob_page_input.h"
#include "storage/exception.h"
#include "tables/blobs/blob_reference.h"
#include "tables/blobs/disk_blob_manager.h"

namespace {

using namespace vz;

// Only what a seed needs: every page is listed with what its first value takes.
class TSeedIndex : public TVZBlobPageIndex {
 public:
  std::map<int32_t, int32_t> Entries;
  void CreateIndex(int32_t) override {}
  void OpenIndex(int32_t) override {}
  void EmptyIndex(int32_t) override {}
  void DropIndex(int32_t) override {}
  int32_t GetRootPageNo() const override { return -1; }
  bool FindPageForNewBlob(int32_t, int32_t, int32_t&, int32_t&) override { return false; }
  void AddBlob(int32_t, int32_t blobSize, int32_t pageNo) override { Entries[pageNo] += blobSize; }
  void DeleteBlob(int32_t, int32_t, int32_t) override {}
  int32_t GetBlobPageAllocatedSpace(int32_t, int32_t pageNo) override {
    return Entries.contains(pageNo) ? Entries[pageNo] : -1;
  }
  void ForEachPage(int32_t, const std::function<void(int32_t, int32_t)>&) override {}
};

void WriteSeed(const std::string& path, uint8_t pageSizeBit, uint8_t algorithm, size_t size) {
  const uint16_t pageSize = pageSizeBit != 0 ? 512 : 256;
  fuzz::TMemoryPageManager pages(pageSize);
  pages.AddImage(nullptr, 0);  // page 0 is never a BLOB page
  TVZBlobRecordLayout layout;
  layout.FieldCount = 1;
  layout.Columns.push_back(
      {0, 1, TVZBaseFieldType::bftClob, static_cast<TVZCompressionAlgorithm>(algorithm), 1, 1024});
  auto index = std::make_unique<TSeedIndex>();
  TSeedIndex& seedIndex = *index;
  TVZDiskBlobManager manager(pages, layout, std::move(index));
  std::vector<uint8_t> record(11);
  auto stream = manager.CreateBlobStream(0, record, 0, TVZBLOBOpenMode::bomWrite);
  std::vector<uint8_t> value(size);
  for (size_t i = 0; i < size; ++i) value[i] = static_cast<uint8_t>("reminder "[i % 9] + i / 50);
  stream->Write(value);
  manager.CopyBlobFromStreamToRecordBuffer(record, 0, *stream);
  manager.WriteBlob(0, record, 0);
  pages.ApplyChanges(0);

  std::string bytes(fuzz::kControlSize, '\0');
  bytes[0] = static_cast<char>(pageSizeBit);
  bytes[1] = static_cast<char>(algorithm);
  std::memcpy(bytes.data() + 2, record.data() + 1, 6);
  const TVZPageItemID reference = ReadBlobReference(std::span(record).subspan(1));
  const int32_t used = seedIndex.GetBlobPageAllocatedSpace(0, reference.PageNo);
  EncodeFixed16(reinterpret_cast<uint8_t*>(bytes.data()) + 8,
                static_cast<uint16_t>(used < 0 ? 0 : used));
  for (const auto& image : pages.Images()) bytes.append(image.begin(), image.end());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: blob_page_seeds <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  try {
    WriteSeed(folder + "/shared_raw", 0, 0, 120);
    WriteSeed(folder + "/own_raw_list_spills", 0, 0, 3000);
    WriteSeed(folder + "/own_raw_2_bytes_left", 0, 0, 216 - 32 + 216 - 2);
    WriteSeed(folder + "/shared_zlib", 1, 1, 400);
    WriteSeed(folder + "/zlib_3_blocks", 1, 1, 3000);
    WriteSeed(folder + "/bzip", 0, 2, 2500);
    WriteSeed(folder + "/shared_ppm", 1, 3, 300);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
