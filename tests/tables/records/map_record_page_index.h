// A record page index kept in a std::map, for tests of the record manager that must not
// depend on the B-tree.
#pragma once

#include <map>

#include "storage/exception.h"
#include "tables/records/record_page_index.h"

namespace vz::test {

// Maps page number to the count of records on that page. Every method ignores its leading int32_t
// argument, so all callers share the one map, and nothing is kept outside it.
class TMapRecordPageIndex : public TVZRecordPageIndex {
 public:
  void CreateIndex(int32_t) override { FEntries.clear(); }
  void OpenIndex(int32_t) override {}
  int32_t GetRootPageNo() const override { return -1; }
  void EmptyIndex(int32_t) override { FEntries.clear(); }
  void DropIndex(int32_t) override { FEntries.clear(); }
  // Searches from the highest page number down and answers the first page below capacity. pageNo
  // is left unchanged when every page is full or the map is empty.
  bool FindPageForNewRecord(int32_t, int32_t maxRecordsOnPage, int32_t& pageNo) override {
    for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it) {
      if (it->second < maxRecordsOnPage) {
        pageNo = it->first;
        return true;
      }
    }
    return false;
  }
  void AddRecord(int32_t, int32_t pageNo, int32_t addCount, int32_t maxRecordsOnPage) override {
    // operator[] creates a new page's entry at 0 before the check, so that entry remains even when
    // the throw fires.
    int32_t& count = FEntries[pageNo];
    if (count + addCount > maxRecordsOnPage) {
      throw EVZException(20106, "Cannot add data item to page. Page is full");
    }
    count += addCount;
  }
  void DeleteRecord(int32_t, int32_t pageNo, int32_t newItemCount) override {
    // newItemCount is the page's remaining count, not a change; zero removes the page from the
    // map.
    if (newItemCount == 0) {
      FEntries.erase(pageNo);
    } else {
      FEntries[pageNo] = newItemCount;
    }
  }
  bool GetFirstRecordPage(int32_t, int32_t& pageNo) override {
    if (FEntries.empty()) return false;
    pageNo = FEntries.begin()->first;
    return true;
  }
  bool GetLastRecordPage(int32_t, int32_t& pageNo) override {
    if (FEntries.empty()) return false;
    pageNo = FEntries.rbegin()->first;
    return true;
  }
  bool GetNextRecordPage(int32_t, int32_t currentPageNo, int32_t& pageNo) override {
    // upper_bound gives the first page strictly after currentPageNo, which need not be in the map
    // itself.
    const auto it = FEntries.upper_bound(currentPageNo);
    if (it == FEntries.end()) return false;
    pageNo = it->first;
    return true;
  }
  bool GetPriorRecordPage(int32_t, int32_t currentPageNo, int32_t& pageNo) override {
    // lower_bound then one step back gives the greatest page strictly before currentPageNo.
    auto it = FEntries.lower_bound(currentPageNo);
    if (it == FEntries.begin()) return false;
    pageNo = (--it)->first;
    return true;
  }
  void ForEachEntry(int32_t, const TEntryVisitor& visit) override {
    for (const auto& [pageNo, count] : FEntries) {
      // Visits pages in ascending order and stops as soon as the visitor answers false.
      if (!visit(pageNo, count)) return;
    }
  }

  // Public so tests can read it and overwrite it to create a disagreement with the record pages.
  std::map<int32_t, int32_t> FEntries;
};

}  // namespace vz::test
