/*
 * Keeps each page in memory as one heap buffer per page number, serving the base page manager's
 * storage calls. Slot 0 stays empty; released numbers go on a free list and are reused, the last
 * released first. Reads and writes copy whole pages between a page's buffer and its slot, under
 * the page lock.
 */
#include "storage/scratch_page_manager.h"

#include <cstring>

namespace vz {

// Page 0 is never handed out: B-trees and page chains take it for "no page".
TVZScratchPageManager::TVZScratchPageManager(uint16_t pageSize) : FPages(1) {
  SetPageSize(pageSize);
}

// The cached pages point into nothing of ours, but they must go while the base is whole.
TVZScratchPageManager::~TVZScratchPageManager() { DropAllPages(); }

int32_t TVZScratchPageManager::GetUsedPageCount() const {
  TPageLockGuard guard(PageLock());
  // Slots minus slot 0 minus freed ones: 5 slots with 1 freed gives 3 pages in use.
  return static_cast<int32_t>(FPages.size() - 1 - FFreePageNumbers.size());
}

void TVZScratchPageManager::InternalAddPage(TVZPage& page) {
  TPageLockGuard guard(PageLock());
  int32_t pageNo;
  if (!FFreePageNumbers.empty()) {
    pageNo = FFreePageNumbers.back();
    FFreePageNumbers.pop_back();
  } else {
    pageNo = static_cast<int32_t>(FPages.size());
    FPages.emplace_back();
  }
  // A reused number gets a fresh buffer, zero-filled by make_unique of an array.
  FPages[static_cast<size_t>(pageNo)] = std::make_unique<uint8_t[]>(FPageSize);
  // Counts every slot, slot 0 and freed slots included.
  FPageCount = static_cast<int32_t>(FPages.size());
  page.SetPageNo(pageNo);
  page.AllocPageBuffer();
}

void TVZScratchPageManager::InternalRemovePage(int32_t pageNo) {
  TPageLockGuard guard(PageLock());
  // Page 0, out-of-range and already freed numbers are ignored, so a second removal never puts a
  // number on the free list twice.
  if (pageNo <= 0 || static_cast<size_t>(pageNo) >= FPages.size() ||
      FPages[static_cast<size_t>(pageNo)] == nullptr) {
    return;
  }
  FPages[static_cast<size_t>(pageNo)].reset();
  FFreePageNumbers.push_back(pageNo);
}

bool TVZScratchPageManager::InternalReadPage(TVZPage& page) {
  TPageLockGuard guard(PageLock());
  const int32_t pageNo = page.GetPageNo();
  if (pageNo < 0 || static_cast<size_t>(pageNo) >= FPages.size() ||
      FPages[static_cast<size_t>(pageNo)] == nullptr) {
    return false;
  }
  if (page.GetPageBuffer() == nullptr) page.AllocPageBuffer();
  std::memcpy(page.GetPageBuffer(), FPages[static_cast<size_t>(pageNo)].get(), FPageSize);
  return true;
}

void TVZScratchPageManager::InternalWritePage(TVZPage& page) {
  TPageLockGuard guard(PageLock());
  const int32_t pageNo = page.GetPageNo();
  if (pageNo < 0 || static_cast<size_t>(pageNo) >= FPages.size() ||
      FPages[static_cast<size_t>(pageNo)] == nullptr) {
    throw EVZException(20064, "Invalid page number");
  }
  std::memcpy(FPages[static_cast<size_t>(pageNo)].get(), page.GetPageBuffer(), FPageSize);
}

}  // namespace vz
