/*
 * Splits a temporary index's page numbers between memory and a file. Numbers below
 * FMaxMemoryPageCount are stored by the owned memory page manager, and the rest live in the
 * temporary file at their distance from that bound times the page size. Every add, remove, read
 * and write goes through the allocation bitmap, which also lets freed file slots be handed out
 * again. Page 0 is marked taken at construction and cannot be removed, read or written.
 */
#include "sql/temporary/temporary_page_manager.h"

#include <algorithm>
#include <limits>

#include "storage/exception.h"

namespace vz {

// 1 MiB gives 256 memory pages; 0 bytes still gives 1.
TVZTemporaryPageManager::TVZTemporaryPageManager(bool disableTempFiles, int64_t maxMemoryBytes)
    : FMaxMemoryPageCount(static_cast<int32_t>(std::clamp<int64_t>(
          maxMemoryBytes / kPageSize, 1, std::numeric_limits<int32_t>::max() / 2))),
      FMemoryPageManager(std::make_unique<TVZMemoryPageManager>()),
      FDisableTempFiles(disableTempFiles) {
  SetPageSize(kPageSize);
  FAllocatedPageMap.SetSize(TVZMemoryPageManager::kAllocateBy);
  FAllocatedPageMap.SetBit(0, true);  // "no page" to the table layer
  FPageCount = 1;
}

TVZTemporaryPageManager::~TVZTemporaryPageManager() {
  // Cached pages first: they belong to this manager, the memory pages to the owned one.
  DropAllPages();
}

void TVZTemporaryPageManager::InternalAddPage(TVZPage& page) {
  int32_t pageNo;
  // When the memory manager's next number is already a file page, the page goes to the file
  // instead.
  if (!IsFilePage(FMemoryPageManager->NextPageNo())) {
    pageNo = FMemoryPageManager->StorePage();
  } else {
    pageNo = AddFilePage();
  }
  if (pageNo >= FAllocatedPageMap.GetBitCount()) {
    const int32_t step = TVZMemoryPageManager::kAllocateBy;
    // Grows the map in whole steps to the first multiple past pageNo.
    FAllocatedPageMap.SetSize((pageNo / step + 1) * step);
  }
  FAllocatedPageMap.SetBit(pageNo, true);
  FAllocatedPageCount++;
  FPageCount = std::max(FPageCount, pageNo + 1);
  page.SetPageNo(pageNo);
  page.AllocPageBuffer();
}

int32_t TVZTemporaryPageManager::AddFilePage() {
  int32_t pageNo = FAllocatedPageMap.FindClearBit(FMaxMemoryPageCount);
  // None free: use the number past both the map and the bound.
  if (pageNo < 0) pageNo = std::max(FAllocatedPageMap.GetBitCount(), FMaxMemoryPageCount);
  FTempPageFile.EnsureCreated();
  const int64_t needed = FileOffset(pageNo) + kPageSize;
  // Grows by half again over what is needed: with a bound of 256, page 256 sizes the file to 6144
  // bytes and page 257 to 12288.
  if (FTempPageFile.Size() < needed && !FTempPageFile.Truncate(needed + needed / 2)) {
    throw EVZException(30622, "Cannot enlarge the temporary page file to %d bytes",
                       {needed + needed / 2});
  }
  return pageNo;
}

void TVZTemporaryPageManager::InternalRemovePage(int32_t pageNo) {
  // Ignores page 0 and unallocated numbers, so a second removal changes nothing.
  if (!FAllocatedPageMap.GetBit(pageNo) || pageNo == 0) return;
  if (!IsFilePage(pageNo)) FMemoryPageManager->ReleasePage(pageNo);
  FAllocatedPageMap.SetBit(pageNo, false);
  FAllocatedPageCount--;
}

bool TVZTemporaryPageManager::InternalReadPage(TVZPage& page) {
  const int32_t pageNo = page.GetPageNo();
  if (pageNo <= 0 || !FAllocatedPageMap.GetBit(pageNo))
    throw EVZException(10396, "Page allocation not released");
  if (!IsFilePage(pageNo)) {
    FMemoryPageManager->LoadPage(page);
    return true;
  }
  if (!FTempPageFile.IsCreated()) throw EVZException(30482, "Invalid pointer");
  if (page.GetPageBuffer() == nullptr) page.AllocPageBuffer();
  return FTempPageFile.ReadAt(FileOffset(pageNo), {page.GetPageBuffer(), kPageSize}) == kPageSize;
}

void TVZTemporaryPageManager::InternalWritePage(TVZPage& page) {
  const int32_t pageNo = page.GetPageNo();
  if (pageNo <= 0 || !FAllocatedPageMap.GetBit(pageNo))
    throw EVZException(10397, "Page allocation not released");
  if (!IsFilePage(pageNo)) {
    FMemoryPageManager->SavePage(page);
    return;
  }
  if (!FTempPageFile.IsCreated()) throw EVZException(30482, "Invalid pointer");
  if (FTempPageFile.WriteAt(FileOffset(pageNo), {page.GetPageBuffer(), kPageSize}) != kPageSize)
    throw EVZException(30623, "Error writing to stream");
}

}  // namespace vz
