// A page index of shared BLOB pages kept in a map that the test owns, so that it outlives a
// reopened database the way a stored index would.
#pragma once

#include <map>
#include <stdexcept>

#include "tables/blobs/blob_page_index.h"

namespace vz::test {

// Stands in for the stored BLOB page index by keeping a map from shared page number to used bytes,
// held by reference so the entries outlive this object when a test reopens the database and builds
// a new index. AddBlob grows an entry, creating it at zero. DeleteBlob shrinks it and drops it at
// zero, so the map only lists pages with bytes in use. FindPageForNewBlob chooses among those
// entries. The root page number lives only in the object.
class TFakeBlobPageIndex : public TVZBlobPageIndex {
 public:
  TFakeBlobPageIndex(std::map<int32_t, int32_t>& entries, int32_t pageDataSize)
      : FEntries(entries), FPageDataSize(pageDataSize) {}

  void CreateIndex(int32_t) override { FRootPageNo = 77; }
  void OpenIndex(int32_t rootPageNo) override { FRootPageNo = rootPageNo; }
  void EmptyIndex(int32_t) override { FEntries.clear(); }
  void DropIndex(int32_t) override {
    FEntries.clear();
    FRootPageNo = -1;
  }
  int32_t GetRootPageNo() const override { return FRootPageNo; }

  // Scans from the highest page number down and takes the first page whose used bytes plus the new
  // size stay below the data size less two; with a data size of 4056, a page holding 4000 bytes
  // takes a 53-byte BLOB (4053 < 4054) but not one of 54.
  bool FindPageForNewBlob(int32_t, int32_t blobSize, int32_t& pageNo) override {
    for (auto entry = FEntries.rbegin(); entry != FEntries.rend(); ++entry) {
      if (entry->second + blobSize < FPageDataSize - 2) {
        pageNo = entry->first;
        return true;
      }
    }
    return false;
  }
  void AddBlob(int32_t, int32_t blobSize, int32_t pageNo) override { FEntries[pageNo] += blobSize; }
  void DeleteBlob(int32_t, int32_t blobSize, int32_t pageNo) override {
    const auto entry = FEntries.find(pageNo);
    // A delete larger than the page's recorded bytes throws instead of letting the count go
    // negative.
    if (entry == FEntries.end() || entry->second < blobSize)
      throw std::logic_error("page index entry missing or too small");
    entry->second -= blobSize;
    if (entry->second == 0) FEntries.erase(entry);
  }
  int32_t GetBlobPageAllocatedSpace(int32_t, int32_t pageNo) override {
    const auto entry = FEntries.find(pageNo);
    return entry == FEntries.end() ? -1 : entry->second;
  }
  void ForEachPage(int32_t,
                   const std::function<void(int32_t pageNo, int32_t used)>& visit) override {
    for (const auto& [pageNo, used] : FEntries) visit(pageNo, used);
  }

 private:
  std::map<int32_t, int32_t>& FEntries;
  int32_t FPageDataSize;
  int32_t FRootPageNo = -1;
};

}  // namespace vz::test
