// A fresh database with one connected session for the record tests, and a table's record
// manager over it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "storage/system_files/disk_database_data.h"
#include "support/temp_folder.h"
#include "tables/meta/field_manager.h"
#include "tables/records/record_manager.h"

namespace vz::test {

class TRecordsDatabase : public ::testing::Test {
 protected:
  explicit TRecordsDatabase(int32_t pageSize = 512) : FData(FFolder / "t.db") {
    {
      TVZDiskDatabaseData creator(FFolder / "t.db");
      creator.SetPageSize(pageSize);
      creator.SetMaxSessionCount(4);
      creator.CreateDatabase();
    }
    FData.ConnectSession(FSession);
  }
  ~TRecordsDatabase() override {
    PageManager().CancelChanges(0);
    FData.DisconnectSession(FSession);
  }

  TVZDiskPageManager& PageManager() { return *FData.GetPageManager(); }
  std::string Path() const { return FFolder / "t.db"; }

  TTempFolder FFolder;
  TVZDiskDatabaseData FData;
  TVZSessionConnection FSession;
};

}  // namespace vz::test
