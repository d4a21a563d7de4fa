// A value stored on pages of its own (all of page type 11; its reference names the first page
// with item number 65535). The first page starts with the entry header and the locator of the
// page list (blob_entry_header.h), then the first stored bytes from offset 32; the bytes go on
// from offset 0 of each further data page. The list of data pages (signed 32-bit page numbers,
// the first page included, in order) starts right after the last stored byte, or at offset 0
// of a new page when the last data page is full; each page carries as many whole 4-byte
// entries as fit, and the list goes on at the page its header's NextPageNo names. A list that
// starts with fewer than 4 bytes left on its page thus has its first entry on the next page.
//
// Reading checks the whole structure before anything is allocated or freed: the header's
// sizes against the number of data pages, that number against the file's page count, every
// page number, the list chain's length (a looping chain ends as damage) and that no page is
// listed twice. Damage raises EVZBlobDamage; page read errors pass through.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/abstract_stream.h"
#include "storage/page_manager.h"
#include "tables/blobs/blob_cache.h"
#include "tables/blobs/blob_entry_header.h"

namespace vz {

struct TVZOwnBlobPagesLayout {
  TVZBlobEntryHeader Header;
  TVZBlobPageListLocator Locator;
  std::vector<int32_t> DataPages;  // the first page included, in order
  std::vector<int32_t> ListPages;  // the pages that carry the list, in order
};

class TVZOwnBlobPages {
 public:
  TVZOwnBlobPages(TVZPageManager& pageManager, int32_t sessionID)
      : LPageManager(pageManager), FSessionID(sessionID) {}

  // Stores the cache entry's bytes on new pages; gives the reference (first page, 65535).
  TVZPageItemID Write(const TVZDiskBLOBCache& blob);
  TVZOwnBlobPagesLayout ReadLayout(int32_t firstPageNo);
  void Read(int32_t firstPageNo, TVZDiskBLOBCache& blob);
  // Writes the stored bytes to `stream` page by page (20162 when it takes fewer); gives the
  // value's entry header.
  TVZBlobEntryHeader CopyTo(int32_t firstPageNo, TVZAbstractStream& stream);
  // Frees the data pages and the list pages.
  void Delete(int32_t firstPageNo);
  // The test that decides how a reference with item number 255 is read first: the page, read
  // as a first page, has a list of n pages for a stored size z with (n - 2) x D < z < n x D.
  // A page that cannot be read does not pass.
  bool PassesFirstPageTest(int32_t pageNo);

 private:
  int32_t DataSize() const { return LPageManager.GetPageDataSize(); }
  // Against the page count taken when the layout is read (asking the file each time costs).
  bool IsPageNumber(int32_t pageNo) const { return pageNo > 0 && pageNo < FPageCount; }
  std::vector<int32_t> ReadList(TVZOwnBlobPagesLayout& layout, int32_t firstPageNo);
  void CheckListedPages(const TVZOwnBlobPagesLayout& layout, int32_t firstPageNo);
  // Calls `use` with the stored bytes of each data page in turn.
  template <typename TUse>
  void ForEachPiece(const TVZOwnBlobPagesLayout& layout, TUse use);

  TVZPageManager& LPageManager;
  int32_t FSessionID;
  int32_t FPageCount = 0;
};

}  // namespace vz
