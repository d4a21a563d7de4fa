// Where the command-line tools get a database password: the environment variable
// QUILLET_PASSWORD when set; otherwise, when standard input is a terminal, a prompt
// ("Database authentication" / "Password:") answered without echo; otherwise none.
#pragma once

#include <optional>
#include <string>

namespace vz {

// QUILLET_PASSWORD (UTF-8), when set.
std::optional<std::string> PasswordFromEnvironment();
// Asks on the terminal with echo off; none when standard input is no terminal or the
// answer cannot be read.
std::optional<std::string> PromptPassword();

}  // namespace vz
