// What the file really holds, whatever its (possibly damaged) header claims.
#pragma once

#include <algorithm>
#include <cstdint>

#include "storage/disk_page_manager.h"

namespace vz {

// Whole pages after the fixed area.
inline int64_t WholePagesInFile(TVZDiskPageManager& pageManager) {
  const int64_t bytes =
      pageManager.GetDatabaseFile().GetSize() - pageManager.GetOffsetToFirstPage();
  return std::max<int64_t>(bytes, 0) / pageManager.GetPageSize();
}

// Pages both the header and the file have.
inline int32_t PagesInFile(TVZDiskPageManager& pageManager) {
  return static_cast<int32_t>(
      std::min<int64_t>(WholePagesInFile(pageManager), pageManager.GetDBHeader().TotalPageCount));
}

}  // namespace vz
