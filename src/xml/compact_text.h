// The text of a character-data node in 12 bytes plus the characters themselves, where a
// std::u16string would take 32: a document holds millions of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace vz {

class TCompactText {
 public:
  std::u16string_view View() const { return {FChars.get(), FLength}; }
  // Stores `text` with every CR LF, lone CR and lone LF as one LF.
  void AssignNormalisingLineBreaks(std::u16string_view text);

 private:
  std::unique_ptr<char16_t[]> FChars;
  uint32_t FLength = 0;
};

}  // namespace vz
