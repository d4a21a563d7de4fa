// Which pages are in use, kept in two kinds of map pages inside the page sequence, read
// and written directly on disk (outside the cache and outside transactions):
//
//   PFS page k = page k*P, P = 8*D pages per PFS page (D = PageSize - 40): bit b of data
//     byte i is set when page k*P + 8i + b is in use.
//   EAM page k = page k*E (k*E + 1 when a PFS page has that number), E = Q*X pages,
//     Q = 4*D extents of X = PageCountInExtent pages: extent k*Q + 4i + f has bits 2f and
//     2f+1 of data byte i; 3 = every page used, 1 (or 0, never written) = room left.
//
// Every call works under the database header lock and re-reads the header counters first,
// so processes sharing the file allocate one at a time. While the file is held alone (opened
// exclusively, or this process is its sole writer) nobody else changes the header or the
// maps: the counters then come from the header in memory and the map pages read once are
// kept, every change still written through to disk at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "storage/page_header.h"

namespace vz {

class TVZDiskPageManager;

class TVZDatabaseFreeSpaceManager {
 public:
  explicit TVZDatabaseFreeSpaceManager(TVZDiskPageManager& pageManager);

  // A page number, now marked in use; grows the file when no page is free.
  int32_t GetPage(int32_t desiredStartPageNo = -1);
  // Marks the page free; may lower LastUsedPageNo and shrink the file.
  void FreePage(int32_t pageNo);
  bool GetPageUsageFromPFS(int32_t pageNo);
  void CheckPageNoForSystemPages(int32_t pageNo) const;
  bool IsSystemPage(int32_t pageNo) const;
  int32_t AddPagesStep() const;
  int32_t DelPagesStep() const { return AddPagesStep(); }

  int64_t GetPFSPagePagesAddressed() const { return FPFSPage_PagesAddressed; }
  int64_t GetEAMPageExtentsAddressed() const { return FEAMPage_ExtentsAddressed; }
  int64_t GetEAMPagePagesAddressed() const { return FEAMPage_PagesAddressed; }
  int64_t EAMPageNo(int64_t index) const;

  // The page manager wrote `count` bytes at `offset` of a page directly: a kept copy of that
  // map page takes them, so that it stays what the file holds.
  void PageRegionWritten(int32_t pageNo, const void* bytes, int32_t offset, int32_t count);

 private:
  class THeaderLock;

  // Re-reads the counters under the header lock, runs `change` and writes the counters
  // back if they moved, also when `change` fails part-way.
  template <typename TChange>
  void ChangeUnderHeaderLock(int32_t lockErrorCode, TChange change);
  // Whether the counters in memory and the kept map pages are what the file holds: only
  // while the file was held alone since the last call; otherwise the kept pages are dropped.
  bool TrustKeptState();
  void ReadCounters(bool fromMemory);
  void WriteCountersIfChanged();
  int32_t SearchFreePage();
  int32_t SearchEAMPage(int64_t eamIndex);
  // Grows the file and writes its new map pages; on failure the counters, the in-memory
  // header and the file size are as before.
  int32_t ExtendForNewPage();
  void WriteGrownMaps(int64_t oldTotal);
  // `strict`: raise 30425 when marking a page that is already marked used.
  void SetPageUsage(int32_t pageNo, bool used, bool strict = true);
  void UpdateExtentState(int64_t extent);
  int32_t HighestUsedPage();
  void CheckAddressable(int32_t pageNo, int32_t errorCode) const;
  bool PageUsage(int32_t pageNo);
  // The map page, read from disk unless a copy is kept; the reference holds until the
  // next read or write of a map page.
  std::vector<uint8_t>& ReadMapPage(int64_t pageNo, TVZPageType pageType, int32_t wrongTypeCode);
  // Writes the kept copy `page` (from ReadMapPage) to disk; a copy whose write failed is
  // dropped.
  void WriteMapPage(int64_t pageNo, std::vector<uint8_t>& page);
  // Writes `count` bytes of the kept copy from `offset`: a change to one byte of a map page
  // whose other bytes the file holds already.
  void WriteMapBytes(int64_t pageNo, std::vector<uint8_t>& page, size_t offset, size_t count);
  void WriteNewMapPage(int64_t pageNo, TVZPageType pageType);

  TVZDiskPageManager& LPageManager;
  int32_t FPageCountInExtent;
  int64_t FPFSPage_PagesAddressed;
  int64_t FEAMPage_ExtentsAddressed;
  int64_t FEAMPage_PagesAddressed;
  bool FEAMStepIsPFSMultiple;
  // The run of pages, first and last packed in one value, between the two map pages
  // around the page last checked (when map pages are told by one division): every record
  // and value read asks again, mostly about pages of that run.
  mutable std::atomic<uint64_t> FLastOrdinaryRun{0};
  int32_t FLastUsedPageNo = -1;
  int32_t FTotalPageCount = 0;
  // The counters as the header on disk holds them, to know when it must be written.
  int32_t FStoredLastUsedPageNo = -1;
  int32_t FStoredTotalPageCount = 0;
  std::unordered_map<int64_t, std::vector<uint8_t>> FMapPages;  // by page number
  bool FHeldAlone = false;                                      // at the last call
};

}  // namespace vz
