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

}  // namespace

const std::array<uint8_t, TVZPpmdSubAllocator::kIndexCount> TVZPpmdSubAllocator::kIndexToUnits =
    MakeIndexToUnits();
const std::array<uint8_t, TVZPpmdSubAllocator::kMaxUnits> TVZPpmdSubAllocator::kUnitsToIndex =
    MakeUnitsToIndex(MakeIndexToUnits());

static_assert(MakeIndexToUnits()[TVZPpmdSubAllocator::kIndexCount - 1] ==
              TVZPpmdSubAllocator::kMaxUnits);

TVZPpmdSubAllocator::TVZPpmdSubAllocator() {
  // The manager must outlive the arena that a process-wide allocator keeps until exit.
  VZMemoryManager();
}

TVZPpmdSubAllocator::~TVZPpmdSubAllocator() { Release(); }

void TVZPpmdSubAllocator::Allocate(uint32_t size) {
  if (FMemory != nullptr && FSize == size) return;
  Release();
  const uint32_t end = kTextStart + size;
  FMemory = VZMemoryManager().GetMem(static_cast<int64_t>(end) + 4);
  FBase = FMemory + ((4 - reinterpret_cast<uintptr_t>(FMemory) % 4) % 4);
  FSize = size;
  FGridStart = end - (end - kTextStart) / kUnitSize * kUnitSize;
  FFreeStarts.assign(((end - FGridStart) / kUnitSize + 63) / 64, 0);
}

void TVZPpmdSubAllocator::Release() {
  VZMemoryManager().FreeAndNillMem(FMemory);
  FBase = nullptr;
  FSize = 0;
  FFreeStarts.clear();
}

void TVZPpmdSubAllocator::Restart() {
  FFreeList.fill(0);
  FText = FTextWritten = kTextStart;
  FHiUnit = kTextStart + FSize;
  FLoUnit = FUnitsStart = FHiUnit - FSize / 8 / kUnitSize * 7 * kUnitSize;
  FGlueCount = 0;
}

uint32_t TVZPpmdSubAllocator::AllocContext() {
  if (FHiUnit != FLoUnit) return FHiUnit -= kUnitSize;
  if (FFreeList[0] != 0) return RemoveNode(0);
  return AllocUnitsRare(0);
}

uint32_t TVZPpmdSubAllocator::AllocUnits(unsigned index) {
  if (FFreeList[index] != 0) return RemoveNode(index);
  const uint32_t bytes = IndexToUnits(index) * kUnitSize;
  if (bytes <= FHiUnit - FLoUnit) {
    const uint32_t ref = FLoUnit;
    FLoUnit += bytes;
    return ref;
  }
  return AllocUnitsRare(index);
}

uint32_t TVZPpmdSubAllocator::ShrinkUnits(uint32_t ref, unsigned oldUnits, unsigned newUnits) {
  const unsigned oldIndex = UnitsToIndex(oldUnits);
  const unsigned newIndex = UnitsToIndex(newUnits);
  if (oldIndex == newIndex) return ref;
  if (FFreeList[newIndex] != 0) {
    const uint32_t moved = RemoveNode(newIndex);
    std::memmove(FBase + moved, FBase + ref, newUnits * kUnitSize);
    InsertNode(ref, oldIndex);
    return moved;
  }
  SplitBlock(ref, oldIndex, newIndex);
  return ref;
}

void TVZPpmdSubAllocator::FreeRun(uint32_t ref, unsigned units) {
  unsigned index = UnitsToIndex(units);
  if (IndexToUnits(index) != units) {
    // The classes round up: keep the largest class below and list the 1..4 units left over.
    const unsigned kept = IndexToUnits(--index);
    InsertNode(ref + kept * kUnitSize, units - kept - 1);
  }
  InsertNode(ref, index);
}

void TVZPpmdSubAllocator::SplitBlock(uint32_t ref, unsigned oldIndex, unsigned newIndex) {
  const unsigned kept = IndexToUnits(newIndex);
  FreeRun(ref + kept * kUnitSize, IndexToUnits(oldIndex) - kept);
}

uint32_t TVZPpmdSubAllocator::AllocUnitsRare(unsigned index) {
  if (FGlueCount == 0) {
    GlueFreeBlocks();
    if (FFreeList[index] != 0) return RemoveNode(index);
  }
  unsigned larger = index;
  do {
    if (++larger == kIndexCount) {
      // Nothing listed is large enough: take the units from the unused text area.
      const uint32_t bytes = IndexToUnits(index) * kUnitSize;
      FGlueCount--;
      if (FUnitsStart - FText > bytes) return FUnitsStart -= bytes;
      return 0;
    }
  } while (FFreeList[larger] == 0);
  const uint32_t ref = RemoveNode(larger);
  SplitBlock(ref, larger, index);
  return ref;
}

void TVZPpmdSubAllocator::GlueFreeBlocks() {
  FGlueCount = 255;
  // Each free block records its length in its second word and marks its first unit. The
  // blocks are visited in the reverse of the order they leave the lists (smallest class
  // first, each list from its head); that order decides which block is handed out next, and
  // so when the arena runs full, which coder and decoder must agree on with every other coder
  // of these streams.
  FGlueOrder.clear();
  for (unsigned index = 0; index < kIndexCount; ++index) {
    for (uint32_t ref = FFreeList[index]; ref != 0;) {
      const uint32_t next = NodeNext(ref);
      Store32(ref + 4, IndexToUnits(index));
      SetFreeStart(UnitNumber(ref), true);
      FGlueOrder.push_back(ref);
      ref = next;
    }
    FFreeList[index] = 0;
  }
  std::reverse(FGlueOrder.begin(), FGlueOrder.end());

  // Each block not yet swallowed swallows the free blocks that directly follow it, while the
  // merged length stays below kMaxGlueUnits.
  const size_t unitCount = FFreeStarts.size() * 64;
  for (const uint32_t ref : FGlueOrder) {
    const size_t unit = UnitNumber(ref);
    if (!IsFreeStart(unit)) continue;
    uint32_t units = Load32(ref + 4);
    for (size_t next = unit + units; next < unitCount && IsFreeStart(next); next = unit + units) {
      const uint32_t nextUnits = Load32(RefOfUnit(next) + 4);
      if (units + nextUnits >= kMaxGlueUnits) break;
      SetFreeStart(next, false);
      units += nextUnits;
    }
    Store32(ref + 4, units);
  }

  // In the same order, the merged blocks go back on the lists in pieces of listed sizes.
  for (const uint32_t ref : FGlueOrder) {
    const size_t unit = UnitNumber(ref);
    if (!IsFreeStart(unit)) continue;
    SetFreeStart(unit, false);
    uint32_t units = Load32(ref + 4);
    uint32_t run = ref;
    for (; units > kMaxUnits; units -= kMaxUnits, run += kMaxUnits * kUnitSize)
      InsertNode(run, kIndexCount - 1);
    FreeRun(run, units);
  }
}

}  // namespace vz
