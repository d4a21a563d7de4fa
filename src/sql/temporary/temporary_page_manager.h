// The page manager of a temporary table's indexes: pages below FMaxMemoryPageCount are kept
// by an owned memory page manager; once that many page numbers are taken, new pages go to a
// temporary file (created on first use) at (page number - FMaxMemoryPageCount) x 4096. With
// temporary files disabled every page stays in memory. Pages are 4096 bytes with the usual
// 40-byte header in front of their data, and page 0 is never handed out.
//
// Reading and writing check the allocation map first: a page that is not allocated raises
// "Page allocation not released" (10396 reading, 10397 writing); a file page without a file
// raises 30482 "Invalid pointer". The file grows to 1.5 times what its pages need whenever
// it is too short, so it is not resized for every page.
#pragma once

#include <cstdint>
#include <memory>

#include "sql/temporary/memory_page_manager.h"
#include "sql/temporary/page_bits.h"
#include "sql/temporary/temporary_file.h"
#include "storage/page_manager.h"

namespace vz {

class TVZTemporaryPageManager : public TVZPageManager {
 public:
  static constexpr uint16_t kPageSize = TVZMemoryPageManager::kPageSize;

  // maxMemoryBytes: the memory the pages may take before they go to the file.
  explicit TVZTemporaryPageManager(bool disableTempFiles, int64_t maxMemoryBytes);
  ~TVZTemporaryPageManager() override;

  int32_t GetMaxMemoryPageCount() const { return FMaxMemoryPageCount; }
  int32_t GetAllocatedPageCount() const { return FAllocatedPageCount; }
  bool GetDisableTempFiles() const { return FDisableTempFiles; }
  bool IsFilePage(int32_t pageNo) const {
    return !FDisableTempFiles && pageNo >= FMaxMemoryPageCount;
  }
  const TVZTemporaryFile& GetTempPageFile() const { return FTempPageFile; }

 protected:
  void InternalAddPage(TVZPage& page) override;
  void InternalRemovePage(int32_t pageNo) override;
  bool InternalReadPage(TVZPage& page) override;
  void InternalWritePage(TVZPage& page) override;

 private:
  int32_t AddFilePage();
  int64_t FileOffset(int32_t pageNo) const {
    return static_cast<int64_t>(pageNo - FMaxMemoryPageCount) * kPageSize;
  }

  TVZPageBits FAllocatedPageMap;
  int32_t FAllocatedPageCount = 0;
  TVZTemporaryFile FTempPageFile;
  int32_t FMaxMemoryPageCount;
  std::unique_ptr<TVZMemoryPageManager> FMemoryPageManager;
  bool FDisableTempFiles;
};

}  // namespace vz
