// A page manager whose pages live in process memory and vanish with it: the temporary
// indexes of a table (never stored in the database file) and other scratch B-trees. The
// page cache and session copies work as for a file; "writing" keeps the bytes here.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "storage/page_manager.h"

namespace vz {

class TVZScratchPageManager : public TVZPageManager {
 public:
  explicit TVZScratchPageManager(uint16_t pageSize);
  ~TVZScratchPageManager() override;

  // Pages allocated and not released.
  int32_t GetUsedPageCount() const;

 protected:
  void InternalAddPage(TVZPage& page) override;
  void InternalRemovePage(int32_t pageNo) override;
  bool InternalReadPage(TVZPage& page) override;
  void InternalWritePage(TVZPage& page) override;

 private:
  // Index = page number (0 unused); a released page has no bytes and its number is reused.
  std::vector<std::unique_ptr<uint8_t[]>> FPages;
  std::vector<int32_t> FFreePageNumbers;
};

}  // namespace vz
