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
// so processes sharing the file allocate one at a time.
#pragma once

#include <atomic>
#include <cstdint>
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

 private:
  class THeaderLock;

  // Re-reads the counters under the header lock, runs `change` and writes the counters
  // back if they moved, also when `change` fails part-way.
  template <typename TChange>
  void ChangeUnderHeaderLock(int32_t lockErrorCode, TChange change);
  void ReadCounters();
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
  void ReadMapPage(int64_t pageNo, TVZPageType pageType, int32_t wrongTypeCode);
  void WriteMapPage(int64_t pageNo);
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
  std::vector<uint8_t> FMapPage;  // the one map page being worked on
};

}  // namespace vz
