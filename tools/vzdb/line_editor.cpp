#include "line_editor.h"

#include <readline/history.h>
#include <readline/readline.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vz {

namespace {

constexpr int kHistoryLines = 1000;

}  // namespace

TVzdbLineEditor::TVzdbLineEditor() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    FHistoryFile = std::string(home) + "/.vzdb_history";
    read_history(FHistoryFile.c_str());
  }
}

TVzdbLineEditor::~TVzdbLineEditor() {
  if (FHistoryFile.empty()) return;
  write_history(FHistoryFile.c_str());
  history_truncate_file(FHistoryFile.c_str(), kHistoryLines);
}

std::optional<std::string> TVzdbLineEditor::ReadLine(const std::string& prompt) {
  const std::unique_ptr<char, decltype(&std::free)> line(readline(prompt.c_str()), &std::free);
  if (!line) {
    std::fputs("\n", stdout);
    return std::nullopt;
  }
  std::string text(line.get());
  if (text.find_first_not_of(" \t") != std::string::npos) add_history(line.get());
  return text;
}

}  // namespace vz
