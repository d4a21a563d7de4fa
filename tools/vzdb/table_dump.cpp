/*
 * Reads a table straight from the database file. WriteTableDump opens the file read-only and finds
 * the table through the system directory and the table list file. It writes the field names, then
 * lets ForEachStoredRecord walk the records in storage order and writes one tab-separated line for
 * each. BLOB values are read through TTableBlobs.
 */
#include "table_dump.h"

#include <vector>

#include "dump_text.h"
#include "platform/code_page.h"
#include "storage/disk_page_manager.h"
#include "storage/exception.h"
#include "storage/system_files/system_directory.h"
#include "storage/system_files/table_list_file.h"
#include "table_blobs.h"
#include "tables/records/disk_table.h"

namespace vz {

namespace {

// The one session ID used for every read in this file.
constexpr int32_t kReadSession = 0;

}  // namespace

void ForEachStoredRecord(TVZDiskTable& table, const std::string& tableName,
                         std::optional<int64_t> limit,
                         const std::function<void(std::span<uint8_t> record)>& visit) {
  // One buffer serves every record, so visit sees a record only until the next read overwrites it.
  std::vector<uint8_t> record(table.GetFieldManager().GetMemoryRecordBufferSize());
  TVZNavigationInfo info;
  info.GetRecordMode = TVZGetRecordMode::grmNext;
  info.FirstPosition = true;
  info.RecordBuffer = record.data();
  TVZPageItemID previous{0, 0};
  // Without a limit the walk runs to the end of the table; a limit of 0 visits nothing.
  for (int64_t row = 0; !limit || row < *limit; ++row) {
    table.GetRecordManager().GetRecordBuffer(kReadSession, info);
    if (info.GetRecordResult == TVZGetRecordResult::grrEOF) break;
    // Storage order only moves forwards; anything else is a damaged page index.
    if (info.GetRecordResult != TVZGetRecordResult::grrOK ||
        (row > 0 && TVZDiskRecordManager::CompareRecordID(info.RecordID, previous) <= 0)) {
      // row + 1 names the record 1-based.
      throw EVZException(10663, "Cannot read record %d of table %s", {row + 1, tableName});
    }
    previous = info.RecordID;
    visit(record);
  }
}

void WriteTableDump(const std::string& fileName, const TVZPassword& password,
                    const std::string& tableName, std::optional<int64_t> limit, std::ostream& out) {
  TVZDiskPageManager pageManager;
  bool readOnly = true, repairNeeded = false, multiUser = false;
  pageManager.OpenDatabase(fileName, password, readOnly, repairNeeded, false, multiUser);
  TVZSystemDirectory directory(pageManager);
  directory.LoadDirectory();
  TVZTableListFile tables(pageManager);
  tables.OpenFile(directory.GetFileFirstPageNo(TVZDBFileType::dbftTablesList));
  tables.Load();
  TVZDiskTable table(pageManager, kReadSession,
                     tables.OpenTable(UnicodeToAnsi(Utf8ToUtf16(tableName))));
  const TVZFieldDefs& fields = table.GetFieldManager().GetFieldDefs();
  TTableBlobs blobs(pageManager, table);

  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    out << (i > 0 ? "\t" : "") << DumpAnsiText(fields.GetFieldDef(i).FName);
  }
  out << "\n";

  ForEachStoredRecord(table, tableName, limit, [&](std::span<uint8_t> record) {
    std::string line;
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
      if (i > 0) line += '\t';
      const TVZFieldDef& field = fields.GetFieldDef(i);
      if (IsFieldNull(record, i)) {
        // NULL is written as \N, whatever the field type.
        line += "\\N";
      } else if (field.IsBlob()) {
        line += blobs.DumpValue(kReadSession, record, i);
      } else {
        line += DumpFieldValue(field, record);
      }
    }
    // The whole line is built before it is written.
    out << line << "\n";
  });
}

}  // namespace vz
