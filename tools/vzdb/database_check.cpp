/*
 * Checks a database file for inconsistencies without changing it, printing each finding as "where:
 * what". CheckDatabase opens the file read-only and runs TDatabaseChecker. The checker checks the
 * header and the free-space map pages, then walks the system directory, the sessions file, the
 * table list and every table. For each table it covers the table's files, record page index,
 * record pages, BLOBs and indexes. Every page a structure uses is claimed in FOwners, so a page
 * met twice or outside the file is reported. At the end the claims are compared with the
 * free-space map, and the result is the number of findings.
 */
#include "database_check.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "file_pages.h"
#include "platform/code_page.h"
#include "storage/disk_page_manager.h"
#include "storage/exception.h"
#include "storage/fetched_page.h"
#include "storage/page_header.h"
#include "storage/system_files/active_sessions_file.h"
#include "storage/system_files/system_directory.h"
#include "storage/system_files/table_list_file.h"
#include "storage/system_files/table_locks_file.h"
#include "table_blobs.h"
#include "tables/btree/btree.h"
#include "tables/btree/key_ref.h"
#include "tables/records/disk_record_page_index.h"
#include "tables/records/disk_table.h"
#include "tables/records/record_full_key_source.h"

namespace vz {

namespace {

// The single session id used for every page fetch and verification during the check.
constexpr int32_t kCheckSession = 0;

// The sessions file and the table locks files: fixed in size and written straight on disk.
bool IsDirectFilePageType(TVZPageType pageType) {
  return pageType == TVZPageType::ptActiveSessionList || pageType == TVZPageType::ptTableLocks;
}

// Table, field and index names are converted from the ANSI code page to UTF-8 for the report.
std::string AnsiToUtf8(const std::string& text) { return Utf16ToUtf8(AnsiToUnicode(text)); }

// The checks must run in order: the structure walks fill FOwners before CheckFreeMarks and
// CheckLeaks compare it with the free-space map. FFindings counts every Report, so Finish can tell
// whether leaks are worth looking for.
class TDatabaseChecker {
 public:
  TDatabaseChecker(TVZDiskPageManager& pageManager, std::ostream& out, bool repairNeeded)
      : LPageManager(pageManager),
        LOut(out),
        FPages(PagesInFile(pageManager)),
        FRepairNeeded(repairNeeded) {}

  int64_t Run();

 private:
  // Every finding passes through here, so FFindings equals the number of finding lines printed.
  void Report(const std::string& where, const std::string& what) {
    LOut << where << ": " << what << "\n";
    ++FFindings;
  }
  static std::string PageText(int32_t pageNo) { return "page " + std::to_string(pageNo); }
  // Page 0, negative numbers such as -1, and any number at or beyond FPages all count as outside.
  bool PageInFile(int32_t pageNo) const { return pageNo > 0 && pageNo < FPages; }

  void CheckHeader();
  void CheckFreeSpaceMaps();
  // Every entry names a known file, each file has one entry, and its first page is in the
  // file; false when the table list cannot be found.
  bool CheckDirectory(const TVZSystemDirectory& directory);
  // Marks the page as used by `owner`; reports pages outside the file, pages used twice
  // and pages the free-space map has free. False when the page cannot be looked at.
  bool Claim(int32_t pageNo, const std::string& owner);
  void ClaimAll(const std::vector<int32_t>& pageNos, const std::string& owner) {
    for (const int32_t pageNo : pageNos) Claim(pageNo, owner);
  }
  // The pages of an internal file's chain, claimed for `owner`; the file must have one.
  void ClaimChain(int32_t startPageNo, TVZPageType pageType, const std::string& owner);
  // The type and next page of a chain's page. Pages of the direct files are read as they
  // are on disk: they are never encrypted and carry no checksum, so a page read, which
  // decrypts and tests the checksum in an encrypted file, would call them damaged.
  std::pair<uint16_t, int32_t> ReadChainLink(int32_t pageNo, TVZPageType pageType);
  void CheckTables(TVZTableListFile& tables);
  void CheckTable(const TVZTableListItem& item);
  // What the readers take from the field definitions beyond what loading them checks.
  void CheckFieldDefs(const TVZFieldDefs& fields, const std::string& where);
  void CheckRecordPages(TVZDiskTable& table, const std::string& where);
  void CheckFreeMarks();
  // Pages the free-space map marks used that no structure owns. Only looked for when
  // everything else was found sound: a structure that could not be walked leaves its pages
  // unclaimed, and they are not lost.
  void CheckLeaks();
  // The last checks and the summary line; answers the number of findings.
  int64_t Finish();

