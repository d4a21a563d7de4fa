/*
 * Keeps the directory's entries in memory and moves them to and from a transacted file of the
 * system session that starts at page 2. LoadDirectory reads the whole content, requires a multiple
 * of 5 bytes and decodes each entry. SaveDirectory encodes every entry and replaces the content.
 * CreateFile only appends in memory, so an entry reaches the file only with the next
 * SaveDirectory.
 */
#include "storage/system_files/system_directory.h"

#include "storage/coding.h"
#include "storage/exception.h"

namespace vz {

TVZSystemDirectory::TVZSystemDirectory(TVZPageManager& pageManager)
    : LPageManager(pageManager), FHandle(pageManager, TVZPageType::ptFileSystemDirectory) {}

void TVZSystemDirectory::CreateDirectory() {
  FHandle.CreateFile(TVZPageManager::kSystemSessionID);
  // The directory must be the first page added on a new database. On a mismatch the created file
  // is not removed.
  if (FHandle.GetStartPageNo() != kSystemDirectoryPageNo) {
    throw EVZException(30392,
                       "Error Creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d.",
                       {FHandle.GetStartPageNo(), kSystemDirectoryPageNo});
  }
  FFileList.clear();
}

void TVZSystemDirectory::LoadDirectory() {
  // Opens at the fixed page whatever the handle held before.
  FHandle.OpenFile(kSystemDirectoryPageNo);
  const std::vector<uint8_t> content = FHandle.ReadContent(TVZPageManager::kSystemSessionID);
  RequireWholeEntries(content.size(), TVZSystemDirectoryListItem::kSize, "system directory");
  FFileList.clear();
  TByteReader reader(content);
  while (reader.Remaining() >= TVZSystemDirectoryListItem::kSize) {
    TVZSystemDirectoryListItem item;
    // The type byte is cast without a check; unknown values are kept as they are.
    item.FileID = static_cast<TVZDBFileType>(reader.ReadUInt8());
    item.FirstPageNo = static_cast<int32_t>(reader.ReadFixed32());
    FFileList.push_back(item);
  }
}

void TVZSystemDirectory::SaveDirectory() {
  // Example: 3 entries make 15 bytes, which go into the start page alone whenever the page has at
  // least 25 data bytes.
  std::vector<uint8_t> content(FFileList.size() * TVZSystemDirectoryListItem::kSize);
  TByteWriter writer(content);
  for (const TVZSystemDirectoryListItem& item : FFileList) {
    writer.WriteUInt8(static_cast<uint8_t>(item.FileID));
    writer.WriteFixed32(static_cast<uint32_t>(item.FirstPageNo));
  }
  FHandle.WriteFile(TVZPageManager::kSystemSessionID, content.data(),
                    static_cast<int32_t>(content.size()));
}

void TVZSystemDirectory::CreateFile(TVZDBFileType fileType, int32_t firstPageNo) {
  FFileList.push_back({fileType, firstPageNo});
}

int32_t TVZSystemDirectory::GetFileFirstPageNo(TVZDBFileType fileType) const {
  // Duplicates are possible, since CreateFile does not check; only the first match is found.
  for (const TVZSystemDirectoryListItem& item : FFileList) {
    if (item.FileID == fileType) return item.FirstPageNo;
  }
  return -1;
}

}  // namespace vz
