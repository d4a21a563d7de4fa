/*
 * Gets a password from an environment variable, or from a terminal prompt with echo turned off.
 */
#include "platform/password_prompt.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace vz {

std::optional<std::string> PasswordFromEnvironment() {
  // A variable that is set but empty still yields an empty password, not none.
  if (const char* value = std::getenv("QUILLET_PASSWORD")) return std::string(value);
  return std::nullopt;
}

std::optional<std::string> PromptPassword() {
  if (isatty(STDIN_FILENO) == 0) return std::nullopt;
  // The prompt goes to the terminal's error stream so that standard output stays clean.
  std::fputs("Database authentication\nPassword: ", stderr);
  std::fflush(stderr);
  termios saved{};
  const bool canHide = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (canHide) {
    termios hidden = saved;
    hidden.c_lflag &= static_cast<tcflag_t>(~ECHO);
    // TCSAFLUSH also throws away any input typed ahead of the prompt.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
  }
  std::string answer;
  const bool read = static_cast<bool>(std::getline(std::cin, answer));
  // Echo is restored before any return, even when the read failed.
  if (canHide) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  // Ends the prompt line, because the user's Enter was not echoed.
  std::fputs("\n", stderr);
  if (!read) return std::nullopt;
  return answer;
}

}  // namespace vz
