#include "storage/sorted_page_list.h"

#include <algorithm>

#include "storage/exception.h"

namespace vz {

size_t TVZSortedPageList::LowerBound(int32_t pageNo) const {
  return static_cast<size_t>(std::lower_bound(FKeyItems.begin(), FKeyItems.end(), pageNo) - FKeyItems.begin());
}

TVZPage* TVZSortedPageList::Find(int32_t pageNo) const {
  const size_t index = LowerBound(pageNo);
  if (index == FKeyItems.size() || FKeyItems[index] != pageNo) return nullptr;
  return FValueItems[index].Page.get();
}

TVZPage& TVZSortedPageList::Insert(std::unique_ptr<TVZPage> page) {
  const int32_t pageNo = page->GetPageNo();
  const size_t index = LowerBound(pageNo);
  const int64_t stamp = ++FLRUCount;
  TVZPage& inserted = *page;
  FKeyItems.insert(FKeyItems.begin() + static_cast<ptrdiff_t>(index), pageNo);
  FValueItems.insert(FValueItems.begin() + static_cast<ptrdiff_t>(index), TVZPageElement{std::move(page), stamp});
  FLRUOrder.emplace(stamp, pageNo);
  inserted.FParentList = this;
  return inserted;
}

std::unique_ptr<TVZPage> TVZSortedPageList::RemoveAt(size_t index) {
  FLRUOrder.erase(FValueItems[index].LRUCount);
  std::unique_ptr<TVZPage> page = std::move(FValueItems[index].Page);
  FKeyItems.erase(FKeyItems.begin() + static_cast<ptrdiff_t>(index));
  FValueItems.erase(FValueItems.begin() + static_cast<ptrdiff_t>(index));
  page->FParentList = nullptr;
  return page;
}

std::unique_ptr<TVZPage> TVZSortedPageList::Extract(int32_t pageNo) {
  const size_t index = LowerBound(pageNo);
  if (index == FKeyItems.size() || FKeyItems[index] != pageNo) return nullptr;
  return RemoveAt(index);
}

void TVZSortedPageList::Delete(int32_t pageNo) {
  if (FKeyItems.empty()) throw EVZException(20165, "TSortedPageList.Delete - no elements in array!");
  if (Extract(pageNo) == nullptr) {
    throw EVZException(20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                       {pageNo, ItemCount()});
  }
}

void TVZSortedPageList::Clear() {
  FKeyItems.clear();
  FValueItems.clear();
  FLRUOrder.clear();
}

TVZPage* TVZSortedPageList::FirstByLRU() {
  FLRULastFound = 0;
  return NextByLRU();
}

TVZPage* TVZSortedPageList::NextByLRU() {
  const auto next = FLRUOrder.upper_bound(FLRULastFound);
  if (next == FLRUOrder.end()) return nullptr;
  FLRULastFound = next->first;
  return Find(next->second);
}

void TVZSortedPageList::UpdateLRU(const TVZPage& page) {
  const size_t index = LowerBound(page.GetPageNo());
  if (index == FKeyItems.size() || FValueItems[index].Page.get() != &page) throw EVZException(20167, "Page not found");
  FLRUOrder.erase(FValueItems[index].LRUCount);
  FValueItems[index].LRUCount = ++FLRUCount;
  FLRUOrder.emplace(FLRUCount, page.GetPageNo());
}

}  // namespace vz
