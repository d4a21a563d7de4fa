#include "tables/blobs/blob_cache.h"

namespace vz {

uint32_t TVZBlobCacheList::Add(std::unique_ptr<TVZDiskBLOBCache> entry) {
  // Handles are not reused soon, so a buffer that kept an old handle does not find a new value.
  do {
    ++FLastHandle;
  } while (FLastHandle == 0 || FEntries.contains(FLastHandle));
  FEntries.emplace(FLastHandle, std::move(entry));
  return FLastHandle;
}

TVZDiskBLOBCache* TVZBlobCacheList::Find(uint32_t handle) const {
  const auto found = FEntries.find(handle);
  return found == FEntries.end() ? nullptr : found->second.get();
}

void TVZBlobCacheList::Remove(uint32_t handle) { FEntries.erase(handle); }

}  // namespace vz
