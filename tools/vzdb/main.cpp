// vzdb: the engine's maintenance program. Creates database files, reports what one
// holds, and rewrites one (compact, passwd, settings, repair). Results go to standard
// output; failures to standard error with status 1 (2 for a command line that cannot be
// run).
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "database_check.h"
#include "database_report.h"
#include "database_schema.h"
#include "line_editor.h"
#include "maintenance_commands.h"
#include "platform/code_page.h"
#include "platform/password_prompt.h"
#include "sql_shell.h"
#include "storage/database_file.h"
#include "storage/disk_page_manager.h"
#include "storage/exception.h"
#include "storage/system_files/disk_database_data.h"
#include "table_dump.h"
#include "vzdb_options.h"

namespace {

constexpr int32_t kIncorrectPassword = 30445;

// Passwords are 8-bit text in the ANSI code page inside the engine.
std::string AnsiPassword(const std::string& utf8) {
  return vz::UnicodeToAnsi(vz::Utf8ToUtf16(utf8));
}

constexpr int kNoSuchFile = 3;

// True (after saying so) when the file to check is not there.
bool Missing(const std::string& fileName) {
  std::error_code ignored;
  if (std::filesystem::exists(fileName, ignored)) return false;
  std::cerr << "vzdb: no such file: " << fileName << "\n";
  return true;
}

int CreateDatabase(const vz::TVzdbOptions& options) {
  std::error_code ignored;
  // Creating would empty it: a database there would be lost.
  if (std::filesystem::exists(std::filesystem::symlink_status(options.FileName, ignored))) {
    std::cerr << "vzdb: " << options.FileName << " exists already; not replaced\n";
    return 1;
  }
  vz::TVZDiskDatabaseData database(options.FileName);
  if (options.Password) database.SetPassword({AnsiPassword(*options.Password), options.Cipher});
  database.SetPageSize(options.PageSize);
  database.SetPageCountInExtent(options.ExtentPages);
  database.SetMaxSessionCount(options.MaxConnections);
  database.CreateDatabase();
  std::cout << "Created " << options.FileName << "\n";
  return 0;
}

// Writes what `write` reports on a file, asking for the password when the one from the
// environment (or none) does not open it and a terminal is there to ask. Answers the
// exit status `write` gives.
int WithPassword(const std::function<int(const vz::TVZPassword&, std::ostream&)>& write) {
  const std::optional<std::string> fromEnvironment = vz::PasswordFromEnvironment();
  vz::TVZPassword password{AnsiPassword(fromEnvironment.value_or("")), {}};
  std::ostringstream report;
  int status = 0;
  try {
    status = write(password, report);
  } catch (const vz::EVZException& error) {
    if (error.NativeError() != kIncorrectPassword || fromEnvironment) throw;
    const std::optional<std::string> typed = vz::PromptPassword();
    if (!typed) throw;
    password.Password = AnsiPassword(*typed);
    report.str({});
    status = write(password, report);
  }
  std::cout << report.str();
  return status;
}

// The SQL shell on a file; the password of an existing file is settled (from the
// environment or asked) before the first statement, a missing one is made when a statement
// changes something.
int RunSqlShell(const vz::TVzdbOptions& options) {
  // Rows read through a memory view would count as the shell's memory once read: a SELECT
  // over a large table would take as much memory as the table's pages.
  vz::TVZDatabaseFile::SetReadsBeforeView(0);
  vz::TVZPassword password;
  if (std::filesystem::exists(options.FileName)) {
    WithPassword([&](const vz::TVZPassword& tried, std::ostream&) {
      vz::TVZDiskPageManager pageManager;
      bool readOnly = true, repairNeeded = false, multiUser = false;
      pageManager.OpenDatabase(options.FileName, tried, readOnly, repairNeeded, false, multiUser);
      password = tried;
      return 0;
    });
  }

  vz::TVzdbShellSettings settings;
  if (options.Csv) settings.Format.Mode = vz::TVzdbOutputMode::omCsv;
  settings.Format.Separator = options.Separator;
  settings.Format.NullText = options.NullText;
  settings.Format.Header = options.Header;
  settings.Bail = options.Bail;
  vz::TVzdbShellDatabase database(options.FileName, password);
  vz::TVzdbEngineExecutor executor(database);
  vz::TVzdbFileSchema schema(database);
  vz::TVzdbShell shell(executor, schema, std::cout, std::cerr, settings);
  for (const std::string& command : options.Commands) shell.RunText(command);
  if (!options.Sql.empty()) {
    for (const std::string& sql : options.Sql) shell.RunText(sql);
  } else if (isatty(STDIN_FILENO) != 0) {
    std::cout << "vzdb sql " << options.FileName
              << ": statements end with \";\", \".help\" lists the dot commands\n";
    vz::CatchInterrupts();
    vz::TVzdbLineEditor editor([&schema] { return schema.Names(); });
    shell.Run(editor);
  } else {
    vz::TVzdbStreamLineSource source(std::cin);
    shell.Run(source);
  }
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "vzdb: cannot write to standard output\n";
    return 1;
  }
  return shell.ExitStatus();
}

int RunCommand(const vz::TVzdbOptions& options) {
  switch (options.Command) {
    case vz::TVzdbCommand::vcCreate:
      return CreateDatabase(options);
    case vz::TVzdbCommand::vcInfo:
      return WithPassword([&](const vz::TVZPassword& password, std::ostream& out) {
        vz::WriteDatabaseReport(options.FileName, password, out);
        return 0;
      });
    case vz::TVzdbCommand::vcDump:
      return WithPassword([&](const vz::TVZPassword& password, std::ostream& out) {
        vz::WriteTableDump(options.FileName, password, options.TableName, options.Limit, out);
        return 0;
      });
    case vz::TVzdbCommand::vcCheck:
      // Not status 1: that says the file was read and found damaged.
      if (Missing(options.FileName)) return kNoSuchFile;
      return WithPassword([&](const vz::TVZPassword& password, std::ostream& out) {
        return vz::CheckDatabase(options.FileName, password, out) == 0 ? 0 : 1;
      });
    case vz::TVzdbCommand::vcSql:
      return RunSqlShell(options);
    case vz::TVzdbCommand::vcCompact:
      return WithPassword([&](const vz::TVZPassword& password, std::ostream& out) {
        return vz::RunCompact(options, password, out);
      });
    case vz::TVzdbCommand::vcPasswd:
      return WithPassword([&](const vz::TVZPassword& password, std::ostream& out) {
        return vz::RunPasswd(options, password, out);
      });
    case vz::TVzdbCommand::vcSettings:
      return WithPassword([&](const vz::TVZPassword& password, std::ostream& out) {
        return vz::RunSettings(options, password, out);
      });
    case vz::TVzdbCommand::vcRepair:
      return WithPassword([&](const vz::TVZPassword& password, std::ostream& out) {
        return vz::RunRepair(options, password, out);
      });
  }
  return 2;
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
  if (options.Help) {
    std::cout << (options.CommandNamed ? vz::VzdbCommandUsage(options.Command) : vz::VzdbUsage())
              << "\n";
    return 0;
  }
  if (options.Version) {
    std::cout << vz::VzdbVersion() << "\n";
    return 0;
  }
  try {
    return RunCommand(options);
  } catch (const std::exception& error) {
    std::cerr << "vzdb: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
