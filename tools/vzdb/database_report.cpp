/*
 * Prints a read-only summary of a database file. The function opens the file through the disk page
 * manager and loads the system directory. It then opens the active sessions file and the table
 * list at the first pages the directory gives for them. Output is one "Name: value" line per
 * header field or derived count, then the directory entries, then one line per table with its id
 * and page numbers. The directory must be loaded before either system file is opened, because
 * their first page numbers come from it.
 */
#include "database_report.h"

#include <algorithm>

#include "file_pages.h"
#include "platform/code_page.h"
#include "storage/coding.h"
#include "storage/disk_page_manager.h"
#include "storage/system_files/active_sessions_file.h"
#include "storage/system_files/system_directory.h"
#include "storage/system_files/table_list_file.h"
#include "vzdb_options.h"

namespace vz {
namespace {

const char* YesNo(bool value) { return value ? "yes" : "no"; }

const char* FileTypeName(TVZDBFileType type) {
  switch (type) {
    case TVZDBFileType::dbftTablesList:
      return "TablesList";
    case TVZDBFileType::dbftActiveSessionsList:
      return "ActiveSessionsList";
    default:
      return "Unknown";
  }
}

// Scans every page from 0 up to the count PagesInFile gives and counts those whose usage in the
// free-space map reads false. That is one lookup per page, so this line's cost grows with the
// file.
int32_t FreePageCount(TVZDiskPageManager& pageManager) {
  int32_t free = 0;
  const int32_t pages = PagesInFile(pageManager);
  for (int32_t pageNo = 0; pageNo < pages; ++pageNo) {
    if (!pageManager.GetFreeSpaceManager().GetPageUsageFromPFS(pageNo)) free++;
  }
  return free;
}

// The buffer starts zeroed and takes the four bytes at the page manager's last-object-id offset,
// which DecodeFixed32 then turns into the id.
int32_t LastObjectID(TVZDiskPageManager& pageManager) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  pageManager.GetDatabaseFile().ReadBuffer(bytes, 4, pageManager.GetOffsetToLastObjectID(), 30400);
  return static_cast<int32_t>(DecodeFixed32(bytes));
}

}  // namespace

void WriteDatabaseReport(const std::string& fileName, const TVZPassword& password,
                         std::ostream& out) {
  TVZDiskPageManager pageManager;
  bool readOnly = true, repairNeeded = false, multiUser = false;
  // repairNeeded is printed further down as it stands after this call, not as initialised here.
  pageManager.OpenDatabase(fileName, password, readOnly, repairNeeded, false, multiUser);
  const TVZDBHeader& header = pageManager.GetDBHeader();
  TVZSystemDirectory directory(pageManager);
  directory.LoadDirectory();
  TVZActiveSessionsFile sessions(pageManager);
  sessions.OpenFile(directory.GetFileFirstPageNo(TVZDBFileType::dbftActiveSessionsList));
  TVZTableListFile tables(pageManager);
  tables.OpenFile(directory.GetFileFirstPageNo(TVZDBFileType::dbftTablesList));
  tables.Load();

  out << "File: " << fileName << "\n"
      << "Signature: " << std::string(header.Signature.begin(), header.Signature.end()) << "\n"
      << "Version: " << header.Version << "\n"
      << "Header offset: " << pageManager.GetOffsetToDBHeader() << "\n"
      << "Page size: " << header.PageSize << "\n"
      << "Pages per extent: " << header.PageCountInExtent << "\n"
      << "Pages: " << header.TotalPageCount << "\n"
      << "Free pages: " << FreePageCount(pageManager) << "\n"
      << "Last used page: " << header.LastUsedPageNo << "\n"
      << "State: " << header.State << "\n"
      << "Commit in progress: " << YesNo(header.WriteChangesState != kWriteChangesDone) << "\n"
      << "Repair needed: " << YesNo(repairNeeded) << "\n"
      << "Encrypted: " << YesNo(header.Encrypted) << "\n"
      << "Cipher: "
      << (header.Encrypted ? CipherName(pageManager.GetCryptoHeader().CryptoAlgorithm) : "none")
      << "\n"
      << "Last object id: " << LastObjectID(pageManager) << "\n"
      << "Max connections: " << sessions.GetMaxSessionCount() << "\n"
      << "Connected sessions: " << sessions.GetDBFileConnectionsCount() << "\n"
      << "System directory:\n";
  for (const TVZSystemDirectoryListItem& item : directory.GetFileList())
    out << "  " << FileTypeName(item.FileID) << ": page " << item.FirstPageNo << "\n";
  out << "Tables: " << tables.GetTableList().size() << "\n";
  for (const TVZTableListItem& table : tables.GetTableList()) {
    // Stored table names are ANSI text, so each is converted to UTF-16 and then to UTF-8 before
    // printing.
    out << "  " << Utf16ToUtf8(AnsiToUnicode(table.TableName)) << " (id " << table.TableID
        << ", metadata page " << table.MetaDataFilePageNo << ", state page "
        << table.MostUpdatedFilePageNo << ", locks page " << table.LocksFilePageNo << ")\n";
  }
}

}  // namespace vz
