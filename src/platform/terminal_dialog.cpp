/*
 * Writes prompts and notices to /dev/tty but reads answers from standard input, and treats
 * standard input being a terminal as the sign that a person is there. Each call opens the terminal
 * afresh, and TFileCloser closes it when the call returns.
 */
#include "platform/terminal_dialog.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace vz {
namespace {

struct TFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The controlling terminal for writing, or none.
std::unique_ptr<std::FILE, TFileCloser> OpenTerminal() {
  if (!HasTerminal()) return nullptr;
  // fopen may fail, which yields a null pointer; callers treat that the same as having no
  // terminal.
  return std::unique_ptr<std::FILE, TFileCloser>(std::fopen("/dev/tty", "w"));
}

}  // namespace

bool HasTerminal() { return isatty(STDIN_FILENO) != 0; }

bool AskYesNoOnTerminal(std::string_view question) {
  const auto terminal = OpenTerminal();
  if (!terminal) return false;
  // %.*s prints exactly the view's length, because a string_view need not end in a NUL.
  std::fprintf(terminal.get(), "%.*s [y/N] ", static_cast<int>(question.size()), question.data());
  std::fflush(terminal.get());
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

void ShowOnTerminal(std::string_view caption, std::string_view text) {
  const auto terminal = OpenTerminal();
  if (!terminal) return;
  std::fprintf(terminal.get(), "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
               static_cast<int>(text.size()), text.data());
  std::fflush(terminal.get());
}

}  // namespace vz
