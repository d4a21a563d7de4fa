/*
 * Routes the database component's questions and messages to the installed TVZInteraction, or to a
 * console one built on first use when none is installed. The installed pointer is atomic, so
 * CurrentInteraction sees either the old or the new one after SetCurrentInteraction, and the
 * caller keeps ownership.
 */
#include "access/components/interaction.h"

#include <atomic>

#include "platform/password_prompt.h"
#include "platform/terminal_dialog.h"

namespace vz {
namespace {

TVZConsoleInteraction& ConsoleInteraction() {
  static TVZConsoleInteraction console;
  return console;
}

std::atomic<TVZInteraction*> GInstalledInteraction{nullptr};

}  // namespace

std::optional<std::string> TVZConsoleInteraction::AskPassword(int attempt) {
  if (auto password = PasswordFromEnvironment()) {
    // A second request means the environment's password was wrong: repeating it is useless.
    if (attempt == 0) return password;
    return std::nullopt;
  }
  // Without an environment password, every attempt prompts on the terminal, the first and each
  // later one alike.
  return PromptPassword();
}

bool TVZConsoleInteraction::AskYesNo(std::string_view question) {
  return AskYesNoOnTerminal(question);
}

void TVZConsoleInteraction::ShowInformation(std::string_view text) {
  ShowOnTerminal("Information", text);
}

void TVZConsoleInteraction::ShowWarning(std::string_view text) { ShowOnTerminal("Warning", text); }

TVZInteraction& CurrentInteraction() {
  TVZInteraction* installed = GInstalledInteraction.load();
  return installed != nullptr ? *installed : ConsoleInteraction();
}

TVZInteraction* SetCurrentInteraction(TVZInteraction* interaction) {
  return GInstalledInteraction.exchange(interaction);
}

}  // namespace vz
