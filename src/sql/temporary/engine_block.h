// One block of the engine's memory manager, owned: freed on every path, resized with its
// content kept and the added tail zeroed.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/scope_guard.h"
#include "storage/memory_manager.h"

namespace vz {

class TVZEngineBlock {
 public:
  TVZEngineBlock() = default;
  ~TVZEngineBlock() { Free(); }
  TVZEngineBlock(const TVZEngineBlock&) = delete;
  TVZEngineBlock& operator=(const TVZEngineBlock&) = delete;

  uint8_t* Data() const { return FData; }
  int64_t Size() const { return FSize; }
  void Resize(int64_t size) {
    if (size <= 0) {
      Free();
      return;
    }
    VZMemoryManager().ReallocMemAndClearTail(FData, size);
    FSize = size;
  }
  // A failed release (an overrun the memory manager found) cannot be reported from here;
  // the block is gone either way.
  void Free() noexcept {
    FSize = 0;
    if (uint8_t* data = std::exchange(FData, nullptr))
      RunQuietly([data] { VZMemoryManager().FreeMem(data); });
  }

 private:
  uint8_t* FData = nullptr;
  int64_t FSize = 0;
};

}  // namespace vz
