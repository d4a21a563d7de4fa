/*
 * Tracks which pages of the database file are in use, with PFS bitmaps and EAM extent states,
 * handing out page numbers, freeing them and growing or shrinking the file as needed. GetPage and
 * FreePage run their work through ChangeUnderHeaderLock, which re-reads the header counters (from
 * memory when TrustKeptState allows), runs the change and writes the counters back if they moved.
 * Map pages pass through FMapPages: ReadMapPage fills it, each change to a kept copy is written to
 * disk at once by WriteMapBytes, and a copy whose write failed is dropped. SetPageUsage flips a
 * PFS bit and then recomputes the extent's EAM field. Allocation first searches EAM pages for an
 * extent with room, and otherwise ExtendForNewPage grows the file and WriteGrownMaps lays out the
 * map pages it gained.
 */
#include "storage/free_space_manager.h"

#include <algorithm>
#include <cstring>

#include "storage/coding.h"
#include "storage/disk_page_manager.h"
#include "storage/exception.h"
#include "storage/page_header.h"

namespace vz {
namespace {

// Two-bit EAM extent states. The search only tests kExtentFullBit, so a field of 1 or an unwritten
// 0 both count as room left.
constexpr uint8_t kExtentFull = 3;
constexpr uint8_t kExtentHasRoom = 1;
constexpr uint8_t kExtentFullBit = 2;

// The first of `count` map bytes from `from` on that `allSet` does not accept, passing over
// eight bytes at a time while they all are (a grown file's map is full at its front).
template <typename TAllSet>
int64_t SkipFullWords(const uint8_t* bytes, int64_t from, int64_t count, TAllSet allSet) {
  // The loop stops while fewer than eight bytes remain, and callers scan bytewise from the result.
  // Both predicates test every byte alike, so the word's byte order does not matter.
  int64_t i = from;
  while (i + 8 <= count && allSet(DecodeFixed64(bytes + i))) i += 8;
  return i;
}

}  // namespace

// Example: a page size of 4096 gives D = 4056, P = 32448 and Q = 16224 extents; with eight pages
// per extent, E = 129792 = 4P, so FEAMStepIsPFSMultiple holds. The counters taken here are re-read
// by ReadCounters at each locked call.
TVZDatabaseFreeSpaceManager::TVZDatabaseFreeSpaceManager(TVZDiskPageManager& pageManager)
    : LPageManager(pageManager), FPageCountInExtent(pageManager.GetDBHeader().PageCountInExtent) {
  const int64_t dataSize = pageManager.GetPageDataSize();
  FPFSPage_PagesAddressed = 8 * dataSize;
  FEAMPage_ExtentsAddressed = 4 * dataSize;
  FEAMPage_PagesAddressed = FEAMPage_ExtentsAddressed * FPageCountInExtent;
  FEAMStepIsPFSMultiple =
      FPFSPage_PagesAddressed > 0 && FEAMPage_PagesAddressed % FPFSPage_PagesAddressed == 0;
  FLastUsedPageNo = pageManager.GetDBHeader().LastUsedPageNo;
  FTotalPageCount = pageManager.GetDBHeader().TotalPageCount;
}

// An empty file grows by 6 pages; otherwise by a tenth of its size, but at least one extent.
// Example: 1000 pages with X = 8 give 100, and 50 pages give max(5, 8) = 8.
int32_t TVZDatabaseFreeSpaceManager::AddPagesStep() const {
  if (FTotalPageCount == 0) return 6;
  return std::max(FTotalPageCount / 10, FPageCountInExtent);
}

// Index 0 gives page 0, which is PFS page 0, so EAM page 0 is page 1. With E = 4P, index 1 gives
// 129792, also a multiple of P, so 129793.
int64_t TVZDatabaseFreeSpaceManager::EAMPageNo(int64_t index) const {
  const int64_t first = index * FEAMPage_PagesAddressed;
  return first % FPFSPage_PagesAddressed == 0 ? first + 1 : first;
}

bool TVZDatabaseFreeSpaceManager::IsSystemPage(int32_t pageNo) const {
  const int64_t p = FPFSPage_PagesAddressed;
  const int64_t e = FEAMPage_PagesAddressed;
  // Map pages sit at multiples of P or E, or one past a multiple of both; when E is a
  // multiple of P (an even extent size) every other page is told by one division.
  if (FEAMStepIsPFSMultiple && pageNo % p > 1) return false;
  // Example with P = 32448 and E = 4P: 0 and 32448 are PFS pages and 1 and 129793 are EAM pages.
  // 32449 is ordinary because 32448 is no multiple of E.
  return pageNo % p == 0 || pageNo % e == 0 ||
         (pageNo > 0 && (pageNo - 1) % p == 0 && (pageNo - 1) % e == 0);
}

void TVZDatabaseFreeSpaceManager::CheckPageNoForSystemPages(int32_t pageNo) const {
  // Negative numbers are not checked here.
  if (pageNo < 0) return;
  // Zero means no run is kept, since a kept run starts at 2 or later. First and last sit in one
  // atomic so a reader never pairs the bounds of two runs.
  const uint64_t run = FLastOrdinaryRun.load(std::memory_order_relaxed);
  const auto page = static_cast<uint32_t>(pageNo);
  if (run != 0 && page >= static_cast<uint32_t>(run >> 32) && page <= static_cast<uint32_t>(run))
    return;
  if (IsSystemPage(pageNo))
    throw EVZException(30434, "Cannot delete PFS or EAM page. PageNo=%d", {pageNo});
  if (!FEAMStepIsPFSMultiple) return;
  // Map pages are then only ever k*P and k*P + 1.
  const int64_t first = pageNo / FPFSPage_PagesAddressed * FPFSPage_PagesAddressed + 2;
  const int64_t last = std::min<int64_t>(first + FPFSPage_PagesAddressed - 3, INT32_MAX);
  if (pageNo >= first && pageNo <= last) {
    FLastOrdinaryRun.store(static_cast<uint64_t>(first) << 32 | static_cast<uint64_t>(last),
                           std::memory_order_relaxed);
  }
}

// ---- Counters and map pages ----

bool TVZDatabaseFreeSpaceManager::TrustKeptState() {
  // Trust needs the file held alone both now and at the previous call. A shared spell in between
  // could have let another process change maps that the kept copies still show.
  const bool alone = LPageManager.IsHeldAlone();
  const bool trusted = alone && FHeldAlone;
  FHeldAlone = alone;
  if (!trusted) FMapPages.clear();
  return trusted;
}

void TVZDatabaseFreeSpaceManager::ReadCounters(bool fromMemory) {
  if (!fromMemory) LPageManager.ReadDBHeader();
  const TVZDBHeader& header = LPageManager.GetDBHeader();
  // An empty file passes with TotalPageCount 0 and LastUsedPageNo -1. Otherwise the last used page
  // must lie inside the file.
  if (header.TotalPageCount < 0 || header.LastUsedPageNo < -1 ||
      header.LastUsedPageNo >= header.TotalPageCount) {
    throw EVZException(20237, "Invalid database format");
  }
  // Setting the stored copies equal means WriteCountersIfChanged writes nothing until the change
  // moves a counter.
  FLastUsedPageNo = FStoredLastUsedPageNo = header.LastUsedPageNo;
  FTotalPageCount = FStoredTotalPageCount = header.TotalPageCount;
}

void TVZDatabaseFreeSpaceManager::WriteCountersIfChanged() {
  if (FStoredLastUsedPageNo == FLastUsedPageNo && FStoredTotalPageCount == FTotalPageCount) return;
  TVZDBHeader& header = LPageManager.GetDBHeader();
  header.LastUsedPageNo = FLastUsedPageNo;
  header.TotalPageCount = FTotalPageCount;
  LPageManager.WriteDBHeader();
  // The stored copies are updated only after WriteDBHeader returns, so a failed write leaves them
  // different and a later call writes again.
  FStoredLastUsedPageNo = FLastUsedPageNo;
  FStoredTotalPageCount = FTotalPageCount;
}

std::vector<uint8_t>& TVZDatabaseFreeSpaceManager::ReadMapPage(int64_t pageNo, TVZPageType pageType,
                                                               int32_t wrongTypeCode) {
  auto [kept, added] = FMapPages.try_emplace(pageNo);
  std::vector<uint8_t>& page = kept->second;
  if (added) {
    try {
      page.resize(LPageManager.GetPageSize());
      LPageManager.ReadPageRegion(page.data(), static_cast<int32_t>(pageNo), 0,
                                  static_cast<int32_t>(page.size()));
    } catch (...) {
      // Without this erase, the empty entry would be taken as a kept page by the next call.
      FMapPages.erase(kept);
      throw;
    }
  }
  // The type is checked on kept copies too, with the error code the caller chose.
  CheckPageType(PageTypeInHeader(page), pageType, wrongTypeCode);
  return page;
}

void TVZDatabaseFreeSpaceManager::WriteMapPage(int64_t pageNo, std::vector<uint8_t>& page) {
  WriteMapBytes(pageNo, page, 0, page.size());
}

void TVZDatabaseFreeSpaceManager::WriteMapBytes(int64_t pageNo, std::vector<uint8_t>& page,
                                                size_t offset, size_t count) {
  try {
    LPageManager.WritePageRegion(page.data() + offset, static_cast<int32_t>(pageNo),
                                 static_cast<int32_t>(offset), static_cast<int32_t>(count));
  } catch (...) {
    // The kept copy already holds the change that did not reach disk. Dropping it makes the next
    // read take the file's bytes.
    FMapPages.erase(pageNo);
    throw;
  }
}

void TVZDatabaseFreeSpaceManager::WriteNewMapPage(int64_t pageNo, TVZPageType pageType) {
  std::vector<uint8_t>& page = FMapPages[pageNo];
  page.assign(LPageManager.GetPageSize(), 0);
  InitPageHeader(page.data());
  SetPageTypeInHeader(page, pageType);
  // On a PFS page this marks bit 0 (the PFS page itself) used. On an EAM page it gives the first
  // extent it covers state 1, room left.
  page[kPageHeaderSize] = 1;
  WriteMapPage(pageNo, page);
}

void TVZDatabaseFreeSpaceManager::PageRegionWritten(int32_t pageNo, const void* bytes,
                                                    int32_t offset, int32_t count) {
  const auto kept = FMapPages.find(pageNo);
  if (kept == FMapPages.end()) return;
  uint8_t* at = kept->second.data() + offset;
  // When the write came from a kept copy itself (through WriteMapBytes), `bytes` already points
  // into it and nothing is copied.
  if (at != bytes) std::memmove(at, bytes, static_cast<size_t>(count));
}

void TVZDatabaseFreeSpaceManager::CheckAddressable(int32_t pageNo, int32_t errorCode) const {
  if (pageNo < 0 || pageNo >= FTotalPageCount) {
    throw EVZException(errorCode, "Page: %d cannot be addressed. TotalPageCount=%d",
                       {pageNo, FTotalPageCount});
  }
}

bool TVZDatabaseFreeSpaceManager::GetPageUsageFromPFS(int32_t pageNo) {
  // The result is not used: the call only drops kept map pages when they cannot be trusted. The
  // counters are not re-read here.
  TrustKeptState();
  return PageUsage(pageNo);
}

bool TVZDatabaseFreeSpaceManager::PageUsage(int32_t pageNo) {
  const int64_t pfsPage = pageNo / FPFSPage_PagesAddressed * FPFSPage_PagesAddressed;
  // Pages whose PFS page lies beyond the file or past LastUsedPageNo count as free without a read.
  if (pageNo < 0 || pfsPage >= FTotalPageCount || pfsPage > FLastUsedPageNo) return false;
  const std::vector<uint8_t>& map = ReadMapPage(pfsPage, TVZPageType::ptPFS, 30424);
  const int64_t bit = pageNo - pfsPage;
  // Example with P = 32448: page 40000 has PFS page 32448, bit 7552, data byte 944, bit 0.
  return (map[kPageHeaderSize + bit / 8] >> (bit % 8)) & 1;
}

// ---- Marking pages ----

void TVZDatabaseFreeSpaceManager::SetPageUsage(int32_t pageNo, bool used, bool strict) {
  CheckAddressable(pageNo, 30430);
  const int64_t pfsPage = pageNo / FPFSPage_PagesAddressed * FPFSPage_PagesAddressed;
  std::vector<uint8_t>& map = ReadMapPage(pfsPage, TVZPageType::ptPFS, 30424);
  const int64_t bit = pageNo - pfsPage;
  uint8_t& byte = map[kPageHeaderSize + bit / 8];
  const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
  if (strict && used && (byte & mask) != 0)
    throw EVZException(30425, "Page: %d already used", {pageNo});
  // Freeing a free page raises an error whatever `strict` is.
  if (!used && (byte & mask) == 0) throw EVZException(30427, "Page: %d already free", {pageNo});
  byte = static_cast<uint8_t>(used ? byte | mask : byte & ~mask);
  // The rest of the page is on disk as it is here: the byte alone goes out.
  WriteMapBytes(pfsPage, map, static_cast<size_t>(kPageHeaderSize + bit / 8), 1);
  // The extent's EAM field must follow each PFS change, or the search would skip an extent with
  // room or pick a full one.
  UpdateExtentState(pageNo / FPageCountInExtent);
}

void TVZDatabaseFreeSpaceManager::UpdateExtentState(int64_t extent) {
  int64_t usedCount = 0;
  int64_t freeCount = 0;
  int64_t loadedPFS = -1;
  const std::vector<uint8_t>* pfs = nullptr;
  for (int64_t pageNo = extent * FPageCountInExtent;
       pageNo < (extent + 1) * FPageCountInExtent && (usedCount == 0 || freeCount == 0); ++pageNo) {
    const int64_t pfsPage = pageNo / FPFSPage_PagesAddressed * FPFSPage_PagesAddressed;
    bool used = false;
    if (pfsPage < FTotalPageCount) {
      // Consecutive pages mostly share a PFS page, so it is looked up once per PFS page.
      if (pfsPage != loadedPFS) {
        pfs = &ReadMapPage(pfsPage, TVZPageType::ptPFS, 30428);
        loadedPFS = pfsPage;
      }
      const int64_t bit = pageNo - pfsPage;
      used = ((*pfs)[kPageHeaderSize + bit / 8] >> (bit % 8)) & 1;
    }
    (used ? usedCount : freeCount)++;
  }
  const uint8_t state = usedCount > 0 && freeCount == 0 ? kExtentFull : kExtentHasRoom;
  const int64_t eamPage = EAMPageNo(extent / FEAMPage_ExtentsAddressed);
  if (eamPage >= FTotalPageCount) {
    throw EVZException(30431, "Page: %d cannot be addressed. TotalPageCount=%d",
                       {eamPage, FTotalPageCount});
  }
  std::vector<uint8_t>& eam = ReadMapPage(eamPage, TVZPageType::ptEAM, 30428);
  // Example: extent 6 is field 6 of EAM page 0, in data byte 1 at bits 4 and 5.
  const int64_t field = extent % FEAMPage_ExtentsAddressed;
  uint8_t& byte = eam[kPageHeaderSize + field / 4];
  const int shift = static_cast<int>(field % 4) * 2;
  const uint8_t updated = static_cast<uint8_t>((byte & ~(3u << shift)) | (state << shift));
  // An unchanged field costs no disk write.
  if (updated == byte) return;
  byte = updated;
  WriteMapBytes(eamPage, eam, static_cast<size_t>(kPageHeaderSize + field / 4), 1);
}

// ---- Allocation ----

int32_t TVZDatabaseFreeSpaceManager::SearchEAMPage(int64_t eamIndex) {
  const int64_t eamPage = EAMPageNo(eamIndex);
  if (eamPage >= FTotalPageCount) return -1;
  const std::vector<uint8_t>& eam = ReadMapPage(eamPage, TVZPageType::ptEAM, 30423);
  const int64_t dataSize = LPageManager.GetPageDataSize();
  int64_t extent = -1;
  constexpr uint64_t kFullBits = 0xAAAAAAAAAAAAAAAAull;  // the full bit of every extent field
  // Words whose every field has its full bit set are passed over. Byte 0xFF below is a shortcut
  // for four fields of state 3.
  const int64_t firstWithRoom =
      SkipFullWords(eam.data() + kPageHeaderSize, 0, dataSize,
                    [](uint64_t word) { return (word & kFullBits) == kFullBits; });
  for (int64_t i = firstWithRoom; i < dataSize && extent < 0; ++i) {
    const uint8_t byte = eam[kPageHeaderSize + i];
    if (byte == 0xFF) continue;
    for (int f = 0; f < 4; ++f) {
      if (((byte >> (2 * f)) & kExtentFullBit) == 0) {
        extent = eamIndex * FEAMPage_ExtentsAddressed + 4 * i + f;
        break;
      }
    }
  }
  if (extent < 0) return -1;
  const int64_t firstPage = extent * FPageCountInExtent;
  const int64_t lastPage = firstPage + FPageCountInExtent - 1;
  // Each PFS page covering the chosen extent is scanned from its first data byte, and the first
  // free page that is no map page is returned.
  for (int64_t pfsPage = firstPage / FPFSPage_PagesAddressed * FPFSPage_PagesAddressed;
       pfsPage <= lastPage && pfsPage < FTotalPageCount; pfsPage += FPFSPage_PagesAddressed) {
    const std::vector<uint8_t>& pfs = ReadMapPage(pfsPage, TVZPageType::ptPFS, 30423);
    const int64_t firstWithFree = SkipFullWords(pfs.data() + kPageHeaderSize, 0, dataSize,
                                                [](uint64_t word) { return word == ~uint64_t{0}; });
    for (int64_t i = firstWithFree; i < dataSize; ++i) {
      const uint8_t byte = pfs[kPageHeaderSize + i];
      if (byte == 0xFF) continue;
      for (int b = 0; b < 8; ++b) {
        if ((byte >> b) & 1) continue;
        const int64_t pageNo = pfsPage + 8 * i + b;
        // A map page marked free in a damaged map is never handed out.
        if (pageNo < FTotalPageCount && IsSystemPage(static_cast<int32_t>(pageNo))) continue;
        // Bits rise with page numbers, so a free bit at or past the file's end means no later one
        // lies inside it.
        return pageNo < FTotalPageCount ? static_cast<int32_t>(pageNo) : -1;
      }
    }
  }
  return -1;
}

int32_t TVZDatabaseFreeSpaceManager::SearchFreePage() {
  // The last EAM page, where growth adds pages, is tried first, then the earlier ones in order. An
  // empty file gives index 0.
  const int64_t lastIndex = std::max(FTotalPageCount - 1, 0) / FEAMPage_PagesAddressed;
  if (const int32_t found = SearchEAMPage(lastIndex); found >= 0) return found;
  for (int64_t index = 0; index < lastIndex; ++index) {
    if (const int32_t found = SearchEAMPage(index); found >= 0) return found;
  }
  return -1;
}

int32_t TVZDatabaseFreeSpaceManager::ExtendForNewPage() {
  const int32_t oldLastUsed = FLastUsedPageNo;
  const int32_t oldTotal = FTotalPageCount;
  int32_t newLastUsed = FLastUsedPageNo;
  do {
    ++newLastUsed;
  } while (IsSystemPage(newLastUsed) || (newLastUsed < FTotalPageCount && PageUsage(newLastUsed)));
  int32_t step = AddPagesStep();
  // The step is widened to reach newLastUsed, then further while the file's new last page would be
  // a map page. In the example, 6 pages cover page 2 and page 5 is ordinary.
  if (oldTotal + step - 1 < newLastUsed) step = newLastUsed - oldTotal + 1;
  while (IsSystemPage(oldTotal + step - 1)) ++step;
  LPageManager.ExtendFile(step);
  // The counters move before WriteGrownMaps, which needs the new size for CheckAddressable and for
  // placing the new map pages.
  FTotalPageCount += step;
  FLastUsedPageNo = newLastUsed;
  try {
    WriteGrownMaps(oldTotal);
  } catch (...) {
    // Counters that reach map pages never written would break every later allocation
    // (30423): they go back to what the maps describe, and so does the file's size.
    FTotalPageCount = oldTotal;
    FLastUsedPageNo = oldLastUsed;
    LPageManager.GetDBHeader().TotalPageCount = oldTotal;
    try {
      LPageManager.GetDatabaseFile().SetSize(LPageManager.GetOffsetToFirstPage() +
                                             int64_t{oldTotal} * LPageManager.GetPageSize());
    } catch (const EVZException&) {
      // A file longer than its header says is harmless; the next growth covers it.
    }
    throw;
  }
  return FLastUsedPageNo;
}

void TVZDatabaseFreeSpaceManager::WriteGrownMaps(int64_t oldTotal) {
  const int64_t newTotal = FTotalPageCount;
  const int64_t p = FPFSPage_PagesAddressed;
  // An earlier growth that failed after marking pages may have left bits set for pages
  // beyond the file; nothing there can be in use.
  if (const int64_t lastOldPFS = (oldTotal - 1) / p * p; oldTotal > 0 && oldTotal % p != 0) {
    std::vector<uint8_t>& pfs = ReadMapPage(lastOldPFS, TVZPageType::ptPFS, 30424);
    bool changed = false;
    // Bit by bit up to a byte boundary, then whole bytes: growing a file runs through here.
    int64_t bit = oldTotal - lastOldPFS;
    for (; bit < p && bit % 8 != 0; ++bit) {
      uint8_t& byte = pfs[kPageHeaderSize + bit / 8];
      const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
      if ((byte & mask) == 0) continue;
      byte = static_cast<uint8_t>(byte & ~mask);
      changed = true;
    }
    for (int64_t i = kPageHeaderSize + bit / 8; i < kPageHeaderSize + p / 8; ++i) {
      if (pfs[i] == 0) continue;
      pfs[i] = 0;
      changed = true;
    }
    if (changed) WriteMapPage(lastOldPFS, pfs);
  }
  std::vector<int64_t> newPFSPages;
  std::vector<int64_t> newEAMPages;
  // New PFS pages are the multiples of P from oldTotal (rounded up) to below newTotal.
  for (int64_t pfs = (oldTotal + p - 1) / p * p; pfs < newTotal; pfs += p) {
    WriteNewMapPage(pfs, TVZPageType::ptPFS);
    newPFSPages.push_back(pfs);
  }
  // EAM pages below oldTotal exist already; only those in the grown range are written.
  for (int64_t index = 0; EAMPageNo(index) < newTotal; ++index) {
    if (EAMPageNo(index) < oldTotal) continue;
    WriteNewMapPage(EAMPageNo(index), TVZPageType::ptEAM);
    newEAMPages.push_back(EAMPageNo(index));
  }
  // A file cut short earlier may have left the bit of a map page it cut off still set.
  for (const int64_t eamPage : newEAMPages)
    SetPageUsage(static_cast<int32_t>(eamPage), true, false);
  // A new PFS page marks itself used through its first data byte, so only its extent's state is
  // brought up to date.
  for (const int64_t pfsPage : newPFSPages) UpdateExtentState(pfsPage / FPageCountInExtent);
}

template <typename TChange>
void TVZDatabaseFreeSpaceManager::ChangeUnderHeaderLock(int32_t lockErrorCode, TChange change) {
  TVZDiskPageManager::THeaderLock lock(LPageManager, lockErrorCode);
  ReadCounters(TrustKeptState());
  try {
    change();
  } catch (...) {
    // What failed may have left the header in memory or a kept map page unlike the file:
    // the next call reads both again.
    FHeldAlone = false;
    // The file may already have grown or shrunk: the header must say so.
    try {
      WriteCountersIfChanged();
    } catch (const EVZException&) {
    }
    throw;
  }
  WriteCountersIfChanged();
}

// The desired start page is not used.
int32_t TVZDatabaseFreeSpaceManager::GetPage(int32_t) {
  int32_t result = -1;
  ChangeUnderHeaderLock(20231, [&] {
    if (FLastUsedPageNo != -1) result = SearchFreePage();
    if (result < 0) result = ExtendForNewPage();
    try {
      SetPageUsage(result, true);
      FLastUsedPageNo = std::max(FLastUsedPageNo, result);
      // The counters are written straight after the mark, inside the lambda, so the header on disk
      // covers the page before the lock is released.
      WriteCountersIfChanged();
    } catch (...) {
      // A page marked in the map beyond the header's LastUsedPageNo would be handed out
      // again by the next growth (30425): the mark is taken back, the counter with it.
      FLastUsedPageNo = FStoredLastUsedPageNo;
      try {
        SetPageUsage(result, false);
      } catch (const EVZException&) {
        // Still marked: the next growth steps over it (a page lost, nothing shared).
      }
      throw;
    }
  });
  return result;
}

// ---- Release ----

int32_t TVZDatabaseFreeSpaceManager::HighestUsedPage() {
  const int64_t p = FPFSPage_PagesAddressed;
  const int64_t dataSize = LPageManager.GetPageDataSize();
  // The scan runs from the last PFS page down and, within a page, from the highest bit, returning
  // the first used page inside the file that is no map page. It returns -1 when none is left.
  for (int64_t pfsPage = std::max<int64_t>(FTotalPageCount - 1, 0) / p * p; pfsPage >= 0;
       pfsPage -= p) {
    if (pfsPage >= FTotalPageCount) continue;
    const std::vector<uint8_t>& pfs = ReadMapPage(pfsPage, TVZPageType::ptPFS, 30424);
    for (int64_t i = dataSize - 1; i >= 0; --i) {
      const uint8_t byte = pfs[kPageHeaderSize + i];
      if (byte == 0) continue;
      for (int b = 7; b >= 0; --b) {
        const int64_t pageNo = pfsPage + 8 * i + b;
        if (((byte >> b) & 1) && pageNo < FTotalPageCount &&
            !IsSystemPage(static_cast<int32_t>(pageNo))) {
          return static_cast<int32_t>(pageNo);
        }
      }
    }
  }
  return -1;
}

void TVZDatabaseFreeSpaceManager::FreePage(int32_t pageNo) {
  ChangeUnderHeaderLock(20232, [&] {
    SetPageUsage(pageNo, false);
    FLastUsedPageNo = HighestUsedPage();
    // Example: 1000 pages with X = 8 give a step of 100. A highest used page of 850 leaves 149
    // unused, and 100 are cut, giving 900 pages.
    const int32_t step = DelPagesStep();
    const int32_t unused = FTotalPageCount - FLastUsedPageNo - 1;
    if (unused >= step) {
      const int32_t cut = unused / step * step;
      // TruncateFile writes the header, so LastUsedPageNo must be in it first. Taking both
      // counters back as stored leaves WriteCountersIfChanged nothing to write.
      LPageManager.GetDBHeader().LastUsedPageNo = FLastUsedPageNo;
      LPageManager.TruncateFile(cut);  // writes the header
      FTotalPageCount = FStoredTotalPageCount = LPageManager.GetDBHeader().TotalPageCount;
      FStoredLastUsedPageNo = FLastUsedPageNo;
    }
  });
}

}  // namespace vz
