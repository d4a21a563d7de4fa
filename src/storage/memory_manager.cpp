/*
 * Hands out buffers with a 9-byte prefix (size, method, head marker) and a 4-byte tail marker.
 * Blocks below kVirtualMemoryThreshold come from malloc and larger ones from anonymous mmap.
 * GetMem, AllocMem and Resize all go through Allocate, which reserves the size against
 * FMaxMemorySize under MMLock before allocating. FreeBlock checks the head marker, releases the
 * block by its stored method and gives the size back to the total. Resize always allocates a new
 * block and frees the old one, so the buffer always moves.
 */
#include "storage/memory_manager.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/memory_info.h"
#include "storage/coding.h"
#include "storage/exception.h"

namespace vz {
namespace {

constexpr size_t kPrefixSize = 9;

const uint8_t* BlockOf(const void* buffer) {
  return static_cast<const uint8_t*>(buffer) - kPrefixSize;
}

}  // namespace

TVZMemoryManager::TVZMemoryManager(int64_t maxMemorySize) : FMaxMemorySize(maxMemorySize) {}

uint8_t* TVZMemoryManager::Allocate(int64_t size) {
  if (size == 0) throw EVZException(30286, "Cannot allocate 0 bytes");
  // The size must fit the 32-bit size field, and adding the 13 bytes of overhead must still not
  // pass UINT32_MAX.
  if (size < 0 || size > UINT32_MAX - static_cast<int64_t>(kOverhead)) {
    throw EVZException(30015, "GetMem error: %s",
                       {"size " + std::to_string(size) + " out of range"});
  }
  {
    std::lock_guard lock(MMLock);
    // A limit of 0 or below means no limit. With limit 1000 and 900 already counted, a request for
    // 200 gives 1100 and is refused.
    if (FMaxMemorySize > 0 && FTotalMemAllocated + size > FMaxMemorySize) {
      throw EVZException(30004, "Memory limit exceeded (Limit = %d bytes)", {FMaxMemorySize});
    }
    // Counted before the block exists, so that two threads cannot both pass the limit.
    FTotalMemAllocated += size;
  }
  const size_t blockSize = static_cast<size_t>(size) + kOverhead;
  // With the threshold at 1 << 20, a 1048576-byte request is mapped and a 1048575-byte request
  // comes from malloc.
  const auto method =
      size >= kVirtualMemoryThreshold ? TVZAllocMethod::amVirtualMemory : TVZAllocMethod::amHeap;
  uint8_t* block = nullptr;
  if (method == TVZAllocMethod::amHeap) {
    block = static_cast<uint8_t*>(std::malloc(blockSize));
  } else {
    void* mapped =
        ::mmap(nullptr, blockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    block = mapped == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapped);
  }
  if (block == nullptr) {
    // errno is saved before the lock is taken and the reservation undone, so those steps cannot
    // change the error that is reported.
    const int error = errno;
    std::lock_guard lock(MMLock);
    FTotalMemAllocated -= size;
    throw EVZException(30015, "GetMem error: %s", {std::strerror(error)});
  }
  EncodeFixed32(block, static_cast<uint32_t>(size));
  block[4] = static_cast<uint8_t>(method);
  EncodeFixed32(block + 5, kHeadMarker);
  // The tail marker sits right after the caller's bytes, at 9 + size, so a single byte written
  // past the end changes it.
  EncodeFixed32(block + kPrefixSize + size, kTailMarker);
  return block + kPrefixSize;
}

uint8_t* TVZMemoryManager::GetMem(int64_t size) {
  {
    std::lock_guard lock(MMLock);
    FGetMemCallCount++;
  }
  return Allocate(size);
}

uint8_t* TVZMemoryManager::AllocMem(int64_t size) {
  {
    std::lock_guard lock(MMLock);
    FAllocMemCallCount++;
  }
  uint8_t* buffer = Allocate(size);
  std::memset(buffer, 0, static_cast<size_t>(size));
  return buffer;
}

void TVZMemoryManager::FreeMem(void* buffer) { FreeBlock(buffer, 30001); }

void TVZMemoryManager::FreeBlock(void* buffer, int32_t invalidPointerCode) {
  if (buffer == nullptr) return;
  uint8_t* block = const_cast<uint8_t*>(BlockOf(buffer));
  // Checked before the size or method are read, so a pointer without the marker is refused before
  // either is trusted.
  if (DecodeFixed32(block + 5) != kHeadMarker)
    throw EVZException(invalidPointerCode, "Invalid pointer");
  const uint32_t size = DecodeFixed32(block);
  const uint8_t method = block[4];
  // An overrun is only noted here. It is reported after the block is released and the counters
  // updated, so an overrun block is still freed and uncounted.
  const bool overrun = DecodeFixed32(block + kPrefixSize + size) != kTailMarker;
  // A stale copy of the pointer then fails the marker check while the memory is not reused.
  EncodeFixed32(block + 5, 0);
  switch (static_cast<TVZAllocMethod>(method)) {
    case TVZAllocMethod::amHeap:
      std::free(block);
      break;
    case TVZAllocMethod::amVirtualMemory:
      // munmap needs the whole mapping length: the stored size plus the 13 bytes of overhead.
      if (::munmap(block, size + kOverhead) != 0) {
        throw EVZException(30138, "FreeAndNillMem error: %s", {std::strerror(errno)});
      }
      break;
    default:
      throw EVZException(30138, "FreeAndNillMem error: %s",
                         {"Unknown GetMem method type: " + std::to_string(method)});
  }
  {
    std::lock_guard lock(MMLock);
    FFreeMemCallCount++;
    FTotalMemAllocated -= size;
  }
  if (overrun) throw EVZException(30137, "Memory overrun detected");
}

void TVZMemoryManager::Resize(uint8_t*& buffer, int64_t newSize, bool clearTail) {
  {
    std::lock_guard lock(MMLock);
    FReallocMemCallCount++;
  }
  uint32_t oldSize = 0;
  if (buffer != nullptr) {
    if (DecodeFixed32(BlockOf(buffer) + 5) != kHeadMarker)
      throw EVZException(30002, "Invalid pointer");
    oldSize = DecodeFixed32(BlockOf(buffer));
  }
  uint8_t* moved = Allocate(newSize);
  // With a null buffer oldSize stays 0, nothing is copied and Resize acts as a plain allocation.
  // Growing 100 bytes to 150 copies 100 bytes; with clearTail it also zeroes the other 50.
  const size_t kept = std::min<int64_t>(oldSize, newSize);
  if (kept > 0) std::memcpy(moved, buffer, kept);
  if (clearTail && newSize > oldSize)
    std::memset(moved + oldSize, 0, static_cast<size_t>(newSize - oldSize));
  uint8_t* old = buffer;
  // The caller's pointer is switched before the old block is freed, so it already refers to the
  // new block if FreeBlock throws for an overrun.
  buffer = moved;
  FreeBlock(old, 30002);
}

void TVZMemoryManager::ReallocMem(uint8_t*& buffer, int64_t newSize) {
  Resize(buffer, newSize, false);
}

void TVZMemoryManager::ReallocMemAndClearTail(uint8_t*& buffer, int64_t newSize) {
  Resize(buffer, newSize, true);
}

uint32_t TVZMemoryManager::GetMemoryBufferSize(const void* buffer) const {
  if (buffer == nullptr || DecodeFixed32(BlockOf(buffer) + 5) != kHeadMarker)
    throw EVZException(30005, "Invalid pointer");
  return DecodeFixed32(BlockOf(buffer));
}

int64_t TVZMemoryManager::GetFreeMemorySize() const {
  const int64_t available = AvailablePhysicalMemory();
  std::lock_guard lock(MMLock);
  if (FMaxMemorySize > 0)
    return std::min(available, std::max<int64_t>(0, FMaxMemorySize - FTotalMemAllocated));
  return available;
}

int64_t TVZMemoryManager::GetMaxMemorySize() const {
  std::lock_guard lock(MMLock);
  return FMaxMemorySize;
}

void TVZMemoryManager::SetMaxMemorySize(int64_t value) {
  std::lock_guard lock(MMLock);
  FMaxMemorySize = value;
}

int64_t TVZMemoryManager::TotalMemAllocated() const {
  std::lock_guard lock(MMLock);
  return FTotalMemAllocated;
}
int64_t TVZMemoryManager::AllocMemCallCount() const {
  std::lock_guard lock(MMLock);
  return FAllocMemCallCount;
}
int64_t TVZMemoryManager::GetMemCallCount() const {
  std::lock_guard lock(MMLock);
  return FGetMemCallCount;
}
int64_t TVZMemoryManager::FreeMemCallCount() const {
  std::lock_guard lock(MMLock);
  return FFreeMemCallCount;
}
int64_t TVZMemoryManager::ReallocMemCallCount() const {
  std::lock_guard lock(MMLock);
  return FReallocMemCallCount;
}

TVZMemoryManager& VZMemoryManager() {
  // A function-local static, built on first use with no limit.
  static TVZMemoryManager manager;
  return manager;
}

}  // namespace vz
