// Console output of the command-line tools: one message per line on standard output.
#pragma once

#include <string_view>

namespace vz {

// Writes `text` (UTF-8) and a line break, then flushes. CR LF inside the text becomes
// the platform line break, so multi-line messages keep their shape on this console.
void WriteOut(std::string_view text);

}  // namespace vz
