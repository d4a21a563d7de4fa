/*
 * Locates, creates, reads, writes and deletes a table's three internal files through the disk page
 * manager. The constructor binds the two transacted files to their page types. Open checks every
 * start page against the page count before it opens any file. The read and write methods move
 * whole byte blocks, and only the metadata is compressed.
 */
#include "tables/meta/table_files.h"

#include "storage/disk_page_manager.h"
#include "storage/exception.h"

namespace vz {

namespace {

// Page 0 and any number at or past the page count are rejected, so a damaged table list entry
// raises 10658 with the file's name in the message.
void RequireFilePage(TVZPageManager& pageManager, int32_t pageNo, const char* what) {
  if (pageNo < 1 || pageNo >= pageManager.GetPageCount()) {
    throw EVZException(10658, "Invalid first page %d of the table's %s file",
                       {pageNo, std::string(what)});
  }
}

}  // namespace

TVZTableFiles::TVZTableFiles(TVZDiskPageManager& pageManager)
    : LPageManager(pageManager),
      FMetadataFile(pageManager, TVZPageType::ptTableMetaData),
      FMostUpdatedFile(pageManager, TVZPageType::ptTableMostUpdated),
      FLocksFile(pageManager) {}

void TVZTableFiles::Open(const TVZTableListItem& item) {
  // All three numbers are checked before any file opens, so a bad locks page leaves the other two
  // files unopened as well.
  RequireFilePage(LPageManager, item.MetaDataFilePageNo, "metadata");
  RequireFilePage(LPageManager, item.MostUpdatedFilePageNo, "most updated");
  RequireFilePage(LPageManager, item.LocksFilePageNo, "locks");
  FMetadataFile.OpenFile(item.MetaDataFilePageNo);
  FMostUpdatedFile.OpenFile(item.MostUpdatedFilePageNo);
  FLocksFile.OpenFile(item.LocksFilePageNo);
}

void TVZTableFiles::Create(int32_t sessionID, int32_t maxSessionCount) {
  FMetadataFile.CreateFile(sessionID);
  FMostUpdatedFile.CreateFile(sessionID);
  FLocksFile.CreateFile(maxSessionCount);
}

void TVZTableFiles::Delete(int32_t sessionID) {
  // Each file is deleted from its own start page. The two transacted files are closed only after
  // all three deletions, and an error in one deletion skips every later step.
  FMetadataFile.DeleteFile(sessionID, FMetadataFile.GetStartPageNo());
  FMostUpdatedFile.DeleteFile(sessionID, FMostUpdatedFile.GetStartPageNo());
  FLocksFile.DeleteFile();
  FMetadataFile.CloseFile();
  FMostUpdatedFile.CloseFile();
}

std::vector<uint8_t> TVZTableFiles::ReadMetadata(int32_t sessionID) {
  return FMetadataFile.ReadContent(sessionID);
}

void TVZTableFiles::WriteMetadata(int32_t sessionID, std::span<const uint8_t> bytes) {
  // The metadata block is written with zlib at level 1. The most updated block below is written
  // without compression.
  FMetadataFile.WriteFile(sessionID, bytes.data(), static_cast<int32_t>(bytes.size()),
                          TVZCompressionAlgorithm::acaZLIB, 1);
}

std::vector<uint8_t> TVZTableFiles::ReadMostUpdated(int32_t sessionID) {
  return FMostUpdatedFile.ReadContent(sessionID);
}

void TVZTableFiles::WriteMostUpdated(int32_t sessionID, std::span<const uint8_t> bytes) {
  FMostUpdatedFile.WriteFile(sessionID, bytes.data(), static_cast<int32_t>(bytes.size()));
}

}  // namespace vz
