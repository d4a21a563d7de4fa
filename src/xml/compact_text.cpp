/*
 * Copies text into a buffer sized to the input, folding each CR LF pair and each lone CR into one
 * LF, so the stored length never exceeds the input's. An empty input releases the buffer.
 */
#include "xml/compact_text.h"

#include <limits>
#include <stdexcept>

namespace vz {

void TCompactText::AssignNormalisingLineBreaks(std::u16string_view text) {
  if (text.size() > std::numeric_limits<uint32_t>::max()) {
    throw std::length_error("Text value too long");
  }
  if (text.empty()) {
    FChars.reset();
    FLength = 0;
    return;
  }
  auto chars = std::make_unique_for_overwrite<char16_t[]>(text.size());
  uint32_t length = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      chars[length++] = u'\n';
      // For example, "a\r\nb" is stored as "a\nb", length 3.
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      chars[length++] = text[i];
    }
  }
  FChars = std::move(chars);
  FLength = length;
}

}  // namespace vz
