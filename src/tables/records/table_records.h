// The records of an open disk table in storage order, as the BLOB storage walks them when it
// frees or checks the values records refer to.
#pragma once

#include "tables/blobs/disk_blob_manager.h"
#include "tables/records/disk_table.h"

namespace vz {

class TVZTableRecords : public TVZBlobRecordSource {
 public:
  explicit TVZTableRecords(TVZDiskTable& table) : LTable(table) {}
  // Stops when storage order fails to move forwards (a damaged page index).
  void ForEachRecord(int32_t sessionID,
                     const std::function<void(std::span<uint8_t> record)>& visit) override;

 private:
  TVZDiskTable& LTable;
};

}  // namespace vz
