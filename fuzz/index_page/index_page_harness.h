// A small database whose first index pages the fuzz target fills with arbitrary bytes and
// the seed writer fills with real trees. Input layout: one byte choosing the key shape
// (page index, integer record key, truncated case-insensitive string key), then the data
// areas of kPageCount index pages in allocation order; the first is the root.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/disk_page_manager.h"
#include "tables/btree/key_ref.h"

namespace vz::fuzz {

inline constexpr uint16_t kPageSize = 512;
inline constexpr int kPageCount = 8;
inline constexpr int32_t kSession = 0;

inline std::unique_ptr<TVZBTreeKeyRef> MakeKeyRef(uint8_t shape) {
  switch (shape % 3) {
    case 0:
      return std::make_unique<TVZPageKeyRef>();
    case 1: {
      auto keyRef = std::make_unique<TVZRecordKeyRef>();
      keyRef->AddPart(0, TVZBaseFieldType::bftSignedInt32, 4, 1, 20, false, false);
      return keyRef;
    }
    default: {
      auto keyRef = std::make_unique<TVZRecordKeyRef>();
      keyRef->AddPart(0, TVZBaseFieldType::bftVarchar, 41, 1, 20, true, true);
      return keyRef;
    }
  }
}

// A fresh database with kPageCount index pages; answers their numbers.
inline std::vector<int32_t> CreateIndexPages(TVZDiskPageManager& manager, const std::string& path) {
  manager.CreateAndOpenDatabase(path, {}, kPageSize, 8);
  std::vector<int32_t> pages;
  for (int i = 0; i < kPageCount; ++i) {
    TVZPage& page = manager.AddPage(kSession, TVZPageType::ptTableIndex);
    pages.push_back(page.GetPageNo());
    manager.PutPage(page);
  }
  manager.ApplyChanges(kSession);
  return pages;
}

}  // namespace vz::fuzz
