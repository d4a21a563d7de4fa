// The BLOB page index of a disk table: the B-tree page index of shared BLOB pages.
#pragma once

#include "tables/blobs/blob_page_index.h"
#include "tables/btree/page_index.h"

namespace vz {

// Wraps a TVZBTreeBlobPageIndex so it can serve as a TVZBlobPageIndex. Every override except
// ForEachPage passes its arguments straight to FIndex and returns its answer unchanged.
class TVZDiskBlobPageIndex : public TVZBlobPageIndex {
 public:
  // `objectID` goes into the header of the index pages (the table's identifier, or -1).
  explicit TVZDiskBlobPageIndex(TVZPageManager& pageManager, int32_t objectID = -1)
      : FIndex(pageManager), FObjectID(objectID) {}

  // Only creation passes FObjectID, so it is the one place the identifier reaches the index pages.
  void CreateIndex(int32_t sessionID) override { FIndex.CreateIndex(sessionID, FObjectID); }
  void OpenIndex(int32_t rootPageNo) override { FIndex.OpenIndex(rootPageNo); }
  void EmptyIndex(int32_t sessionID) override { FIndex.EmptyIndex(sessionID); }
  void DropIndex(int32_t sessionID) override { FIndex.DropIndex(sessionID); }
  int32_t GetRootPageNo() const override { return FIndex.GetRootPageNo(); }

  // The answer and both out-parameters come from FIndex. Callers get no other reading of pageNo or
  // used.
  bool FindPageForNewBlob(int32_t sessionID, int32_t blobSize, int32_t& pageNo,
                          int32_t& used) override {
    return FIndex.FindPageForNewBlob(sessionID, blobSize, pageNo, used);
  }
  void AddBlob(int32_t sessionID, int32_t blobSize, int32_t pageNo) override {
    FIndex.AddBlob(sessionID, blobSize, pageNo);
  }
  void DeleteBlob(int32_t sessionID, int32_t blobSize, int32_t pageNo) override {
    FIndex.DeleteBlob(sessionID, blobSize, pageNo);
  }
  int32_t GetBlobPageAllocatedSpace(int32_t sessionID, int32_t pageNo) override {
    return FIndex.GetBlobPageAllocatedSpace(sessionID, pageNo);
  }
  void ForEachPage(int32_t sessionID,
                   const std::function<void(int32_t pageNo, int32_t used)>& visit) override;

  // Gives the owned index by reference. Calls made through it act on the same index every override
  // here forwards to.
  TVZBTreeBlobPageIndex& GetIndex() { return FIndex; }

 private:
  // Held by value and built over the page manager passed to the constructor.
  TVZBTreeBlobPageIndex FIndex;
  // Read only by CreateIndex, so changing it after the index exists has no effect here.
  int32_t FObjectID;
};

}  // namespace vz
