// What the BLOB manager needs from the page index of a table's shared BLOB pages: a B-tree
// whose keys are the shared pages' numbers and whose leaf references count the bytes the
// entries on that page use (the sum of 22 + stored size over its values). Pages of values
// stored on their own are not listed.
#pragma once

#include <cstdint>
#include <functional>

namespace vz {

class TVZBlobPageIndex {
 public:
  virtual ~TVZBlobPageIndex() = default;

  // Creates an empty index; its root page number is then GetRootPageNo().
  virtual void CreateIndex(int32_t sessionID) = 0;
  virtual void OpenIndex(int32_t rootPageNo) = 0;
  // Removes every entry, keeping the root.
  virtual void EmptyIndex(int32_t sessionID) = 0;
  // Frees the index's pages; the root becomes -1.
  virtual void DropIndex(int32_t sessionID) = 0;
  virtual int32_t GetRootPageNo() const = 0;

  // A listed page whose used bytes u leave room for an entry of blobSize bytes
  // (u + blobSize < page data size - 2), looked for near both ends of the index, and its u.
  virtual bool FindPageForNewBlob(int32_t sessionID, int32_t blobSize, int32_t& pageNo,
                                  int32_t& used) = 0;
  // Adds blobSize to the page's used bytes, listing the page when it is not.
  virtual void AddBlob(int32_t sessionID, int32_t blobSize, int32_t pageNo) = 0;
  // Subtracts blobSize from the page's used bytes and drops the entry when that reaches 0.
  virtual void DeleteBlob(int32_t sessionID, int32_t blobSize, int32_t pageNo) = 0;
  // The page's used bytes, -1 when the page is not listed.
  virtual int32_t GetBlobPageAllocatedSpace(int32_t sessionID, int32_t pageNo) = 0;
  // Every entry in page number order.
  virtual void ForEachPage(int32_t sessionID,
                           const std::function<void(int32_t pageNo, int32_t used)>& visit) = 0;
};

}  // namespace vz
