// A list of pages kept in page-number order for binary search, owning its pages, with a
// least-recently-used order on the side: every insert and UpdateLRU gives the page a
// fresh stamp from a 64-bit counter, and FirstByLRU/NextByLRU walk the stamps upwards.
// The page cache uses one list for the shared pages and one per session for its dirty pages.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "storage/page.h"

namespace vz {

struct TVZPageElement {
  std::unique_ptr<TVZPage> Page;
  int64_t LRUCount = 0;
};

class TVZSortedPageList {
 public:
  TVZSortedPageList() = default;
  TVZSortedPageList(const TVZSortedPageList&) = delete;
  TVZSortedPageList& operator=(const TVZSortedPageList&) = delete;

  TVZPage* Find(int32_t pageNo) const;
  // Inserts at the sorted position (the page number must not be listed yet).
  TVZPage& Insert(std::unique_ptr<TVZPage> page);
  // Frees the page. Raises 20165 on an empty list and 20166 when absent.
  void Delete(int32_t pageNo);
  // Takes the page out of the list without freeing it.
  std::unique_ptr<TVZPage> Extract(int32_t pageNo);
  void Clear();
  TVZPage* FirstByLRU();
  TVZPage* NextByLRU();
  // Raises 20167 "Page not found" when the page is not in the list.
  void UpdateLRU(const TVZPage& page);

  int32_t ItemCount() const { return static_cast<int32_t>(FKeyItems.size()); }
  int32_t KeyAt(int32_t index) const { return FKeyItems[static_cast<size_t>(index)]; }
  TVZPage& PageAt(int32_t index) const { return *FValueItems[static_cast<size_t>(index)].Page; }

 private:
  // Index of `pageNo`, or of the slot where it would be inserted.
  size_t LowerBound(int32_t pageNo) const;
  std::unique_ptr<TVZPage> RemoveAt(size_t index);

  std::vector<int32_t> FKeyItems;
  std::vector<TVZPageElement> FValueItems;
  std::map<int64_t, int32_t> FLRUOrder;  // stamp -> page number
  int64_t FLRUCount = 0;
  int64_t FLRULastFound = 0;
};

}  // namespace vz
