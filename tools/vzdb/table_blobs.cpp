/*
 * Wraps a disk BLOB manager for one table. The constructor builds it from the table's field layout
 * and a BLOB page index keyed by table ID. ReadValue and DumpValue read a value through a read
 * stream. Verify combines a check of the page index tree with the manager's own walk over the
 * table's records.
 */
#include "table_blobs.h"

#include "dump_text.h"
#include "tables/blobs/disk_blob_page_index.h"
#include "tables/records/table_records.h"

namespace vz {

TTableBlobs::TTableBlobs(TVZDiskPageManager& pageManager, TVZDiskTable& table)
    : LPageManager(pageManager),
      LTable(table),
      FManager(std::make_unique<TVZDiskBlobManager>(
          pageManager, BlobRecordLayoutFromFieldDefs(table.GetFieldManager().GetFieldDefs()),
          std::make_unique<TVZDiskBlobPageIndex>(pageManager, table.GetTableID()))) {
  // The page index is opened at the root stored in the table definition only when the table has
  // BLOB fields.
  if (FManager->BlobFieldsPresent()) {
    FManager->GetPageIndex().OpenIndex(table.GetDefinition().FBlobPageIndexRoot);
  }
}

std::vector<uint8_t> TTableBlobs::ReadValue(int32_t sessionID, std::span<uint8_t> record,
                                            int32_t fieldNo) {
  std::vector<uint8_t> value;
  {
    const std::unique_ptr<TVZDiskBlobStream> stream =
        FManager->CreateBlobStream(sessionID, record, fieldNo, TVZBLOBOpenMode::bomRead);
    // The value is read in 64 KiB pieces until Read reports 0 or less.
    uint8_t buffer[65536];
    for (;;) {
      const int64_t read = stream->Read(buffer);
      if (read <= 0) break;
      value.insert(value.end(), buffer, buffer + read);
    }
  }
  // The inner block ends the stream before the record's BLOB cache is cleared.
  FManager->ClearBlobInRecordBuffer(record, fieldNo, true);
  return value;
}

std::string TTableBlobs::DumpValue(int32_t sessionID, std::span<uint8_t> record, int32_t fieldNo) {
  const std::vector<uint8_t> value = ReadValue(sessionID, record, fieldNo);
  switch (LTable.GetFieldManager().GetFieldDefs().GetFieldDef(fieldNo).FBaseFieldType) {
    case TVZBaseFieldType::bftClob:
      return DumpAnsiText({reinterpret_cast<const char*>(value.data()), value.size()});
    case TVZBaseFieldType::bftWideClob: {
      // Each pair of bytes is one UTF-16 code unit, low byte first: 41 00 gives u'A'. An odd last
      // byte is dropped by the division.
      std::u16string text(value.size() / 2, u'\0');
      for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(value[2 * i] | (value[2 * i + 1] << 8));
      }
      return EscapeDumpText(text);
    }
    default:
      return DumpHex(value);
  }
}

std::vector<TVZBlobFinding> TTableBlobs::Verify(int32_t sessionID, std::vector<int32_t>* pages) {
  // A table without BLOB fields has no BLOB storage to check.
  if (!FManager->BlobFieldsPresent()) return {};
  std::vector<TVZBlobFinding> findings;
  TVZBTreeBlobPageIndex pageIndex(LPageManager);
  pageIndex.OpenIndex(FManager->GetPageIndex().GetRootPageNo());
  for (const TVZBTreeFinding& finding : pageIndex.Verify(sessionID, 100, pages)) {
    // Tree findings are prefixed with "page index: " and carry -1 as their second member.
    findings.push_back({finding.PageNo, -1, "page index: " + finding.What});
  }
  TVZTableRecords records(LTable);
  for (TVZBlobFinding& finding : FManager->Verify(sessionID, records, pages)) {
    findings.push_back(std::move(finding));
  }
  return findings;
}

}  // namespace vz
