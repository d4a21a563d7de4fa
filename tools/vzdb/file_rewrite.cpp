/*
 * Builds what the compact, passwd, settings and repair commands hand to RewriteDatabase, and the
 * settings a rewrite should write. RewriteWithProgress copies the target name, the settings and
 * the salvage flag into TVZRewriteOptions. Only when standard error is a terminal does it add a
 * progress callback that shows the command, the file and the percent done, and a scope guard
 * clears that status line when the function is left. ChangedSettings starts from the settings read
 * from the file and overrides only those the options name.
 */
#include "file_rewrite.h"

#include "platform/code_page.h"
#include "platform/console.h"
#include "platform/scope_guard.h"

namespace vz {

namespace {

// Any command not named here gets "repair" in the progress line.
const char* CommandName(TVzdbCommand command) {
  switch (command) {
    case TVzdbCommand::vcCompact:
      return "compact";
    case TVzdbCommand::vcPasswd:
      return "passwd";
    case TVzdbCommand::vcSettings:
      return "settings";
    default:
      return "repair";
  }
}

}  // namespace

std::string EnginePassword(const std::string& utf8) { return UnicodeToAnsi(Utf8ToUtf16(utf8)); }

std::vector<std::string> RewriteWithProgress(const TVzdbOptions& options,
                                             const TVZPassword& password,
                                             const std::optional<TVZDatabaseFileSettings>& settings,
                                             bool salvage) {
  TVZRewriteOptions rewrite;
  rewrite.Settings = settings;
  rewrite.Salvage = salvage;
  rewrite.DestinationFileName = options.Into;
  const bool terminal = IsStandardErrorTerminal();
  // The guard runs on every way out, so a rewrite that throws leaves no half-drawn status on the
  // terminal.
  TScopeGuard clear([terminal] {
    if (terminal) ClearTerminalStatus();
  });
  if (terminal) {
    const std::string prefix =
        std::string(CommandName(options.Command)) + " " + options.FileName + ": ";
    // The prefix is captured by value, so the callback stays valid after this block's local is
    // gone.
    rewrite.Progress = [prefix](int percentDone) {
      ShowTerminalStatus(prefix + std::to_string(percentDone) + "%");
      return true;
    };
  }
  return RewriteDatabase(options.FileName, password, rewrite);
}

TVZDatabaseFileSettings ChangedSettings(const TVzdbOptions& options, const TVZPassword& password,
                                        const std::optional<std::string>& newPassword) {
  TVZDatabaseFileSettings settings = ReadDatabaseFileSettings(options.FileName, password);
  if (options.PageSizeGiven) settings.PageSize = options.PageSize;
  if (options.ExtentPagesGiven) settings.PageCountInExtent = options.ExtentPages;
  if (options.MaxConnectionsGiven) settings.MaxSessionCount = options.MaxConnections;
  // The order matters: --no-password first empties the whole password, cipher included, then a new
  // password and a given cipher are set on top of that.
  if (options.NoPassword) settings.Password = {};
  if (newPassword) settings.Password.Password = EnginePassword(*newPassword);
  // Applied last, so a cipher given with --no-password still lands in the emptied password.
  if (options.CipherGiven) settings.Password.CryptoAlgorithm = options.Cipher;
  return settings;
}

}  // namespace vz
