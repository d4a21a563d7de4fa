// The verification walk of a table's BLOB storage (TVZDiskBlobManager::Verify), for
// `vzdb check`: the page index against its shared pages, every record's references against
// the pages they name, every value read (and decompressed), and pages or items that belong to
// two values or to none. It reports what it finds and changes nothing.
#include <map>
#include <set>

#include "storage/compression/compressed_blob_stream.h"
#include "storage/compression/memory_stream.h"
#include "storage/exception.h"
#include "storage/fetched_page.h"
#include "tables/blobs/blob_damage.h"
#include "tables/blobs/blob_reference.h"
#include "tables/blobs/disk_blob_manager.h"
#include "tables/blobs/own_blob_pages.h"
#include "tables/blobs/small_blob_page.h"

namespace vz {
namespace {

class TFindings {
 public:
  void Add(int32_t pageNo, int32_t itemNo, const std::string& what) {
    FFindings.push_back({pageNo, itemNo, what});
  }
  // Runs a check; an error it raises becomes a finding about the page and item.
  template <typename TCheck>
  void Guard(int32_t pageNo, int32_t itemNo, TCheck check) {
    try {
      check();
    } catch (const EVZBlobDamage& damage) {
      Add(damage.PageNo(), itemNo, damage.what());
    } catch (const EVZException& error) {
      Add(pageNo, itemNo, error.what());
    }
  }
  std::vector<TVZBlobFinding> Take() { return std::move(FFindings); }

 private:
  std::vector<TVZBlobFinding> FFindings;
};

// Reads the whole value through a compressed BLOB stream, so that every block is checked.
void DecodeValue(const TVZBlobColumn& column, const TVZDiskBLOBCache& blob) {
  TVZMemoryStream carrier(blob.BlobData);
  TVZBLOBDescriptor descriptor;
  descriptor.BlockSize = column.BlockSize;
  descriptor.NumBlocks = blob.NumBlocks;
  descriptor.UncompressedSize = blob.UncompressedSize;
  descriptor.CompressionAlgorithm = column.CompressionAlgorithm;
  descriptor.CompressionMode = column.CompressionMode;
  TVZCompressedBLOBStream stream(carrier, descriptor, false, false);
  std::vector<uint8_t> piece(65536);
  while (stream.Read(piece) > 0) {
  }
}

}  // namespace

std::vector<TVZBlobFinding> TVZDiskBlobManager::Verify(int32_t sessionID,
                                                       TVZBlobRecordSource& records,
                                                       std::vector<int32_t>* pages) {
  TFindings findings;
  if (!BlobFieldsPresent()) return findings.Take();

  std::map<int32_t, std::set<uint16_t>> sharedItems;  // listed page -> its item numbers
  std::vector<std::pair<int32_t, int32_t>> listed;
  findings.Guard(FPageIndex->GetRootPageNo(), -1, [&] {
    FPageIndex->ForEachPage(
        sessionID, [&](int32_t pageNo, int32_t used) { listed.emplace_back(pageNo, used); });
  });
  for (const auto& [pageNo, used] : listed) {
    findings.Guard(pageNo, -1, [&, pageNo = pageNo, used = used] {
      TVZFetchedPage page(LPageManager, sessionID, pageNo, TVZPageType::ptTableBlob);
      std::set<uint16_t>& items = sharedItems[pageNo];
      int64_t held = 0;
      for (const TVZSmallBlobEntry& entry : TVZSmallBlobPage(page.Get()).Entries()) {
        items.insert(entry.ItemNo());
        held += entry.Size();
      }
      if (items.empty()) findings.Add(pageNo, -1, "listed shared page holds no value");
      if (held != used) {
        findings.Add(pageNo, -1,
                     "page index lists " + std::to_string(used) + " used bytes, the page holds " +
                         std::to_string(held));
      }
    });
  }

  std::set<std::pair<int32_t, uint16_t>> referenced;
  std::map<int32_t, int32_t> ownPages;  // page of a value on own pages -> its first page
  const auto claimOwnPages = [&](int32_t firstPageNo, const std::vector<int32_t>& pages) {
    for (const int32_t pageNo : pages) {
      const auto [at, inserted] = ownPages.emplace(pageNo, firstPageNo);
      if ((!inserted && at->second != firstPageNo) || sharedItems.contains(pageNo)) {
        findings.Add(pageNo, -1, "page belongs to two values");
      }
    }
  };
  records.ForEachRecord(sessionID, [&](std::span<uint8_t> record) {
    for (const TVZBlobColumn& column : FLayout.Columns) {
      if (IsFieldNull(record, column.FieldNo)) continue;
      const TVZPageItemID reference = ReadBlobReference(FieldOf(record, column));
      if (!NamesStoredValue(reference)) continue;
      const int32_t itemNo = reference.PageItemNo;
      if (!referenced.emplace(reference.PageNo, reference.PageItemNo).second) {
        findings.Add(reference.PageNo, itemNo, "value named by two records");
        continue;
      }
      findings.Guard(reference.PageNo, itemNo, [&] {
        const auto shared = sharedItems.find(reference.PageNo);
        // Item 255 names either; a listed page holding that item decides it, as reading does
        // when the page passes as a first page of its own.
        const bool ownPages =
            reference.PageItemNo == kOwnPagesItemNo ||
            (reference.PageItemNo == kAmbiguousItemNo &&
             !(shared != sharedItems.end() && shared->second.contains(kAmbiguousItemNo)) &&
             TVZOwnBlobPages(LPageManager, sessionID).PassesFirstPageTest(reference.PageNo));
        if (ownPages) {
          TVZOwnBlobPagesLayout layout =
              TVZOwnBlobPages(LPageManager, sessionID).ReadLayout(reference.PageNo);
          claimOwnPages(reference.PageNo, layout.DataPages);
          claimOwnPages(reference.PageNo, layout.ListPages);
        } else if (reference.PageItemNo != kAmbiguousItemNo) {
          if (shared == sharedItems.end()) {
            findings.Add(reference.PageNo, itemNo, "shared page not in the page index");
          } else if (!shared->second.contains(reference.PageItemNo)) {
            findings.Add(reference.PageNo, itemNo, "item not on its page");
            return;
          }
        }
        TVZDiskBLOBCache blob;
        ReadStoredValue(sessionID, reference, blob);
        DecodeValue(column, blob);
      });
    }
  });

  for (const auto& [pageNo, items] : sharedItems) {
    for (const uint16_t itemNo : items) {
      if (!referenced.contains({pageNo, itemNo}))
        findings.Add(pageNo, itemNo, "value named by no record");
    }
  }
  if (pages != nullptr) {
    for (const auto& [pageNo, used] : listed) pages->push_back(pageNo);
    for (const auto& [pageNo, firstPageNo] : ownPages) pages->push_back(pageNo);
  }
  return findings.Take();
}

}  // namespace vz
