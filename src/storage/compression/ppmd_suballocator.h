// The PPM model's memory: one heap of exactly the size the stream header names, cut into
// 12-byte units, whose accounting decides the symbol after which the model runs out of memory
// and starts again. Coder and decoder, and every other coder of these streams, must run out at
// the same symbol, so the rules below are part of the format, not a tuning choice.
//
// Layout (references are offsets from Base(); 0 means none, so the heap starts one unit in):
//
//   REFERENCE              DESCRIPTION
//   0                      one unused unit
//   kHeapStart             reserve: 16384 units, handed out only once everything else is used
//   kHeapStart + 196608    units area: state arrays are cut from its low end (LoUnit) upwards,
//                          contexts from its high end (HiUnit) downwards
//   kHeapStart + size      end (the last size % 12 bytes are never used)
//
// Freed blocks of 1..128 units go on 38 free lists by size class and are never merged. A
// request that neither its own list nor the untouched gap can serve first releases the reserve
// (once), then splits a block of a strictly larger class; failing that it fails.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace vz {

class TVZPpmdSubAllocator {
 public:
  static constexpr uint32_t kUnitSize = 12;
  static constexpr unsigned kIndexCount = 38;
  static constexpr unsigned kMaxUnits = 128;
  static constexpr uint32_t kHeapStart = kUnitSize;
  static constexpr uint32_t kReserveUnits = kMaxUnits * kMaxUnits;

  TVZPpmdSubAllocator();
  ~TVZPpmdSubAllocator();
  TVZPpmdSubAllocator(const TVZPpmdSubAllocator&) = delete;
  TVZPpmdSubAllocator& operator=(const TVZPpmdSubAllocator&) = delete;

  // Makes the heap size bytes large (at least the reserve and one unit more); the memory of a
  // heap of the same size is kept. Throws (EVZException from the memory manager) when the
  // memory cannot be had.
  void Allocate(uint32_t size);
  void Release();

  // Empties the heap: the reserve held back again, every unit free, every list empty.
  void Restart();

  uint8_t* Base() const { return FBase; }

  static unsigned IndexToUnits(unsigned index) { return kIndexToUnits[index]; }
  static unsigned UnitsToIndex(unsigned units) { return kUnitsToIndex[units - 1]; }

  // Every allocation answers 0 when the heap is exhausted.
  uint32_t AllocContext() {
    if (FHiUnit != FLoUnit) return FHiUnit -= kUnitSize;
    return AllocUnits(1);
  }
  uint32_t AllocUnits(unsigned units) {
    const unsigned index = UnitsToIndex(units);
    if (FFreeList[index] != 0) return RemoveNode(index);
    const uint32_t bytes = IndexToUnits(index) * kUnitSize;
    if (bytes <= FHiUnit - FLoUnit) {
      const uint32_t ref = FLoUnit;
      FLoUnit += bytes;
      return ref;
    }
    return AllocUnitsRare(index);
  }
  // A block of units units that must hold one unit more: answers it (when its class has the
  // room) or its copy in a larger block, the old one freed; 0 when there is no larger block.
  uint32_t ExpandUnits(uint32_t ref, unsigned units);
  // Moves or cuts a block of oldUnits down to newUnits; answers its (possibly new) place.
  uint32_t ShrinkUnits(uint32_t ref, unsigned oldUnits, unsigned newUnits);
  void FreeUnits(uint32_t ref, unsigned units) { InsertNode(ref, UnitsToIndex(units)); }

 private:
  static const std::array<uint8_t, kIndexCount> kIndexToUnits;
  static const std::array<uint8_t, kMaxUnits> kUnitsToIndex;

  void InsertNode(uint32_t ref, unsigned index) {
    std::memcpy(FBase + ref, &FFreeList[index], sizeof(uint32_t));
    FFreeList[index] = ref;
  }
  uint32_t RemoveNode(unsigned index) {
    const uint32_t ref = FFreeList[index];
    std::memcpy(&FFreeList[index], FBase + ref, sizeof(uint32_t));
    return ref;
  }
  // Lists a free run of 1..127 units in at most two blocks of listed sizes.
  void SplitRemainder(uint32_t ref, unsigned units);
  uint32_t AllocUnitsRare(unsigned index);

  uint8_t* FMemory = nullptr;  // as allocated; FBase is FMemory aligned to 4
  uint8_t* FBase = nullptr;
  uint32_t FSize = 0;
  uint32_t FLoUnit = 0;
  uint32_t FHiUnit = 0;
  bool FReserveReleased = false;
  std::array<uint32_t, kIndexCount> FFreeList{};
};

}  // namespace vz
