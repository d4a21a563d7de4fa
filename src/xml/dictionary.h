// A document's name table: every distinct tag name, attribute name and attribute value is
// stored once and referred to by its position, so a million equal tags cost one string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vz {

class TDictionary {
 public:
  TDictionary();

  // The position of an equal name, or of `name` appended as a new one.
  int32_t Add(std::u16string_view name);
  // The position of an equal name, or -1.
  int32_t Find(std::u16string_view name) const;
  const std::u16string& Get(int32_t position) const { return FTextList[position]; }
  int32_t Count() const { return static_cast<int32_t>(FTextList.size()); }

 private:
  size_t SlotOf(std::u16string_view name) const;
  void Rebuild(size_t tableSize);

  std::vector<std::u16string> FTextList;  // names in order of first use
  std::vector<int32_t> FHashTable;        // open addressing: position, or -1 for a free slot
  size_t FMaxItemsBeforeResize;           // two thirds of the table size
};

}  // namespace vz
