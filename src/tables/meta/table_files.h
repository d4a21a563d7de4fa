// The three internal files every table owns, found through its table list entry: the
// metadata file (page type 8, stored compressed with zlib level 1), the most updated file
// (page type 9, uncompressed) and the locks file (page type 7, multi-user locking).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "storage/system_files/internal_db_transacted_access_file.h"
#include "storage/system_files/table_list_file.h"
#include "storage/system_files/table_locks_file.h"

namespace vz {

class TVZDiskPageManager;

class TVZTableFiles {
 public:
  explicit TVZTableFiles(TVZDiskPageManager& pageManager);

  // Opens the files of a table list entry; a page number outside the file raises 10658.
  void Open(const TVZTableListItem& item);
  // Creates the three files as the session's pages.
  void Create(int32_t sessionID, int32_t maxSessionCount);
  // Removes the three files (at the session's commit).
  void Delete(int32_t sessionID);

  std::vector<uint8_t> ReadMetadata(int32_t sessionID);
  void WriteMetadata(int32_t sessionID, std::span<const uint8_t> bytes);
  std::vector<uint8_t> ReadMostUpdated(int32_t sessionID);
  void WriteMostUpdated(int32_t sessionID, std::span<const uint8_t> bytes);

  int32_t GetMetadataFilePageNo() const { return FMetadataFile.GetStartPageNo(); }
  int32_t GetMostUpdatedFilePageNo() const { return FMostUpdatedFile.GetStartPageNo(); }
  int32_t GetLocksFilePageNo() const { return FLocksFile.StartPageNo(); }
  TVZTableLocksFile& GetLocksFile() { return FLocksFile; }

 private:
  TVZDiskPageManager& LPageManager;
  TVZInternalDBTransactedAccessFile FMetadataFile;
  TVZInternalDBTransactedAccessFile FMostUpdatedFile;
  TVZTableLocksFile FLocksFile;
};

}  // namespace vz