  TVZDiskPageManager& LPageManager;
  std::ostream& LOut;
  int32_t FPages;
  // Whether the open found an unfinished commit; reported as the first header finding.
  bool FRepairNeeded;
  int64_t FFindings = 0;
  // Page number to the description of its first claimant; later claims are reported against it.
  std::map<int32_t, std::string> FOwners;
};

// The directory is loaded before its chain is claimed. When CheckDirectory finds no usable table
// list, the walk stops there. An engine error anywhere in the system files becomes one finding,
// and Finish still runs.
int64_t TDatabaseChecker::Run() {
  CheckHeader();
  CheckFreeSpaceMaps();
  try {
    TVZSystemDirectory directory(LPageManager);
    directory.LoadDirectory();
    ClaimChain(kSystemDirectoryPageNo, TVZPageType::ptFileSystemDirectory, "system directory");
    if (!CheckDirectory(directory)) return Finish();
    const int32_t sessionsPageNo =
        directory.GetFileFirstPageNo(TVZDBFileType::dbftActiveSessionsList);
    // -1 means the directory lists no sessions file; ClaimChain would otherwise report -1 as
    // outside the file.
    if (sessionsPageNo != -1) {
      ClaimChain(sessionsPageNo, TVZPageType::ptActiveSessionList, "sessions file");
      try {
        TVZActiveSessionsFile(LPageManager).OpenFile(sessionsPageNo);
      } catch (const EVZException& error) {
        Report("sessions file", error.what());
      }
    }
    const int32_t tableListPageNo = directory.GetFileFirstPageNo(TVZDBFileType::dbftTablesList);
    ClaimChain(tableListPageNo, TVZPageType::ptTableList, "table list");
    TVZTableListFile tables(LPageManager);
    tables.OpenFile(tableListPageNo);
    tables.Load();
    CheckTables(tables);
  } catch (const EVZException& error) {
    Report("system files", error.what());
  }
  return Finish();
}

// Leaks are looked for only when nothing has been found yet; CheckFreeMarks always runs. One
// finding prints "1 inconsistency found".
int64_t TDatabaseChecker::Finish() {
  if (FFindings == 0) CheckLeaks();
  CheckFreeMarks();
  if (FFindings == 0) {
    LOut << "No inconsistencies found\n";
  } else {
    LOut << FFindings << (FFindings == 1 ? " inconsistency" : " inconsistencies") << " found\n";
  }
  return FFindings;
}

// The size check uses the bytes after the first page's offset. With a page size of 4096 and 10000
// such bytes, 10000 % 4096 = 1808 bytes are reported as a partial page. A LastUsedPageNo of -1 is
// accepted.
void TDatabaseChecker::CheckHeader() {
  const TVZDBHeader& header = LPageManager.GetDBHeader();
  if (FRepairNeeded) Report("header", "a commit did not finish (repair needed)");
  const int64_t bytes =
      LPageManager.GetDatabaseFile().GetSize() - LPageManager.GetOffsetToFirstPage();
  const int64_t wholePages = WholePagesInFile(LPageManager);
  if (header.TotalPageCount != wholePages) {
    Report("header", "page count " + std::to_string(header.TotalPageCount) + ", the file holds " +
                         std::to_string(wholePages) + " pages");
  }
  if (bytes > 0 && bytes % LPageManager.GetPageSize() != 0) {
    Report("header", "the file ends inside a page (" +
                         std::to_string(bytes % LPageManager.GetPageSize()) +
                         " bytes after the last whole page)");
  }
  if (header.LastUsedPageNo < -1 || header.LastUsedPageNo >= header.TotalPageCount) {
    Report("header", "last used page " + std::to_string(header.LastUsedPageNo) + " outside the " +
                         std::to_string(header.TotalPageCount) + " pages");
  }
  // Besides the range check, isfinite rejects a NaN or infinite version, which would pass no
  // comparison.
  if (!std::isfinite(header.Version) || header.Version <= 0 || header.Version > kDBVersion) {
    Report("header", "unknown version " + std::to_string(header.Version));
  }
}

// System pages are the free-space map's own pages. Those whose number is a multiple of the pages
// one PFS page addresses must be PFS pages, so page 0 is always one; the rest must be EAM pages.
// They go into FOwners directly rather than through Claim, so any other structure claiming one is
// reported as a double use.
void TDatabaseChecker::CheckFreeSpaceMaps() {
  TVZDatabaseFreeSpaceManager& freeSpace = LPageManager.GetFreeSpaceManager();
  const int64_t perPFS = freeSpace.GetPFSPagePagesAddressed();
  for (int32_t pageNo = 0; pageNo < FPages; ++pageNo) {
    if (!freeSpace.IsSystemPage(pageNo)) continue;
    const TVZPageType expected = pageNo % perPFS == 0 ? TVZPageType::ptPFS : TVZPageType::ptEAM;
    FOwners[pageNo] = "free-space map";
    try {
      // Map pages are read past the cache, which serves table pages only.
      uint8_t type[2];
      LPageManager.ReadPageRegion(type, pageNo, TVZPageHeaderOffsets::kPageType, 2);
      // The page type is the 16-bit value stored at kPageType in the page header.
      if (DecodeFixed16(type) != static_cast<uint16_t>(expected)) {
        Report("free-space map, " + PageText(pageNo),
               "page type " + std::to_string(DecodeFixed16(type)) + ", expected " +
                   std::to_string(static_cast<uint16_t>(expected)));
      }
    } catch (const EVZException& error) {
      Report("free-space map, " + PageText(pageNo), error.what());
    }
  }
}

// The first pass reports entries of unknown types and repeated types. The second reports each
// known file that is missing or starts outside the file. Only a table list that has an entry and
// starts inside the file lets Run continue.
bool TDatabaseChecker::CheckDirectory(const TVZSystemDirectory& directory) {
  struct TKnownFile {
    TVZDBFileType Type;
    const char* Name;
  };
  static constexpr TKnownFile kFiles[] = {{TVZDBFileType::dbftTablesList, "table list"},
                                          {TVZDBFileType::dbftActiveSessionsList, "sessions file"}};
  const std::vector<TVZSystemDirectoryListItem>& entries = directory.GetFileList();
  std::set<TVZDBFileType> found;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string where = "system directory, entry " + std::to_string(i + 1);
    const auto known = std::ranges::find(kFiles, entries[i].FileID, &TKnownFile::Type);
    if (known == std::end(kFiles)) {
      Report(where, "unknown file type " + std::to_string(static_cast<int>(entries[i].FileID)));
    } else if (!found.insert(known->Type).second) {
      Report(where, std::string("a second entry for the ") + known->Name);
    }
  }
  bool tableListFound = false;
  for (const TKnownFile& file : kFiles) {
    const int32_t firstPageNo = directory.GetFileFirstPageNo(file.Type);
    if (!found.contains(file.Type)) {
      Report("system directory", std::string("no entry for the ") + file.Name);
    } else if (!PageInFile(firstPageNo)) {
      Report("system directory", std::string("the ") + file.Name + " starts at " +
                                     PageText(firstPageNo) + ", outside the file's " +
                                     std::to_string(FPages) + " pages");
    } else if (file.Type == TVZDBFileType::dbftTablesList) {
      tableListFound = true;
    }
  }
  return tableListFound;
}

bool TDatabaseChecker::Claim(int32_t pageNo, const std::string& owner) {
  if (!PageInFile(pageNo)) {
    Report(owner, PageText(pageNo) + " is outside the file's " + std::to_string(FPages) + " pages");
    return false;
  }
  // emplace keeps the first owner, and the caller learns of the double use through false.
  const auto [at, added] = FOwners.emplace(pageNo, owner);
  if (!added) {
    Report(owner + ", " + PageText(pageNo), "page also used by " + at->second);
    return false;
  }
  return true;
}

void TDatabaseChecker::ClaimChain(int32_t startPageNo, TVZPageType pageType,
                                  const std::string& owner) {
  // The walk stops at the first page that cannot be claimed, has the wrong type or cannot be read;
  // the rest of a broken chain stays unclaimed. A next page of -1 ends the chain.
  int32_t pageNo = startPageNo;
  // Every page is claimed once, so a looping chain ends at the page met twice.
  do {
    if (!Claim(pageNo, owner)) return;
    try {
      const auto [foundType, nextPageNo] = ReadChainLink(pageNo, pageType);
      if (foundType != static_cast<uint16_t>(pageType)) {
        Report(owner + ", " + PageText(pageNo),
               "page type " + std::to_string(foundType) + ", expected " +
                   std::to_string(static_cast<uint16_t>(pageType)));
        return;
      }
      pageNo = nextPageNo;
    } catch (const EVZException& error) {
      Report(owner + ", " + PageText(pageNo), error.what());
      return;
    }
  } while (pageNo != -1);
}

// Other pages are fetched with ptAny, which leaves the type comparison to ClaimChain, where a
// mismatch becomes a finding.
std::pair<uint16_t, int32_t> TDatabaseChecker::ReadChainLink(int32_t pageNo, TVZPageType pageType) {
  if (IsDirectFilePageType(pageType)) {
    uint8_t header[kPageHeaderSize];
    LPageManager.ReadPageRegion(header, pageNo, 0, kPageHeaderSize);
    return {PageTypeInHeader(header), NextPageNoInHeader(header)};
  }
  TVZFetchedPage page(LPageManager, kCheckSession, pageNo, TVZPageType::ptAny);
  return {page->GetPageType(), page->GetNextPageNo()};
}

// For each table, this checks for a duplicate table id, claims its three file chains and checks
// that its locks file opens, then checks the table's own structures. An engine error in one table
// is reported, and the next table is still checked.
void TDatabaseChecker::CheckTables(TVZTableListFile& tables) {
  std::set<int32_t> tableIDs;
  for (const TVZTableListItem& item : tables.GetTableList()) {
    const std::string where = "table " + AnsiToUtf8(item.TableName);
    if (!tableIDs.insert(item.TableID).second) {
      Report(where, "table id " + std::to_string(item.TableID) + " used by another table too");
    }
    ClaimChain(item.MetaDataFilePageNo, TVZPageType::ptTableMetaData, where + ", metadata file");
    ClaimChain(item.MostUpdatedFilePageNo, TVZPageType::ptTableMostUpdated,
               where + ", most updated file");
    ClaimChain(item.LocksFilePageNo, TVZPageType::ptTableLocks, where + ", locks file");
    try {
      TVZTableLocksFile(LPageManager).OpenFile(item.LocksFilePageNo);
    } catch (const EVZException& error) {
      Report(where + ", locks file", error.what());
    }
    try {
      CheckTable(item);
    } catch (const EVZException& error) {
      Report(where, error.what());
    }
  }
}

// Record pages are checked only when the record page index verified without findings, since their
// list comes from that index. The pages each verification visits are claimed afterwards, so
// overlaps with other structures are reported.
void TDatabaseChecker::CheckTable(const TVZTableListItem& item) {
  const std::string where = "table " + AnsiToUtf8(item.TableName);
  TVZDiskTable table(LPageManager, kCheckSession, item);
  CheckFieldDefs(table.GetFieldManager().GetFieldDefs(), where);
  TVZDiskRecordManager& records = table.GetRecordManager();
  auto& pageIndex = static_cast<TVZDiskRecordPageIndex&>(records.GetRecordPageIndex());
  std::vector<int32_t> indexPages;
  const std::vector<TVZBTreeFinding> treeFindings = pageIndex.Verify(kCheckSession, &indexPages);
  ClaimAll(indexPages, where + ", record page index");
  for (const TVZBTreeFinding& finding : treeFindings) {
    Report(where + ", record page index" +
               (finding.PageNo >= 0 ? ", " + PageText(finding.PageNo) : ""),
           finding.What);
  }
  if (treeFindings.empty()) {
    try {
      records.ValidateRecordPageIndex(kCheckSession);
    } catch (const EVZException& error) {
      Report(where, error.what());
    }
    CheckRecordPages(table, where);
  }
  try {
    TTableBlobs blobs(LPageManager, table);
    std::vector<int32_t> blobPages;
    const std::vector<TVZBlobFinding> blobFindings = blobs.Verify(kCheckSession, &blobPages);
    ClaimAll(blobPages, where + ", BLOB");
    for (const TVZBlobFinding& finding : blobFindings) {
      std::string blobWhere = where + ", BLOB";
      if (finding.PageNo >= 0) blobWhere += ", " + PageText(finding.PageNo);
      if (finding.ItemNo >= 0) blobWhere += ", item " + std::to_string(finding.ItemNo);
      Report(blobWhere, finding.What);
    }
  } catch (const EVZException& error) {
    Report(where + ", BLOB", error.what());
  }
  const TVZIndexDefs& indexes = table.GetDefinition().GetIndexDefs();
  for (int32_t i = 0; i < indexes.GetCount(); ++i) {
    const TVZIndexDef& index = indexes.GetIndexDef(i);
    const std::string indexWhere = where + ", index " + AnsiToUtf8(index.FName);
    // An index whose root is outside the file is reported and its tree is not opened.
    if (!PageInFile(index.FRootPageNo)) {
      Report(indexWhere, "root " + PageText(index.FRootPageNo) + " is outside the file");
      continue;
    }
    try {
      TVZRecordKeyRef keyRef;
      keyRef.Assign(index, table.GetFieldManager().GetFieldDefs());
      // Keys that agree on a cut string prefix are ordered by the records' whole values.
      TVZRecordFullKeySource fullKeys(
          table.GetRecordManager(), keyRef,
          table.GetFieldManager().GetFieldDefs().GetMemoryRecordBufferSize());
      keyRef.SetFullKeySource(&fullKeys);
      TVZBTree tree(LPageManager, keyRef);
      tree.OpenIndex(index.FRootPageNo);
      std::vector<int32_t> treePages;
      const std::vector<TVZBTreeFinding> findings = tree.Verify(kCheckSession, 100, &treePages);
      ClaimAll(treePages, indexWhere);
      for (const TVZBTreeFinding& finding : findings) {
        Report(indexWhere + (finding.PageNo >= 0 ? ", " + PageText(finding.PageNo) : ""),
               finding.What);
      }
    } catch (const EVZException& error) {
      Report(indexWhere, error.what());
    }
  }
}

// A BLOB field whose block size is zero or negative is reported, since its values could not be
// read.
void TDatabaseChecker::CheckFieldDefs(const TVZFieldDefs& fields, const std::string& where) {
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    const TVZFieldDef& field = fields.GetFieldDef(i);
    if (field.IsBlob() && field.FBLOBBlockSize <= 0) {
      Report(where + ", field " + AnsiToUtf8(field.FName),
             "BLOB block size " + std::to_string(field.FBLOBBlockSize) + ", values cannot be read");
    }
  }
}

