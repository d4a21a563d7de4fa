// The input of the blob_page fuzz target and its seeds: a few control bytes, then page
// images served by a page manager that lives in memory.
//
//   OFFSET  SIZE  DESCRIPTION
//   0       1     page size: 256 when even, 512 when odd
//   1       1     compression algorithm of the BLOB column (low 2 bits)
//   2       4     PageNo of the field's reference (Int32)
//   6       2     PageItemNo of the reference
//   8       2     used bytes the page index lists for the reference's page (0: not listed)
//   10      ...   page images of the page size, page 0 first; a short last one is padded
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "storage/coding.h"
#include "storage/page_manager.h"

namespace vz::fuzz {

inline constexpr size_t kControlSize = 10;
inline constexpr size_t kMaxPages = 64;

class TMemoryPageManager : public TVZPageManager {
 public:
  explicit TMemoryPageManager(uint16_t pageSize) { SetPageSize(pageSize); }

  void AddImage(const uint8_t* bytes, size_t size) {
    FImages.emplace_back(GetPageSize());
    if (size > 0) std::memcpy(FImages.back().data(), bytes, std::min<size_t>(size, GetPageSize()));
    FPageCount = static_cast<int32_t>(FImages.size());
  }
  const std::vector<std::vector<uint8_t>>& Images() const { return FImages; }

 protected:
  void InternalAddPage(TVZPage& page) override {
    page.SetPageNo(static_cast<int32_t>(FImages.size()));
    page.AllocPageBuffer();
    FImages.emplace_back(GetPageSize());
    FPageCount = static_cast<int32_t>(FImages.size());
  }
  void InternalRemovePage(int32_t) override {}
  bool InternalReadPage(TVZPage& page) override {
    const int32_t pageNo = page.GetPageNo();
    if (pageNo < 0 || pageNo >= static_cast<int32_t>(FImages.size())) return false;
    if (page.GetPageBuffer() == nullptr) page.AllocPageBuffer();
    std::memcpy(page.GetPageBuffer(), FImages[static_cast<size_t>(pageNo)].data(), GetPageSize());
    return true;
  }
  void InternalWritePage(TVZPage& page) override {
    std::memcpy(FImages[static_cast<size_t>(page.GetPageNo())].data(), page.GetPageBuffer(),
                GetPageSize());
  }

 private:
  std::vector<std::vector<uint8_t>> FImages;
};

}  // namespace vz::fuzz
