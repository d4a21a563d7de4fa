/*
 * Converts names between UTF-8 and the ANSI code page by way of UTF-16, and splits ";"-separated
 * name lists.
 */
#include "access/components/table_text.h"

#include <algorithm>

#include "platform/code_page.h"

namespace vz::table_text {

std::string Ansi(const std::string& utf8) { return UnicodeToAnsi(Utf8ToUtf16(utf8)); }

std::string Utf8(const std::string& ansi) { return Utf16ToUtf8(AnsiToUnicode(ansi)); }

std::vector<std::string> SplitNames(const std::string& text) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(';', start), text.size());
    std::string name = text.substr(start, end - start);
    // A name of blanks only is erased whole here, so the next erase starts at 0 and the empty name
    // is skipped.
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    if (!name.empty()) names.push_back(name);
    start = end + 1;
  }
  return names;
}

}  // namespace vz::table_text
