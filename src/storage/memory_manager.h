// The engine's allocator for its buffers (pages, BLOB blocks, compression buffers).
// Every block carries its size and method in front and a marker behind, so a freed
// pointer that the manager did not hand out, and a write past the end, are caught.
//
//   OFFSET  SIZE  DESCRIPTION
//   0       4     n, the size handed out (UInt32)
//   4       1     allocation method (TVZAllocMethod)
//   5       4     prefix marker kHeadMarker
//   9       n     the caller's bytes
//   9+n     4     suffix marker kTailMarker
//
// One process-wide instance (VZMemoryManager()) serves the engine; MMLock guards only the
// counters, never the blocks.
#pragma once

#include <cstdint>
#include <mutex>

namespace vz {

enum class TVZAllocMethod : uint8_t {
  amHeap = 0,           // the C heap: blocks below kVirtualMemoryThreshold
  amVirtualMemory = 1,  // anonymous mapped pages: large blocks go back to the system at once
};

class TVZMemoryManager {
 public:
  static constexpr uint32_t kHeadMarker = 0x5A17C0DE;
  static constexpr uint32_t kTailMarker = 0xE1F0CA57;
  static constexpr size_t kOverhead = 13;
  static constexpr uint32_t kVirtualMemoryThreshold = 1 << 20;

  explicit TVZMemoryManager(int64_t maxMemorySize = 0);
  TVZMemoryManager(const TVZMemoryManager&) = delete;
  TVZMemoryManager& operator=(const TVZMemoryManager&) = delete;

  uint8_t* GetMem(int64_t size);    // content undefined
  uint8_t* AllocMem(int64_t size);  // content zeroed
  void FreeMem(void* buffer);
  template <typename T>
  void FreeAndNillMem(T*& buffer) {
    void* taken = buffer;
    buffer = nullptr;
    FreeBlock(taken, 30001);
  }
  // Moves the buffer to a block of newSize; content is kept up to the smaller size.
  void ReallocMem(uint8_t*& buffer, int64_t newSize);
  void ReallocMemAndClearTail(uint8_t*& buffer, int64_t newSize);
  uint32_t GetMemoryBufferSize(const void* buffer) const;
  int64_t GetFreeMemorySize() const;

  int64_t GetMaxMemorySize() const;
  void SetMaxMemorySize(int64_t value);
  int64_t TotalMemAllocated() const;
  int64_t AllocMemCallCount() const;
  int64_t GetMemCallCount() const;
  int64_t FreeMemCallCount() const;
  int64_t ReallocMemCallCount() const;

 private:
  uint8_t* Allocate(int64_t size);
  void FreeBlock(void* buffer, int32_t invalidPointerCode);
  void Resize(uint8_t*& buffer, int64_t newSize, bool clearTail);

  int64_t FMaxMemorySize;
  int64_t FTotalMemAllocated = 0;
  int64_t FAllocMemCallCount = 0;
  int64_t FGetMemCallCount = 0;
  int64_t FFreeMemCallCount = 0;
  int64_t FReallocMemCallCount = 0;
  mutable std::mutex MMLock;
};

TVZMemoryManager& VZMemoryManager();

}  // namespace vz
