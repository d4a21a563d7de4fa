// The pages of one list by page number, owning them, with a least-recently-used order on
// the side: every insert and UpdateLRU gives the page a fresh stamp from a 64-bit counter,
// and FirstByLRU/NextByLRU walk the pages from the oldest stamp to the newest. The page
// cache uses one list for the shared pages and one per session for its dirty pages.
//
// Pages are found by hashing their number, and never move once listed; the LRU order is a
// list threaded through the entries and each page knows its entry, so releasing a page
// costs no lookup. Entries of pages taken out are kept for the next ones put in: a cache
// at capacity takes one page out for every page it reads. A lookup first tries a small
// table of recently used entries indexed by the low bits of the page number: a B-tree
// descent asks for the same few pages over and over. The page-number order, which a
// commit writes in, is made when asked for.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "storage/page.h"

namespace vz {

struct TVZPageElement {
  std::unique_ptr<TVZPage> Page;
  int64_t LRUCount = 0;
  TVZPageElement* LRUPrevious = nullptr;  // older
  TVZPageElement* LRUNext = nullptr;      // newer
};

class TVZSortedPageList {
 public:
  TVZSortedPageList() = default;
  TVZSortedPageList(const TVZSortedPageList&) = delete;
  TVZSortedPageList& operator=(const TVZSortedPageList&) = delete;

  // The recently used entry of the number is answered inline.
  TVZPage* Find(int32_t pageNo) const {
    if (FItems.empty()) return nullptr;
    const TRecent& recent = FRecent[RecentSlot(pageNo)];
    if (recent.Element != nullptr && recent.PageNo == pageNo) return recent.Element->Page.get();
    return FindInItems(pageNo);
  }
  // Inserts the page (its number must not be listed yet) with a fresh stamp.
  TVZPage& Insert(std::unique_ptr<TVZPage> page);
  // Frees the page. Raises 20165 on an empty list and 20166 when absent.
  void Delete(int32_t pageNo);
  // Takes the page out of the list without freeing it; null when absent.
  std::unique_ptr<TVZPage> Extract(int32_t pageNo);
  void Clear();
  // The least recently used page, then the next newer one after the page last returned
  // (pages deleted during the walk are skipped).
  TVZPage* FirstByLRU();
  TVZPage* NextByLRU();
  // Raises 20167 "Page not found" when the page is not in the list.
  void UpdateLRU(const TVZPage& page);

  int32_t ItemCount() const { return static_cast<int32_t>(FItems.size()); }
  // The numbers of the listed pages, lowest first.
  std::vector<int32_t> SortedPageNumbers() const;
  // Calls `visit(page)` for every page, in no particular order.
  template <typename TVisit>
  void ForEach(TVisit visit) const {
    for (const auto& [pageNo, element] : FItems) visit(*element.Page);
  }

 private:
  struct TRecent {
    int32_t PageNo = -1;
    TVZPageElement* Element = nullptr;
  };
  static constexpr size_t kRecentSlots = 64;
  static size_t RecentSlot(int32_t pageNo) { return static_cast<uint32_t>(pageNo) % kRecentSlots; }

  TVZPage* FindInItems(int32_t pageNo) const;
  void LinkNewest(TVZPageElement& element);
  void Unlink(TVZPageElement& element);

  using TItems = std::unordered_map<int32_t, TVZPageElement>;
  static constexpr size_t kMaxSpareEntries = 64;

  TItems FItems;
  std::vector<TItems::node_type> FSpareEntries;
  // Entries of the map by page number; an entry leaves before its element is erased.
  mutable std::array<TRecent, kRecentSlots> FRecent{};
  TVZPageElement* FOldest = nullptr;
  TVZPageElement* FNewest = nullptr;
  TVZPageElement* FLRUCursor = nullptr;  // the page NextByLRU returns
  int64_t FLRUCount = 0;
};

}  // namespace vz
