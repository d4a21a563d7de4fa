// vzdb: the engine's maintenance program. Creates database files and reports what one
// holds. Results go to standard output; failures to standard error with status 1 (2 for a
// command line that cannot be run).
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "database_report.h"
#include "platform/code_page.h"
#include "platform/password_prompt.h"
#include "storage/exception.h"
#include "storage/system_files/disk_database_data.h"
#include "vzdb_options.h"

namespace {

constexpr int32_t kIncorrectPassword = 30445;

// Passwords are 8-bit text in the ANSI code page inside the engine.
std::string AnsiPassword(const std::string& utf8) {
  return vz::UnicodeToAnsi(vz::Utf8ToUtf16(utf8));
}

void CreateDatabase(const vz::TVzdbOptions& options) {
  vz::TVZDiskDatabaseData database(options.FileName);
  if (options.Password) database.SetPassword({AnsiPassword(*options.Password), options.Cipher});
  database.SetPageSize(options.PageSize);
  database.SetPageCountInExtent(options.ExtentPages);
  database.SetMaxSessionCount(options.MaxConnections);
  database.CreateDatabase();
  std::cout << "Created " << options.FileName << "\n";
}

// The report of a file, asking for the password when the one from the environment (or
// none) does not open it and a terminal is there to ask.
void ShowInfo(const vz::TVzdbOptions& options) {
  const std::optional<std::string> fromEnvironment = vz::PasswordFromEnvironment();
  vz::TVZPassword password{AnsiPassword(fromEnvironment.value_or("")), {}};
  std::ostringstream report;
  try {
    vz::WriteDatabaseReport(options.FileName, password, report);
  } catch (const vz::EVZException& error) {
    if (error.NativeError() != kIncorrectPassword || fromEnvironment) throw;
    const std::optional<std::string> typed = vz::PromptPassword();
    if (!typed) throw;
    password.Password = AnsiPassword(*typed);
    report.str({});
    vz::WriteDatabaseReport(options.FileName, password, report);
  }
  std::cout << report.str();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  vz::TVzdbOptions options;
  try {
    options = vz::ParseVzdbOptions(arguments);
  } catch (const vz::EVzdbUsage& error) {
    std::cerr << "vzdb: " << error.what() << "\n" << vz::VzdbUsage() << "\n";
    return 2;
  }
  try {
    if (options.Command == vz::TVzdbCommand::vcCreate) {
      CreateDatabase(options);
    } else {
      ShowInfo(options);
    }
  } catch (const std::exception& error) {
    std::cerr << "vzdb: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
