// The BLOB cache of one table: the values that record buffers read or replaced, each entry
// named by a handle that a record buffer keeps in its BLOB field. A handle is honoured only
// while its entry is in the list, so a stale handle in a buffer finds nothing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace vz {

struct TVZDiskBLOBCache {
  int32_t NumBlocks = 0;          // compressed blocks in BlobData (0 without compression)
  int64_t UncompressedSize = 0;   // length of the value
  bool Modified = false;          // holds a new value not yet stored
  std::vector<uint8_t> BlobData;  // the stored bytes
};

class TVZBlobCacheList {
 public:
  TVZBlobCacheList() = default;
  TVZBlobCacheList(const TVZBlobCacheList&) = delete;
  TVZBlobCacheList& operator=(const TVZBlobCacheList&) = delete;

  // Takes the entry into the list; returns its handle (never 0).
  uint32_t Add(std::unique_ptr<TVZDiskBLOBCache> entry);
  // The entry of a handle, or none when the handle is 0 or not (any more) in the list.
  TVZDiskBLOBCache* Find(uint32_t handle) const;
  void Remove(uint32_t handle);
  size_t Count() const { return FEntries.size(); }

 private:
  std::map<uint32_t, std::unique_ptr<TVZDiskBLOBCache>> FEntries;
  uint32_t FLastHandle = 0;
};

}  // namespace vz
