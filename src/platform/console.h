// Console output of the command-line tools: one message per line on standard output,
// and a status line on a terminal's standard error.
#pragma once

#include <string_view>

namespace vz {

// Writes `text` (UTF-8) and a line break, then flushes. CR LF inside the text becomes
// the platform line break, so multi-line messages keep their shape on this console.
void WriteOut(std::string_view text);

// A status line for a person watching a long run: shown on standard error, and only when
// that is a terminal, so pipes, files and standard output never see it.
bool IsStandardErrorTerminal();
// Shows `text` (UTF-8, one line) in place of the status line shown before.
void ShowTerminalStatus(std::string_view text);
// Removes the status line, leaving the cursor at the start of the empty line.
void ClearTerminalStatus();

}  // namespace vz
