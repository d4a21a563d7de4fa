// The system directory: which internal file of the database starts where. A transacted
// file of page type 4 that always starts at page 2, holding packed 5-byte entries:
//
//   OFFSET  SIZE  FIELD        DESCRIPTION
//   0       1     FileID       TVZDBFileType
//   1       4     FirstPageNo  Int32, first page of that internal file
#pragma once

#include <cstdint>
#include <vector>

#include "storage/system_files/internal_db_transacted_access_file.h"

namespace vz {

enum class TVZDBFileType : uint8_t {
  dbftUnknown = 0,
  dbftTablesList = 1,
  dbftActiveSessionsList = 2,
};

struct TVZSystemDirectoryListItem {
  static constexpr int kSize = 5;
  TVZDBFileType FileID = TVZDBFileType::dbftUnknown;
  int32_t FirstPageNo = -1;
};

inline constexpr int32_t kSystemDirectoryPageNo = 2;

class TVZSystemDirectory {
 public:
  explicit TVZSystemDirectory(TVZPageManager& pageManager);

  // Creates the directory's file for the system session; 30392 unless it lands on page 2.
  void CreateDirectory();
  void LoadDirectory();
  void SaveDirectory();
  // Appends an entry (saved with the next SaveDirectory).
  void CreateFile(TVZDBFileType fileType, int32_t firstPageNo);
  // The first entry of that type, -1 if none.
  int32_t GetFileFirstPageNo(TVZDBFileType fileType) const;
  const std::vector<TVZSystemDirectoryListItem>& GetFileList() const { return FFileList; }

 private:
  TVZPageManager& LPageManager;
  TVZInternalDBTransactedAccessFile FHandle;
  std::vector<TVZSystemDirectoryListItem> FFileList;
};

}  // namespace vz