// All entries are first collected from the record page index, then each page is claimed, fetched
// and compared with its entry.
void TDatabaseChecker::CheckRecordPages(TVZDiskTable& table, const std::string& where) {
  TVZDiskRecordManager& records = table.GetRecordManager();
  std::vector<std::pair<int32_t, int32_t>> entries;
  records.GetRecordPageIndex().ForEachEntry(kCheckSession, [&](int32_t pageNo, int32_t count) {
    entries.emplace_back(pageNo, count);
    return true;
  });
  const int32_t slots = records.GetMaxRecordsOnPage();
  for (const auto& [pageNo, count] : entries) {
    const std::string pageWhere = where + ", " + PageText(pageNo);
    // A page claimed already or outside the file is not read further.
    if (!Claim(pageNo, where + " record pages")) continue;
    try {
      TVZFetchedPage page(LPageManager, kCheckSession, pageNo, TVZPageType::ptAny);
      if (!records.CheckPage(page.Get())) {
        Report(pageWhere, "not a record page of the table (type " +
                              std::to_string(page->GetPageType()) + ", owner " +
                              std::to_string(page->GetObjectID()) + ", state " +
                              std::to_string(page->GetState()) + ")");
        continue;
      }
      const TVZSmallRecordPage view(page.Get(), slots, records.GetDiskRecordBufferSize());
      // The page's own record count must match the count the record page index holds for it.
      if (view.GetRecordCount() != count) {
        Report(pageWhere, std::to_string(view.GetRecordCount()) + " records on the page, the " +
                              "record page index counts " + std::to_string(count));
      }
      // The page data starts with one bit per slot, and bits past the last slot up to the end of
      // its byte must be clear. With 13 slots, bits 13 to 15 are checked; with 16 slots, none are.
      for (int32_t slot = slots; slot < (slots + 7) / 8 * 8; ++slot) {
        if ((page->PageData()[slot / 8] >> (slot % 8)) & 1) {
          Report(pageWhere + ", slot " + std::to_string(slot),
                 "slot bit set beyond the page's " + std::to_string(slots) + " slots");
        }
      }
    } catch (const EVZException& error) {
      Report(pageWhere, error.what());
    }
  }
}

