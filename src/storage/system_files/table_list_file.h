// The table list: table name -> table id and the first pages of the table's own internal
// files. A transacted file of page type 6, stored uncompressed, of packed 272-byte entries:
//
//   OFFSET  SIZE  FIELD                  DESCRIPTION
//   0       256   TableName              length byte, then up to 255 ANSI characters
//   256     4     TableID                Int32 object id
//   260     4     MetaDataFilePageNo     Int32, metadata file (page type 8)
//   264     4     MostUpdatedFilePageNo  Int32, state file (page type 9)
//   268     4     LocksFilePageNo        Int32, locks file (page type 7)
//
// Names are 8-bit text in the ANSI code page, matched ignoring the case of ASCII letters
// only; the first match wins. Works through the system session's page copies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/system_files/internal_db_transacted_access_file.h"

namespace vz {

struct TVZTableListItem {
  static constexpr int kSize = 272;
  static constexpr size_t kMaxNameLength = 255;
  std::string TableName;
  int32_t TableID = 0;
  int32_t MetaDataFilePageNo = -1;
  int32_t MostUpdatedFilePageNo = -1;
  int32_t LocksFilePageNo = -1;
};

class TVZTableListFile {
 public:
  explicit TVZTableListFile(TVZPageManager& pageManager);

  // Creates an empty list; returns its start page.
  int32_t CreateFile();
  // 30393 when a list is open already.
  void OpenFile(int32_t startPageNo);
  void CloseFile();
  void Load();
  void Save();

  void AddTable(int32_t tableID, const std::string& tableName, int32_t metadataFilePageNo,
                int32_t mostUpdatedFilePageNo, int32_t locksFilePageNo);
  // 30396 when no table has that name.
  TVZTableListItem OpenTable(const std::string& tableName) const;
  void RemoveTable(const std::string& tableName);
  // 30397 when no table has the name, 30398 when another table has the new one.
  void RenameTable(const std::string& tableName, const std::string& newTableName);
  bool TableExists(const std::string& tableName) const;
  // Reloads the list; the names in stored order.
  void GetTablesList(std::vector<std::string>& list);

  const std::vector<TVZTableListItem>& GetTableList() const { return FTableList; }
  int32_t GetStartPageNo() const { return FHandle.GetStartPageNo(); }

 private:
  // Index of the first entry with that name, -1 if none.
  int FindTable(const std::string& tableName) const;
  // The index of the table, else `errorCode` "Table '%s' not exists.".
  size_t RequireTable(const std::string& tableName, int32_t errorCode) const;

  TVZInternalDBTransactedAccessFile FHandle;
  std::vector<TVZTableListItem> FTableList;
};

}  // namespace vz
