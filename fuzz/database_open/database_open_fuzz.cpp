// Opens arbitrary bytes as a database and reads every page it claims to have: any input
// must end in a page or an engine error, never in a crash or an out-of-bounds access.
// The password "fuzz" opens the encrypted seeds, so their pages are decrypted and checked.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "storage/disk_page_manager.h"
#include "storage/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int descriptor = memfd_create("vz-fuzz-db", 0);
  if (descriptor < 0) return 0;
  if (write(descriptor, data, size) == static_cast<ssize_t>(size)) {
    const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
    try {
      vz::TVZDiskPageManager manager;
      manager.SetLockRetry(1, 0);
      bool readOnly = true, repairNeeded = false, multiUser = false;
      manager.OpenDatabase(path, {"fuzz", vz::TVZCryptoAlgorithm::craRijndael_128}, readOnly,
                           repairNeeded, false, multiUser);
      const int32_t pageCount = std::min(manager.GetDBHeader().TotalPageCount, 64);
      for (int32_t pageNo = 0; pageNo < pageCount; ++pageNo) {
        try {
          vz::TVZPage& page = manager.GetPage(0, pageNo, vz::TVZPageType::ptAny);
          manager.PutPage(page);
        } catch (const vz::EVZException&) {
        }
      }
      manager.GetFreeSpaceManager().GetPageUsageFromPFS(pageCount - 1);
    } catch (const vz::EVZException&) {
    }
  }
  close(descriptor);
  return 0;
}
