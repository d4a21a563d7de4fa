#include "storage/sorted_page_list.h"

#include <algorithm>

#include "storage/exception.h"

namespace vz {

void TVZSortedPageList::LinkNewest(TVZPageElement& element) {
  element.LRUCount = ++FLRUCount;
  element.LRUPrevious = FNewest;
  element.LRUNext = nullptr;
  if (FNewest != nullptr) FNewest->LRUNext = &element;
  FNewest = &element;
  if (FOldest == nullptr) FOldest = &element;
}

void TVZSortedPageList::Unlink(TVZPageElement& element) {
  if (FLRUCursor == &element) FLRUCursor = element.LRUNext;
  (element.LRUPrevious != nullptr ? element.LRUPrevious->LRUNext : FOldest) = element.LRUNext;
  (element.LRUNext != nullptr ? element.LRUNext->LRUPrevious : FNewest) = element.LRUPrevious;
  element.LRUPrevious = element.LRUNext = nullptr;
}

// A session that changed nothing asks its empty dirty list for every page it reads, and
// a B-tree descent asks for the same few pages over and over: Find answers those inline.
TVZPage* TVZSortedPageList::FindInItems(int32_t pageNo) const {
  TRecent& recent = FRecent[RecentSlot(pageNo)];
  const auto found = FItems.find(pageNo);
  if (found == FItems.end()) return nullptr;
  // The map does not change through a const lookup; its elements stay where they are.
  recent = {pageNo, const_cast<TVZPageElement*>(&found->second)};
  return found->second.Page.get();
}

TVZPage& TVZSortedPageList::Insert(std::unique_ptr<TVZPage> page) {
  TVZPage& inserted = *page;
  TVZPageElement* entry = nullptr;
  if (!FSpareEntries.empty() && !FItems.contains(page->GetPageNo())) {
    TItems::node_type spare = std::move(FSpareEntries.back());
    FSpareEntries.pop_back();
    spare.key() = page->GetPageNo();
    spare.mapped() = TVZPageElement{};
    entry = &FItems.insert(std::move(spare)).position->second;
  } else {
    entry = &FItems[page->GetPageNo()];
  }
  TVZPageElement& element = *entry;
  element.Page = std::move(page);
  LinkNewest(element);
  FRecent[RecentSlot(inserted.GetPageNo())] = {inserted.GetPageNo(), &element};
  inserted.FParentList = this;
  inserted.FListElement = &element;
  return inserted;
}

std::unique_ptr<TVZPage> TVZSortedPageList::Extract(int32_t pageNo) {
  const auto found = FItems.find(pageNo);
  if (found == FItems.end()) return nullptr;
  if (TRecent& recent = FRecent[RecentSlot(pageNo)]; recent.Element == &found->second) recent = {};
  Unlink(found->second);
  std::unique_ptr<TVZPage> page = std::move(found->second.Page);
  if (FSpareEntries.size() < kMaxSpareEntries) {
    FSpareEntries.push_back(FItems.extract(found));
  } else {
    FItems.erase(found);
  }
  page->FParentList = nullptr;
  page->FListElement = nullptr;
  return page;
}

void TVZSortedPageList::Delete(int32_t pageNo) {
  if (FItems.empty()) throw EVZException(20165, "TSortedPageList.Delete - no elements in array!");
  if (Extract(pageNo) == nullptr) {
    throw EVZException(20166,
                       "TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                       {pageNo, ItemCount()});
  }
}

std::vector<int32_t> TVZSortedPageList::SortedPageNumbers() const {
  std::vector<int32_t> numbers;
  numbers.reserve(FItems.size());
  for (const auto& [pageNo, element] : FItems) numbers.push_back(pageNo);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

void TVZSortedPageList::Clear() {
  FItems.clear();
  FRecent.fill({});
  FOldest = FNewest = FLRUCursor = nullptr;
}

TVZPage* TVZSortedPageList::FirstByLRU() {
  FLRUCursor = FOldest;
  return NextByLRU();
}

TVZPage* TVZSortedPageList::NextByLRU() {
  TVZPageElement* element = FLRUCursor;
  if (element == nullptr) return nullptr;
  FLRUCursor = element->LRUNext;
  return element->Page.get();
}

void TVZSortedPageList::UpdateLRU(const TVZPage& page) {
  // Every page released goes through here: its own link to its entry spares a lookup.
  TVZPageElement* element = page.FParentList == this ? page.FListElement : nullptr;
  if (element == nullptr || element->Page.get() != &page)
    throw EVZException(20167, "Page not found");
  // A page read over and over (every record of a record page) is the newest already.
  if (element == FNewest) {
    element->LRUCount = ++FLRUCount;
    return;
  }
  Unlink(*element);
  LinkNewest(*element);
}

}  // namespace vz
