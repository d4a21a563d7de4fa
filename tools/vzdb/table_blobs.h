// The BLOB values of a table opened by vzdb: the BLOB manager over the table's BLOB page
// index, the text form of a value for `vzdb dump` and the verification walk for
// `vzdb check`. Reads only.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tables/blobs/disk_blob_manager.h"
#include "tables/records/disk_table.h"

namespace vz {

class TTableBlobs {
 public:
  TTableBlobs(TVZDiskPageManager& pageManager, TVZDiskTable& table);

  // The value's bytes as stored (8-bit text, UTF-16 little-endian text or binary); the
  // record's BLOB cache is cleared again.
  std::vector<uint8_t> ReadValue(int32_t sessionID, std::span<uint8_t> record, int32_t fieldNo);
  // A memo as escaped text (8-bit text decoded with the ANSI code page, wide memos as
  // UTF-16), a binary BLOB as lowercase hex.
  std::string DumpValue(int32_t sessionID, std::span<uint8_t> record, int32_t fieldNo);
  // The BLOB storage's findings; `pages` receives the pages it owns (the page index tree's
  // and the BLOB pages found).
  std::vector<TVZBlobFinding> Verify(int32_t sessionID, std::vector<int32_t>* pages = nullptr);

 private:
  TVZDiskPageManager& LPageManager;
  TVZDiskTable& LTable;
  std::unique_ptr<TVZDiskBlobManager> FManager;
};

}  // namespace vz
