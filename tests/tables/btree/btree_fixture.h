// A database file of its own for each B-tree test, opened by a disk page manager; the
// tree works for session 0.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "storage/disk_page_manager.h"
#include "support/temp_folder.h"

namespace vz::test {

class TBTreeDatabase {
 public:
  static constexpr int32_t kSession = 0;

  explicit TBTreeDatabase(uint16_t pageSize = 4096) : FPath(FFolder / "btree.db") {
    FManager.CreateAndOpenDatabase(FPath, {}, pageSize, 8);
  }
  ~TBTreeDatabase() { FManager.CloseDatabase(); }

  TVZDiskPageManager& Manager() { return FManager; }
  const std::string& Path() const { return FPath; }
  void Commit() { FManager.ApplyChanges(kSession); }

 private:
  TTempFolder FFolder;
  std::string FPath;
  TVZDiskPageManager FManager;
};

}  // namespace vz::test
