// The one interface through which the database component asks a person: a password, a
// yes/no question, information and warning messages. The console implementation serves
// command-line programs; a program may install its own (a test installs a scripted one).
//
// Console answers: the password comes from QUILLET_PASSWORD on the first request of an
// opening (like a password handler that supplies it once), then from a prompt without echo on the
// terminal; without a terminal none is supplied. Yes/no questions are asked on the terminal and
// answered No without one. Messages go to the terminal or are dropped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vz {

class TVZInteraction {
 public:
  virtual ~TVZInteraction() = default;
  // The password as UTF-8 text, or none when nobody supplies one ("Cancel"). `attempt`
  // counts the requests of one opening from 0: every one after the first follows a wrong
  // password.
  virtual std::optional<std::string> AskPassword(int attempt) = 0;
  virtual bool AskYesNo(std::string_view question) = 0;
  virtual void ShowInformation(std::string_view text) = 0;
  virtual void ShowWarning(std::string_view text) = 0;
};

class TVZConsoleInteraction : public TVZInteraction {
 public:
  std::optional<std::string> AskPassword(int attempt) override;
  bool AskYesNo(std::string_view question) override;
  void ShowInformation(std::string_view text) override;
  void ShowWarning(std::string_view text) override;
};

// The process-wide interaction (the console one unless replaced).
TVZInteraction& CurrentInteraction();
// Installs `interaction` (not owned; nullptr restores the console one); returns the
// previous one.
TVZInteraction* SetCurrentInteraction(TVZInteraction* interaction);

}  // namespace vz
