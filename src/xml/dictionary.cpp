/*
 * Interns names in an open-addressing hash table with linear probing. FHashTable holds positions
 * into FTextList, which only grows at its end, so a returned position stays valid. The table
 * starts at 64 slots and doubles, so it is always a power of two and masking the FNV-1a hash picks
 * a slot. Rebuilding when the count reaches two thirds keeps free slots, which end every probe;
 * for example, the 42nd name grows 64 slots to 128, with the next limit at 85.
 */
#include "xml/dictionary.h"

namespace vz {
namespace {

constexpr size_t kInitialTableSize = 64;

size_t HashOf(std::u16string_view name) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (char16_t c : name) {
    hash = (hash ^ static_cast<uint64_t>(c)) * 1099511628211ull;
  }
  return static_cast<size_t>(hash);
}

}  // namespace

TDictionary::TDictionary() { Rebuild(kInitialTableSize); }

// Returns the slot holding an equal name, or the first free slot on its probe path, where Add
// inserts and Find reads -1.
size_t TDictionary::SlotOf(std::u16string_view name) const {
  const size_t mask = FHashTable.size() - 1;
  size_t slot = HashOf(name) & mask;
  while (FHashTable[slot] >= 0 && FTextList[FHashTable[slot]] != name) slot = (slot + 1) & mask;
  return slot;
}

int32_t TDictionary::Find(std::u16string_view name) const { return FHashTable[SlotOf(name)]; }

int32_t TDictionary::Add(std::u16string_view name) {
  size_t slot = SlotOf(name);
  if (FHashTable[slot] >= 0) return FHashTable[slot];
  const auto position = static_cast<int32_t>(FTextList.size());
  FTextList.emplace_back(name);
  FHashTable[slot] = position;
  if (FTextList.size() >= FMaxItemsBeforeResize) Rebuild(FHashTable.size() * 2);
  return position;
}

void TDictionary::Rebuild(size_t tableSize) {
  FHashTable.assign(tableSize, -1);
  FMaxItemsBeforeResize = tableSize * 2 / 3;
  const size_t mask = tableSize - 1;
  for (size_t position = 0; position < FTextList.size(); ++position) {
    size_t slot = HashOf(FTextList[position]) & mask;
    while (FHashTable[slot] >= 0) slot = (slot + 1) & mask;
    FHashTable[slot] = static_cast<int32_t>(position);
  }
}

}  // namespace vz
