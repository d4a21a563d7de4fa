/*
 * Runs vzdb passwd: settles the new password from --password, --no-password or a terminal prompt,
 * and rewrites the file with it, without salvaging.
 */
#include <iostream>
#include <stdexcept>

#include "file_rewrite.h"
#include "maintenance_commands.h"
#include "platform/password_prompt.h"

namespace vz {

int RunPasswd(const TVzdbOptions& options, const TVZPassword& password, std::ostream& out) {
  std::optional<std::string> newPassword = options.Password;
  if (!newPassword && !options.NoPassword) {
    std::cerr << "vzdb passwd: the new password for " << options.FileName << "\n";
    newPassword = PromptPassword();
    if (!newPassword) {
      throw std::runtime_error("no new password given (--password P or --no-password)");
    }
  }
  // An empty password is refused whichever way it came; taking the password away needs
  // --no-password.
  if (newPassword && newPassword->empty()) throw std::runtime_error("the new password is empty");
  RewriteWithProgress(options, password, ChangedSettings(options, password, newPassword), false);
  // No new password here means --no-password was given.
  out << (newPassword ? "Changed the password of " : "Removed the password of ") << options.FileName
      << "\n";
  return 0;
}

}  // namespace vz