// Every owned page, the free-space map's own pages included, must lie at or below LastUsedPageNo
// and be marked used.
void TDatabaseChecker::CheckFreeMarks() {
  TVZDatabaseFreeSpaceManager& freeSpace = LPageManager.GetFreeSpaceManager();
  const int32_t lastUsed = LPageManager.GetDBHeader().LastUsedPageNo;
  for (const auto& [pageNo, owner] : FOwners) {
    if (pageNo > lastUsed) {
      Report(owner + ", " + PageText(pageNo),
             "used page beyond the last used page " + std::to_string(lastUsed));
    }
    try {
      if (!freeSpace.GetPageUsageFromPFS(pageNo)) {
        Report(owner + ", " + PageText(pageNo), "used page marked free in the free-space map");
      }
    } catch (const EVZException& error) {
      Report("free-space map, " + PageText(pageNo), error.what());
    }
  }
}

// Looks only at pages below the smaller of the file's page count and LastUsedPageNo + 1. With
// LastUsedPageNo 99 in a 120-page file, that is pages 0 to 99; pages with an owner are skipped.
void TDatabaseChecker::CheckLeaks() {
  TVZDatabaseFreeSpaceManager& freeSpace = LPageManager.GetFreeSpaceManager();
  const int32_t pages = std::min(FPages, LPageManager.GetDBHeader().LastUsedPageNo + 1);
  for (int32_t pageNo = 0; pageNo < pages; ++pageNo) {
    if (FOwners.contains(pageNo)) continue;
    try {
      if (freeSpace.GetPageUsageFromPFS(pageNo)) {
        Report(PageText(pageNo), "marked used in the free-space map, but nothing owns it (leaked)");
      }
    } catch (const EVZException& error) {
      Report("free-space map, " + PageText(pageNo), error.what());
    }
  }
}

}  // namespace

// Opens the file read-only and not multi-user. repairNeeded, as it stands after the open, is
// handed to the checker, which reports it when set.
int64_t CheckDatabase(const std::string& fileName, const TVZPassword& password, std::ostream& out) {
  TVZDiskPageManager pageManager;
  bool readOnly = true, repairNeeded = false, multiUser = false;
  pageManager.OpenDatabase(fileName, password, readOnly, repairNeeded, false, multiUser);
  return TDatabaseChecker(pageManager, out, repairNeeded).Run();
}

}  // namespace vz
