#include "tables/maintenance/database_copy.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>

#include "platform/code_page.h"
#include "storage/exception.h"
#include "storage/fetched_page.h"
#include "storage/page_header.h"
#include "storage/system_files/system_directory.h"
#include "storage/system_files/table_list_file.h"
#include "tables/blobs/blob_damage.h"
#include "tables/blobs/blob_reference.h"
#include "tables/blobs/disk_blob_manager.h"
#include "tables/blobs/own_blob_pages.h"
#include "tables/data/index_manager.h"
#include "tables/meta/table_files.h"
#include "tables/records/disk_record_page_index.h"
#include "tables/records/disk_table.h"
#include "tables/records/record_manager.h"
#include "tables/records/record_page.h"

namespace vz {

namespace {

constexpr int32_t kSourceSession = 0;
// The target's pages are written out every so many rows, so that a large table does not
// keep all of its new pages in memory until its end.
constexpr int64_t kRowsPerCommit = 4096;

std::string Utf8(const std::string& ansi) { return Utf16ToUtf8(AnsiToUnicode(ansi)); }

// Table names compare ignoring the case of ASCII letters.
std::string UpperName(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// Keys of one unique index seen so far, ordered as the index orders them.
class TUniqueKeys {
 public:
  TUniqueKeys(const TVZIndexDef& index, const TVZFieldDefs& fields) : FIndex(index) {
    FKeyRef.Assign(index, fields);
  }
  // False when a row already copied has the record's key; keys with a NULL part never
  // collide, except in a primary key.
  bool Add(const std::vector<uint8_t>& record) {
    if (!FIndex.FPrimary) {
      for (const TVZKeyPart& part : FKeyRef.GetParts()) {
        if (IsFieldNull(record, part.FieldNo)) return true;
      }
    }
    std::vector<uint8_t> key = FKeyRef.AllocFullKeyBuffer();
    FKeyRef.MakeFullKeyFromRecordBuffer(record.data(), key.data());
    return FKeys.insert(std::move(key)).second;
  }
  const std::string& Name() const { return FIndex.FName; }

 private:
  struct TLess {
    const TVZRecordKeyRef* KeyRef;
    bool operator()(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const {
      return KeyRef->CompareFullKeys(a.data(), b.data()) < 0;
    }
  };
  const TVZIndexDef& FIndex;
  TVZRecordKeyRef FKeyRef;
  std::set<std::vector<uint8_t>, TLess> FKeys{TLess{&FKeyRef}};
};

}  // namespace

// One table: the source read through its own files and record manager (the table object
// would refuse a table whose counters cannot be read), the target created with the
// source's definition and filled row by row.
class TVZDatabaseCopy::TTableCopy {
 public:
  // `tableNames` holds the names of the new file's tables, upper-cased.
  TTableCopy(TVZDatabaseCopy& copy, const TVZTableListItem& item, std::set<std::string>& tableNames)
      : LCopy(copy),
        FItem(item),
        FName(Utf8(item.TableName)),
        FSourceFiles(copy.LSource),
        LTableNames(tableNames) {}

  const std::string& Name() const { return FName; }
  // Reads the source's definition; answers the number of rows it says it holds.
  int64_t Open();
  // Creates the target table and copies the rows; `rowCopied` is called after each.
  void Copy(const std::function<void()>& rowCopied);

 private:
  // The rows in storage order through the record page index; every one must be read.
  void CopyInStorageOrder(const std::function<void()>& rowCopied);
  // The rows of every page that passes as a record page of the table.
  void SalvageRows(const std::function<void()>& rowCopied);
  std::vector<int32_t> SalvagePages();
  struct TPageRow {
    int32_t Slot = 0;
    std::vector<uint8_t> Record;  // a memory record
  };
  // The rows of a record page; false when the page cannot be read. Losses are logged.
  bool ReadPageRows(int32_t pageNo, std::vector<TPageRow>& rows);

  void CopyRow(std::vector<uint8_t>& record, const std::string& rowText);
  struct TBlobValue {
    int32_t FieldNo = 0;
    std::vector<uint8_t> Data;
    TVZPartialTemporaryBLOBDescriptor Descriptor;
  };
  // The stored bytes of the row's BLOB values; in salvage, false (with a log line) when one
  // cannot be read.
  bool ReadBlobs(std::vector<uint8_t>& record, const std::string& rowText,
                 std::vector<TBlobValue>& blobs);
  bool OnReleasedPages(TVZPageItemID reference);
  void RaiseAutoincs(TVZDiskTable& target, const std::vector<uint8_t>& record);
  void Log(const std::string& what) { LCopy.Log("table " + FName + ": " + what); }

  TVZDatabaseCopy& LCopy;
  TVZTableListItem FItem;
  std::string FName;
  TVZTableFiles FSourceFiles;
  TVZTableDefinition FDefinition;
  bool FCountersRead = false;
  std::unique_ptr<TVZDiskRecordManager> FSourceRecords;
  std::unique_ptr<TVZDiskBlobManager> FSourceBlobs;

  // A table of the new file being filled: the table, its BLOB storage and its indexes.
  struct TTarget {
    std::unique_ptr<TVZDiskTable> Table;
    std::unique_ptr<TVZDiskBlobManager> Blobs;
    std::unique_ptr<TVZBaseIndexManager> Indexes;
  };
  // Creates the table in the new file and opens it.
  TTarget CreateTarget(const std::string& tableName, const TVZTableDefinition& definition);
  // The rows a unique index refuses go to a table of their own, made when the first comes,
  // so that no readable row is lost.
  TTarget& Duplicates();
  void Save(TTarget& target);

  std::set<std::string>& LTableNames;
  TTarget FTarget;
  TTarget FDuplicates;
  std::vector<std::unique_ptr<TUniqueKeys>> FUniqueKeys;
  int64_t FRowsCopied = 0;
};

int64_t TVZDatabaseCopy::TTableCopy::Open() {
  TVZDiskPageManager& source = LCopy.LSource;
  FSourceFiles.Open(FItem);
  FDefinition.LoadMetadata(FSourceFiles.ReadMetadata(kSourceSession));
  try {
    FDefinition.LoadMostUpdated(FSourceFiles.ReadMostUpdated(kSourceSession));
    FCountersRead = true;
  } catch (const EVZException& error) {
    if (!LCopy.FSalvage) throw;
    Log(std::string("counters and record count cannot be read, taken from the rows (") +
        error.what() + ")");
    FDefinition.GetFieldManager().ResetAutoincs();
    FDefinition.FRecordCount = 0;
  }
  const TVZBaseFieldManager& fields = FDefinition.GetFieldManager();
  FSourceRecords = std::make_unique<TVZDiskRecordManager>(
      source, FDefinition.GetFieldManager(), FItem.TableID,
      std::make_unique<TVZDiskRecordPageIndex>(source, FItem.TableID));
  FSourceRecords->Init(fields.GetMemoryRecordBufferSize(), fields.GetDiskRecordBufferSize(),
                       fields.GetFieldDefs().GetCount());
  FSourceRecords->LoadMetadata(FDefinition);
  FSourceRecords->LoadMostUpdated(FDefinition);
  FSourceBlobs = std::make_unique<TVZDiskBlobManager>(source, fields.GetFieldDefs(), FItem.TableID);
  if (FSourceBlobs->BlobFieldsPresent()) {
    FSourceBlobs->OpenBlobPageIndex(FDefinition.FBlobPageIndexRoot);
  }
  return FDefinition.FRecordCount;
}

TVZDatabaseCopy::TTableCopy::TTarget TVZDatabaseCopy::TTableCopy::CreateTarget(
    const std::string& tableName, const TVZTableDefinition& definition) {
  TVZDiskDatabaseData& database = LCopy.LTarget;
  const int32_t session = LCopy.FTargetSessionID;
  TVZDiskTable::CreateTable(database, session, tableName, definition);
  LTableNames.insert(UpperName(tableName));
  TTarget target;
  target.Table = std::make_unique<TVZDiskTable>(database, session, tableName);
  TVZDiskPageManager& pages = *database.GetPageManager();
  TVZTableDefinition& created = target.Table->GetDefinition();
  target.Blobs = std::make_unique<TVZDiskBlobManager>(pages, created.GetFieldDefs(),
                                                      target.Table->GetTableID());
  if (target.Blobs->BlobFieldsPresent())
    target.Blobs->OpenBlobPageIndex(created.FBlobPageIndexRoot);
  target.Indexes = std::make_unique<TVZBaseIndexManager>(
      pages, nullptr, created.GetIndexDefs(), created.GetFieldDefs(),
      target.Table->GetRecordManager(), target.Table->GetTableID());
  return target;
}

TVZDatabaseCopy::TTableCopy::TTarget& TVZDatabaseCopy::TTableCopy::Duplicates() {
  if (FDuplicates.Table) return FDuplicates;
  std::string name = FItem.TableName + "_duplicates";
  for (int n = 2; LTableNames.contains(UpperName(name)); ++n) {
    name = FItem.TableName + "_duplicates" + std::to_string(n);
  }
  // The columns alone: no index or constraint may refuse a row here.
  TVZTableDefinition definition;
  definition.GetFieldManager().AssignFieldDefs(FDefinition.GetFieldDefs());
  FDuplicates = CreateTarget(name, definition);
  Log("rows that repeat a key of a unique index are kept in table " + Utf8(name));
  return FDuplicates;
}

void TVZDatabaseCopy::TTableCopy::Save(TTarget& target) {
  if (!target.Table) return;
  target.Table->SaveMostUpdated(LCopy.FTargetSessionID);
  target.Table->SaveMetadata(LCopy.FTargetSessionID);
}

void TVZDatabaseCopy::TTableCopy::Copy(const std::function<void()>& rowCopied) {
  TVZDiskDatabaseData& database = LCopy.LTarget;
  const int32_t session = LCopy.FTargetSessionID;
  FTarget = CreateTarget(FItem.TableName, FDefinition);
  TVZTableDefinition& definition = FTarget.Table->GetDefinition();
  if (LCopy.FSalvage) {
    for (int32_t i = 0; i < definition.GetIndexDefs().GetCount(); ++i) {
      const TVZIndexDef& index = definition.GetIndexDefs().GetIndexDef(i);
      if (index.FUnique || index.FPrimary) {
        FUniqueKeys.push_back(std::make_unique<TUniqueKeys>(index, definition.GetFieldDefs()));
      }
    }
  }
  TVZBaseFieldManager& targetFields = definition.GetFieldManager();
  const std::vector<int64_t>& counters = FDefinition.GetFieldManager().GetLastAutoincs();
  for (size_t i = 0; i < counters.size(); ++i) {
    if (targetFields.GetFieldDefs().GetFieldDef(static_cast<int32_t>(i)).IsAutoInc()) {
      targetFields.UpdateLastAutoinc(nullptr, static_cast<int32_t>(i), counters[i]);
    }
  }

  const auto afterRow = [&] {
    if (++FRowsCopied % kRowsPerCommit == 0) {
      Save(FTarget);
      Save(FDuplicates);
      database.Commit(session, false);
    }
    if (rowCopied) rowCopied();
  };
  if (LCopy.FSalvage) {
    SalvageRows(afterRow);
  } else {
    CopyInStorageOrder(afterRow);
  }
  Save(FTarget);
  Save(FDuplicates);
  database.Commit(session, false);
  if (FCountersRead && LCopy.FSalvage && FRowsCopied != FDefinition.FRecordCount) {
    Log(std::to_string(FRowsCopied) + " rows kept, the table counted " +
        std::to_string(FDefinition.FRecordCount));
  }
}

void TVZDatabaseCopy::TTableCopy::CopyInStorageOrder(const std::function<void()>& rowCopied) {
  std::vector<uint8_t> record(FDefinition.GetFieldManager().GetMemoryRecordBufferSize());
  TVZNavigationInfo info;
  info.GetRecordMode = TVZGetRecordMode::grmNext;
  info.FirstPosition = true;
  info.RecordBuffer = record.data();
  TVZPageItemID previous{0, 0};
  int64_t read = 0;
  for (;;) {
    FSourceRecords->GetRecordBuffer(kSourceSession, info);
    if (info.GetRecordResult == TVZGetRecordResult::grrEOF) break;
    // Storage order only moves forwards; anything else is a damaged page index.
    if (info.GetRecordResult != TVZGetRecordResult::grrOK ||
        (read > 0 && TVZDiskRecordManager::CompareRecordID(info.RecordID, previous) <= 0)) {
      throw EVZException(20305, "Cannot copy table '%s': record %d cannot be read",
                         {FItem.TableName, read + 1});
    }
    previous = info.RecordID;
    ++read;
    CopyRow(record, "");
    rowCopied();
  }
  if (read != FSourceRecords->GetRecordCount()) {
    throw EVZException(20306, "Cannot copy table '%s': %d records read, the table counts %d",
                       {FItem.TableName, read, FSourceRecords->GetRecordCount()});
  }
}

// The record pages of the table: those the one pass over the file found with its id, and
// those its record page index lists. A listed page the pass did not take (free in the map,
// unreadable, or someone else's) is looked at on its own, and its loss logged.
std::vector<int32_t> TVZDatabaseCopy::TTableCopy::SalvagePages() {
  TVZDiskPageManager& source = LCopy.LSource;
  std::set<int32_t> listed;
  try {
    FSourceRecords->GetRecordPageIndex().ForEachEntry(kSourceSession, [&](int32_t pageNo, int32_t) {
      listed.insert(pageNo);
      return listed.size() < static_cast<size_t>(source.GetPageCount());
    });
  } catch (const EVZException& error) {
    Log(std::string("record page index cannot be read (") + error.what() +
        "), the record pages are looked for in the whole file");
  }
  const TRecordPageScan& scan = LCopy.RecordPageScan();
  std::vector<int32_t> pages;
  if (const auto found = scan.PagesOfTable.find(FItem.TableID); found != scan.PagesOfTable.end()) {
    for (const TRecordPageScan::TPage& page : found->second) {
      if (FSourceRecords->CheckPageHeader(static_cast<uint16_t>(TVZPageType::ptTableRecord),
                                          FItem.TableID, page.State)) {
        pages.push_back(page.PageNo);
      }
    }
  }
  TVZDatabaseFreeSpaceManager& freeSpace = source.GetFreeSpaceManager();
  const size_t taken = pages.size();
  for (const int32_t pageNo : listed) {
    if (pageNo < 1 || pageNo >= source.GetPageCount() || freeSpace.IsSystemPage(pageNo) ||
        std::binary_search(pages.begin(), pages.begin() + static_cast<ptrdiff_t>(taken), pageNo)) {
      continue;
    }
    if (const auto unreadable = scan.Unreadable.find(pageNo); unreadable != scan.Unreadable.end()) {
      Log("record page " + std::to_string(pageNo) + " cannot be read, its rows are lost (" +
          unreadable->second + ")");
      continue;
    }
    try {
      TVZFetchedPage page(source, kSourceSession, pageNo, TVZPageType::ptAny);
      if (FSourceRecords->CheckPage(page.Get())) {
        pages.push_back(pageNo);
      } else {
        Log("page " + std::to_string(pageNo) +
            " is listed as a record page but holds something else; its rows are lost");
      }
    } catch (const EVZException& error) {
      Log("record page " + std::to_string(pageNo) + " cannot be read, its rows are lost (" +
          error.what() + ")");
    }
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

bool TVZDatabaseCopy::TTableCopy::ReadPageRows(int32_t pageNo, std::vector<TPageRow>& rows) {
  const TVZBaseFieldManager& fields = FDefinition.GetFieldManager();
  const int32_t slots = FSourceRecords->GetMaxRecordsOnPage();
  rows.clear();
  try {
    TVZFetchedPage page(LCopy.LSource, kSourceSession, pageNo, TVZPageType::ptAny);
    const TVZSmallRecordPage view(page.Get(), slots, FSourceRecords->GetDiskRecordBufferSize());
    for (int32_t slot = 0; slot < slots; ++slot) {
      if (!view.IsSlotUsed(slot)) continue;
      const std::span<const uint8_t> stored =
          view.RecordBytes({pageNo, static_cast<uint16_t>(slot)});
      std::vector<uint8_t> record(fields.GetMemoryRecordBufferSize());
      try {
        fields.DiskRecordBufferToMemRecordBuffer(stored, record);
      } catch (const EVZException& error) {
        Log("page " + std::to_string(pageNo) + ", slot " + std::to_string(slot) +
            ": row cannot be read, lost (" + error.what() + ")");
        continue;
      }
      rows.push_back({slot, std::move(record)});
    }
  } catch (const EVZException& error) {
    Log("record page " + std::to_string(pageNo) + " cannot be read, its rows are lost (" +
        error.what() + ")");
    return false;
  }
  return true;
}

void TVZDatabaseCopy::TTableCopy::SalvageRows(const std::function<void()>& rowCopied) {
  std::vector<TPageRow> rows;
  for (const int32_t pageNo : SalvagePages()) {
    // The rows are taken off the page first: copying their BLOB values reads other pages.
    if (!ReadPageRows(pageNo, rows)) continue;
    for (TPageRow& row : rows) {
      const std::string rowText =
          "page " + std::to_string(pageNo) + ", slot " + std::to_string(row.Slot);
      CopyRow(row.Record, rowText);
      rowCopied();
    }
  }
}

void TVZDatabaseCopy::TTableCopy::CopyRow(std::vector<uint8_t>& record,
                                          const std::string& rowText) {
  const int32_t session = LCopy.FTargetSessionID;
  std::vector<TBlobValue> blobs;
  if (!ReadBlobs(record, rowText, blobs)) return;
  TTarget* target = &FTarget;
  for (const auto& keys : FUniqueKeys) {
    if (!keys->Add(record)) {
      target = &Duplicates();
      Log(rowText + ": row repeats a key of unique index " + Utf8(keys->Name()) +
          ", kept in table " + Utf8(target->Table->GetTableName()));
      break;
    }
  }
  for (const TBlobValue& blob : blobs) {
    target->Blobs->SetDirectBlobInfoFromRecordBuffer(record, blob.Data, blob.Descriptor,
                                                     blob.FieldNo);
    target->Blobs->WriteBlob(session, record, blob.FieldNo);
  }
  TVZPageItemID recordID;
  if (!target->Table->GetRecordManager().AddRecord(session, record, recordID)) {
    throw EVZException(20307, "Cannot add a record to table '%s'", {target->Table->GetTableName()});
  }
  target->Indexes->InsertRecord(session, record.data(), recordID);
  RaiseAutoincs(*target->Table, record);
}

bool TVZDatabaseCopy::TTableCopy::ReadBlobs(std::vector<uint8_t>& record,
                                            const std::string& rowText,
                                            std::vector<TBlobValue>& blobs) {
  if (!FSourceBlobs->BlobFieldsPresent()) return true;
  const TVZFieldDefs& fields = FDefinition.GetFieldDefs();
  for (int32_t fieldNo = 0; fieldNo < fields.GetCount(); ++fieldNo) {
    const TVZFieldDef& field = fields.GetFieldDef(fieldNo);
    if (!field.IsBlob() || IsFieldNull(record, fieldNo)) continue;
    const std::span<uint8_t> bytes(record.data() + field.FMemoryOffset, kBlobMemoryFieldSize);
    const TVZPageItemID reference = ReadBlobReference(bytes);
    // A reference that names no stored value means the same in any file.
    if (!NamesStoredValue(reference)) {
      // A value no empty field ever has: a commit cut short between freeing the old value
      // and storing the new one.
      if (LCopy.FInterruptedCommit) {
        Log(rowText + ": row left out, its value of " + Utf8(field.FName) +
            " was being changed when a commit stopped");
        return false;
      }
      continue;
    }
    TBlobValue blob;
    blob.FieldNo = fieldNo;
    // Released pages hold what they held when they were freed: the value is gone from there.
    if (!(LCopy.FSalvage && OnReleasedPages(reference))) {
      try {
        FSourceBlobs->GetDirectBlobInfoFromRecordBuffer(kSourceSession, record, blob.Data,
                                                        blob.Descriptor, fieldNo);
        FSourceBlobs->ClearBlobInRecordBuffer(record, fieldNo, true);
      } catch (const EVZException& error) {
        FSourceBlobs->ClearBlobInRecordBuffer(record, fieldNo, true);
        if (!LCopy.FSalvage) throw;
        // Kept without its value the row would be one that never was.
        Log(rowText + ": row left out, its value of " + Utf8(field.FName) + " cannot be read (" +
            error.what() + ")");
        return false;
      }
    }
    if (blob.Data.empty()) {
      // Nothing is stored for an empty value (the field is NULL instead): the value is gone
      // from its place. Readers show it empty, and so does the copy.
      if (LCopy.FInterruptedCommit) {
        Log(rowText + ": row left out, its value of " + Utf8(field.FName) +
            " was being changed when a commit stopped");
        return false;
      }
      if (LCopy.FSalvage) Log(rowText + ": value of " + Utf8(field.FName) + " is lost, kept empty");
      WriteBlobReference(bytes, kDeletedBlobReference);
      continue;
    }
    std::fill(bytes.begin(), bytes.end(), uint8_t{0});
    blobs.push_back(std::move(blob));
  }
  return true;
}

// A page given back to the free space carries the released mark on disk until it is written
// again, its old bytes still behind it: a value on such a page (any page of a value on pages
// of its own) was freed before, or a commit cut short never wrote it there.
bool TVZDatabaseCopy::TTableCopy::OnReleasedPages(TVZPageItemID reference) {
  TVZDiskPageManager& source = LCopy.LSource;
  const auto released = [&](int32_t pageNo) {
    TVZFetchedPage page(source, kSourceSession, pageNo, TVZPageType::ptAny);
    return page->GetState() == kReleasedPageState;
  };
  try {
    if (released(reference.PageNo)) return true;
    if (reference.PageItemNo != kOwnPagesItemNo) return false;
    const TVZOwnBlobPagesLayout layout =
        TVZOwnBlobPages(source, kSourceSession).ReadLayout(reference.PageNo);
    return std::any_of(layout.DataPages.begin(), layout.DataPages.end(), released) ||
           std::any_of(layout.ListPages.begin(), layout.ListPages.end(), released);
  } catch (const EVZBlobDamage&) {
    return false;  // reading the value tells what is wrong
  } catch (const EVZException&) {
    return false;
  }
}

// A row's stored auto-increment values: a later insert must not repeat one, even where the
// source's counter was lost.
void TVZDatabaseCopy::TTableCopy::RaiseAutoincs(TVZDiskTable& target,
                                                const std::vector<uint8_t>& record) {
  TVZBaseFieldManager& fields = target.GetFieldManager();
  for (int32_t fieldNo = 0; fieldNo < fields.GetFieldDefs().GetCount(); ++fieldNo) {
    const TVZFieldDef& field = fields.GetFieldDefs().GetFieldDef(fieldNo);
    if (!field.IsAutoInc() || IsFieldNull(record, fieldNo)) continue;
    const int32_t width = std::min(field.FMemoryDataSize, 8);
    uint64_t stored = 0;
    for (int32_t b = width - 1; b >= 0; --b)
      stored = (stored << 8) | record[field.FMemoryOffset + b];
    fields.UpdateLastAutoinc(nullptr, fieldNo, static_cast<int64_t>(stored));
  }
}

const TVZDatabaseCopy::TRecordPageScan& TVZDatabaseCopy::RecordPageScan() {
  if (FRecordPageScan) return *FRecordPageScan;
  TRecordPageScan& scan = FRecordPageScan.emplace();
  TVZDatabaseFreeSpaceManager& freeSpace = LSource.GetFreeSpaceManager();
  const int32_t pageCount = LSource.GetPageCount();
  for (int32_t pageNo = 1; pageNo < pageCount; ++pageNo) {
    if (freeSpace.IsSystemPage(pageNo)) continue;
    bool used = false;
    try {
      used = freeSpace.GetPageUsageFromPFS(pageNo);
    } catch (const EVZException&) {
      used = true;  // a damaged map decides nothing: the page's own header does
    }
    if (!used) continue;
    try {
      TVZFetchedPage page(LSource, kSourceSession, pageNo, TVZPageType::ptAny);
      if (page->GetPageType() == static_cast<uint16_t>(TVZPageType::ptTableRecord)) {
        scan.PagesOfTable[page->GetObjectID()].push_back({pageNo, page->GetState()});
      }
    } catch (const EVZException& error) {
      scan.Unreadable.emplace(pageNo, error.what());
    }
  }
  return scan;
}

TVZDatabaseCopy::TVZDatabaseCopy(TVZDiskPageManager& source, TVZDiskDatabaseData& target,
                                 int32_t targetSessionID, bool salvage)
    : LSource(source),
      LTarget(target),
      FTargetSessionID(targetSessionID),
      FSalvage(salvage),
      FInterruptedCommit(salvage && source.CopyDBHeader().WriteChangesState != 2) {}

void TVZDatabaseCopy::CopyTables(const TProgress& progress) {
  TVZSystemDirectory directory(LSource);
  directory.LoadDirectory();
  TVZTableListFile tables(LSource);
  tables.OpenFile(directory.GetFileFirstPageNo(TVZDBFileType::dbftTablesList));
  tables.Load();

  std::vector<std::unique_ptr<TTableCopy>> copies;
  int64_t totalRows = 0;
  std::set<std::string> tableNames;
  for (const TVZTableListItem& item : tables.GetTableList())
    tableNames.insert(UpperName(item.TableName));
  for (const TVZTableListItem& item : tables.GetTableList()) {
    auto copy = std::make_unique<TTableCopy>(*this, item, tableNames);
    try {
      totalRows += std::max<int64_t>(copy->Open(), 0);
    } catch (const EVZException& error) {
      if (!FSalvage) throw;
      Log("table " + Utf8(item.TableName) + ": lost, its definition cannot be read (" +
          error.what() + ")");
      continue;
    }
    copies.push_back(std::move(copy));
  }

  int64_t rowsDone = 0;
  int lastPercent = -1;
  const auto report = [&] {
    if (!progress) return;
    const int percent =
        totalRows <= 0 ? 100 : static_cast<int>(std::min<int64_t>(rowsDone * 100 / totalRows, 99));
    if (percent == lastPercent) return;
    lastPercent = percent;
    if (!progress(percent)) throw EVZException(20304, "Operation aborted");
  };
  for (auto& copy : copies) {
    try {
      copy->Copy([&] {
        ++rowsDone;
        report();
      });
    } catch (const EVZException& error) {
      if (!FSalvage || error.NativeError() == 20304) throw;
      LTarget.Rollback(FTargetSessionID);
      Log("table " + copy->Name() + ": copy stopped, the rows after the last kept are lost (" +
          error.what() + ")");
    }
  }
  LTarget.Commit(FTargetSessionID, true);
  if (progress && !progress(100)) throw EVZException(20304, "Operation aborted");
}

}  // namespace vz
