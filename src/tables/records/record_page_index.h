// What the record manager needs from the record page index of a table: one entry per
// record page (key: the page number, ascending; value: the records on that page), stored
// as a B-tree of index pages whose root lives in the table metadata. Every listed page
// holds at least one record; an empty table has a root leaf without entries.
//
// Implementations bound every walk (a damaged tree gives an engine error, never an
// endless loop).
#pragma once

#include <cstdint>
#include <functional>

namespace vz {

class TVZRecordPageIndex {
 public:
  virtual ~TVZRecordPageIndex() = default;

  // Creates an empty index as the session's pages and opens it.
  virtual void CreateIndex(int32_t sessionID) = 0;
  virtual void OpenIndex(int32_t rootPageNo) = 0;
  virtual int32_t GetRootPageNo() const = 0;
  // Removes every entry; the root stays.
  virtual void EmptyIndex(int32_t sessionID) = 0;
  // Frees every page of the index.
  virtual void DropIndex(int32_t sessionID) = 0;

  // A listed page with fewer than `maxRecordsOnPage` records: from the last entry
  // backwards through as many entries as the last leaf holds, then from the first entry
  // forwards through as many as the first leaf holds.
  virtual bool FindPageForNewRecord(int32_t sessionID, int32_t maxRecordsOnPage,
                                    int32_t& pageNo) = 0;
  // Adds `addCount` to the page's count, creating the entry when absent; 20106 "Cannot add
  // data item to page. Page is full" when the count would pass `maxRecordsOnPage`.
  virtual void AddRecord(int32_t sessionID, int32_t pageNo, int32_t addCount,
                         int32_t maxRecordsOnPage) = 0;
  // Sets the page's count; 0 removes its entry.
  virtual void DeleteRecord(int32_t sessionID, int32_t pageNo, int32_t newItemCount) = 0;

  // False when there is no such page.
  virtual bool GetFirstRecordPage(int32_t sessionID, int32_t& pageNo) = 0;
  virtual bool GetLastRecordPage(int32_t sessionID, int32_t& pageNo) = 0;
  // The listed page after / before `currentPageNo` (which need not be listed).
  virtual bool GetNextRecordPage(int32_t sessionID, int32_t currentPageNo, int32_t& pageNo) = 0;
  virtual bool GetPriorRecordPage(int32_t sessionID, int32_t currentPageNo, int32_t& pageNo) = 0;

  // Every entry in key order until `visit` answers false.
  using TEntryVisitor = std::function<bool(int32_t pageNo, int32_t recordCount)>;
  virtual void ForEachEntry(int32_t sessionID, const TEntryVisitor& visit) = 0;
};

}  // namespace vz
