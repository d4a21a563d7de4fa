#include "platform/console.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace vz {

void WriteOut(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    line += text[i];
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

bool IsStandardErrorTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void ShowTerminalStatus(std::string_view text) {
  // Back to the start of the line, the text, and the rest of any longer old text erased.
  std::string line = "\r";
  line += text;
  line += "\x1b[K";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void ClearTerminalStatus() {
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
}

}  // namespace vz
