#include "storage/compression/ppmd_suballocator.h"

#include <algorithm>

#include "storage/memory_manager.h"

namespace vz {
namespace {

// Size classes: steps of 1 unit up to 4, of 2 up to 12, of 3 up to 24, then of 4 up to 128.
constexpr std::array<uint8_t, TVZPpmdSubAllocator::kIndexCount> MakeIndexToUnits() {
  std::array<uint8_t, TVZPpmdSubAllocator::kIndexCount> table{};
  unsigned units = 0;
  for (unsigned i = 0; i < table.size(); ++i) {
    units += i < 4 ? 1 : i < 8 ? 2 : i < 12 ? 3 : 4;
    table[i] = static_cast<uint8_t>(units);
  }
  return table;
}

constexpr std::array<uint8_t, TVZPpmdSubAllocator::kMaxUnits> MakeUnitsToIndex(
    const std::array<uint8_t, TVZPpmdSubAllocator::kIndexCount>& indexToUnits) {
  std::array<uint8_t, TVZPpmdSubAllocator::kMaxUnits> table{};
  unsigned index = 0;
  for (unsigned units = 1; units <= table.size(); ++units) {
    if (indexToUnits[index] < units) index++;
    table[units - 1] = static_cast<uint8_t>(index);
  }
  return table;
}

constexpr uint32_t kReserveBytes = TVZPpmdSubAllocator::kReserveUnits * 12;

}  // namespace

const std::array<uint8_t, TVZPpmdSubAllocator::kIndexCount> TVZPpmdSubAllocator::kIndexToUnits =
    MakeIndexToUnits();
const std::array<uint8_t, TVZPpmdSubAllocator::kMaxUnits> TVZPpmdSubAllocator::kUnitsToIndex =
    MakeUnitsToIndex(MakeIndexToUnits());

static_assert(MakeIndexToUnits()[TVZPpmdSubAllocator::kIndexCount - 1] ==
              TVZPpmdSubAllocator::kMaxUnits);

TVZPpmdSubAllocator::TVZPpmdSubAllocator() {
  // The manager must outlive the heap that a process-wide allocator keeps until exit.
  VZMemoryManager();
}

TVZPpmdSubAllocator::~TVZPpmdSubAllocator() { Release(); }

void TVZPpmdSubAllocator::Allocate(uint32_t size) {
  // Room for the reserve and the first model at least, whatever the caller asks.
  size = std::max(size, kReserveBytes + 2 * kMaxUnits * kUnitSize);
  if (FMemory != nullptr && FSize == size) return;
  Release();
  FMemory = VZMemoryManager().GetMem(static_cast<int64_t>(kHeapStart) + size + 4);
  FBase = FMemory + ((4 - reinterpret_cast<uintptr_t>(FMemory) % 4) % 4);
  FSize = size;
}

void TVZPpmdSubAllocator::Release() {
  VZMemoryManager().FreeAndNillMem(FMemory);
  FBase = nullptr;
  FSize = 0;
}

void TVZPpmdSubAllocator::Restart() {
  FFreeList.fill(0);
  FLoUnit = kHeapStart + kReserveBytes;
  FHiUnit = kHeapStart + FSize / kUnitSize * kUnitSize;
  FReserveReleased = false;
}

uint32_t TVZPpmdSubAllocator::ExpandUnits(uint32_t ref, unsigned units) {
  const unsigned oldIndex = UnitsToIndex(units);
  if (oldIndex == UnitsToIndex(units + 1)) return ref;
  const uint32_t moved = AllocUnits(units + 1);
  if (moved == 0) return 0;
  std::memcpy(FBase + moved, FBase + ref, IndexToUnits(oldIndex) * kUnitSize);
  InsertNode(ref, oldIndex);
  return moved;
}

uint32_t TVZPpmdSubAllocator::ShrinkUnits(uint32_t ref, unsigned oldUnits, unsigned newUnits) {
  const unsigned oldIndex = UnitsToIndex(oldUnits);
  const unsigned newIndex = UnitsToIndex(newUnits);
  if (oldIndex == newIndex) return ref;
  if (FFreeList[newIndex] != 0) {
    const uint32_t moved = RemoveNode(newIndex);
    std::memcpy(FBase + moved, FBase + ref, IndexToUnits(newIndex) * kUnitSize);
    InsertNode(ref, oldIndex);
    return moved;
  }
  const unsigned kept = IndexToUnits(newIndex);
  SplitRemainder(ref + kept * kUnitSize, IndexToUnits(oldIndex) - kept);
  return ref;
}

void TVZPpmdSubAllocator::SplitRemainder(uint32_t ref, unsigned units) {
  const unsigned index = UnitsToIndex(units);
  if (IndexToUnits(index) != units) {
    // The classes round up: list the largest class below, then what is left over.
    const unsigned kept = IndexToUnits(index - 1);
    InsertNode(ref, index - 1);
    ref += kept * kUnitSize;
    units -= kept;
  }
  InsertNode(ref, UnitsToIndex(units));
}

uint32_t TVZPpmdSubAllocator::AllocUnitsRare(unsigned index) {
  if (!FReserveReleased) {
    FReserveReleased = true;
    // Pushed bottom first, as every coder of these streams does; the order is not observable.
    for (uint32_t block = 0; block < kMaxUnits; ++block)
      InsertNode(kHeapStart + block * kMaxUnits * kUnitSize, kIndexCount - 1);
  }
  // Only strictly larger classes: a request of the largest class fails here even just after the
  // reserve filled its list. That decides when the model restarts, so it must stay.
  unsigned larger = index;
  do {
    if (++larger == kIndexCount) return 0;
  } while (FFreeList[larger] == 0);
  const uint32_t ref = RemoveNode(larger);
  const unsigned kept = IndexToUnits(index);
  SplitRemainder(ref + kept * kUnitSize, IndexToUnits(larger) - kept);
  return ref;
}

}  // namespace vz
