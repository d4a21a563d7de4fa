// The PPM model's memory: one arena of a fixed size, so that coder and decoder run out of
// memory at the same symbol and restart their models in step.
//
// Arena layout (offsets are the 32-bit references the model stores; 0 means none):
//
//   OFFSET           DESCRIPTION
//   0                one unused unit, so that no object sits at reference 0
//   kTextStart       text area: the raw history of coded symbols, growing upwards
//   UnitsStart       units area: contexts and state arrays in 12-byte units; grows down into
//                    the unused part of the text area when it runs short
//   LoUnit..HiUnit   the still untouched part of the units area: state arrays are cut from
//                    its low end, contexts from its high end
//   kTextStart+size  end
//
// Freed blocks of 1..128 units are kept on 38 free lists by size class. When no list and no
// untouched memory can serve a request, adjacent free blocks are merged (found through a bitmap
// of block starts, visited in the order the published allocator visits them) before the
// allocator gives up.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vz {

class TVZPpmdSubAllocator {
 public:
  static constexpr uint32_t kUnitSize = 12;
  static constexpr unsigned kIndexCount = 38;
  static constexpr unsigned kMaxUnits = 128;

  TVZPpmdSubAllocator();
  ~TVZPpmdSubAllocator();
  TVZPpmdSubAllocator(const TVZPpmdSubAllocator&) = delete;
  TVZPpmdSubAllocator& operator=(const TVZPpmdSubAllocator&) = delete;

  // Makes the arena size bytes large; the memory of an arena of the same size is kept.
  // Throws (EVZException from the memory manager) when the memory cannot be had.
  void Allocate(uint32_t size);
  void Release();

  // Empties the arena: all text and units are free again.
  void Restart();

  uint8_t* Base() const { return FBase; }

  // Units. Every allocation answers 0 when the arena is exhausted.
  static unsigned IndexToUnits(unsigned index) { return kIndexToUnits[index]; }
  static unsigned UnitsToIndex(unsigned units) { return kUnitsToIndex[units - 1]; }
  uint32_t AllocContext();
  uint32_t AllocUnits(unsigned index);
  // Moves or cuts a block of oldUnits down to newUnits; answers its (possibly new) place.
  uint32_t ShrinkUnits(uint32_t ref, unsigned oldUnits, unsigned newUnits);
  // Gives back a block allocated with index.
  void FreeUnits(uint32_t ref, unsigned index) { InsertNode(ref, index); }

  // Text area.
  uint32_t TextRef() const { return FText; }
  uint8_t TextByte(uint32_t ref) const { return FBase[ref]; }
  // Appends a symbol; false when the text area has met the units area (the model restarts).
  bool AppendText(uint8_t symbol) {
    FBase[FText++] = symbol;
    if (FText > FTextWritten) FTextWritten = FText;
    return FText < FUnitsStart;
  }
  void StepTextBack() { FText--; }
  // True for a reference to a text byte written since Restart (older bytes are stale memory).
  bool IsWrittenText(uint32_t ref) const { return ref >= kTextStart && ref < FTextWritten; }

 private:
  static constexpr uint32_t kTextStart = kUnitSize;
  // A glued block keeps its length in 16 bits: merging stops short of this many units.
  static constexpr uint32_t kMaxGlueUnits = 0x10000;
  static const std::array<uint8_t, kIndexCount> kIndexToUnits;
  static const std::array<uint8_t, kMaxUnits> kUnitsToIndex;

  uint32_t NodeNext(uint32_t ref) const { return Load32(ref); }
  void InsertNode(uint32_t ref, unsigned index) {
    Store32(ref, FFreeList[index]);
    FFreeList[index] = ref;
  }
  uint32_t RemoveNode(unsigned index) {
    const uint32_t ref = FFreeList[index];
    FFreeList[index] = NodeNext(ref);
    return ref;
  }
  // Puts a free run of at most kMaxUnits units on the lists, in pieces of listed sizes.
  void FreeRun(uint32_t ref, unsigned units);
  void SplitBlock(uint32_t ref, unsigned oldIndex, unsigned newIndex);
  uint32_t AllocUnitsRare(unsigned index);
  void GlueFreeBlocks();

  uint32_t Load32(uint32_t ref) const {
    uint32_t value;
    std::memcpy(&value, FBase + ref, 4);
    return value;
  }
  void Store32(uint32_t ref, uint32_t value) { std::memcpy(FBase + ref, &value, 4); }
  size_t UnitNumber(uint32_t ref) const { return (ref - FGridStart) / kUnitSize; }
  uint32_t RefOfUnit(size_t unit) const {
    return FGridStart + static_cast<uint32_t>(unit) * kUnitSize;
  }
  bool IsFreeStart(size_t unit) const { return (FFreeStarts[unit / 64] >> (unit % 64) & 1) != 0; }
  void SetFreeStart(size_t unit, bool free) {
    const uint64_t bit = uint64_t{1} << (unit % 64);
    FFreeStarts[unit / 64] = free ? FFreeStarts[unit / 64] | bit : FFreeStarts[unit / 64] & ~bit;
  }

  uint8_t* FMemory = nullptr;  // as allocated; FBase is FMemory aligned to 4
  uint8_t* FBase = nullptr;
  uint32_t FSize = 0;
  uint32_t FGridStart = 0;  // lowest offset on the 12-byte grid of the units area
  uint32_t FText = 0;
  uint32_t FTextWritten = 0;  // end of the text written since Restart
  uint32_t FUnitsStart = 0;
  uint32_t FLoUnit = 0;
  uint32_t FHiUnit = 0;
  unsigned FGlueCount = 0;
  std::array<uint32_t, kIndexCount> FFreeList{};
  std::vector<uint64_t> FFreeStarts;  // glue bitmap: first units of free blocks; zero between glues
  std::vector<uint32_t> FGlueOrder;   // the free blocks in the order a glue visits them
};

}  // namespace vz
