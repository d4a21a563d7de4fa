#include "export/export_program.h"

#include <exception>

#include "export/command_line.h"
#include "export/database_locator.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace vz {

int RunExportProgram(const std::vector<std::string>& arguments) {
  WriteOut("Quillet - Export Data v1.1");
  WriteOut("");
  const TCommandLineResult commandLine = ParseCommandLine(arguments, TodayLocal());
  if (!commandLine.Request) {
    WriteOut(commandLine.ErrorMessage);
    return kExitBadArguments;
  }
  const TExportRequest& request = *commandLine.Request;
  try {
    const std::string path = LocateDatabaseFile(request.DbFolder);
    if (!FileExists(path)) {
      WriteOut("Could not find database file! " + path);
      return kExitFailed;
    }
    WriteOut("Using database file: " + path);
    WriteOut("Error: Reading the database is not available in this version; no file was written");
    return kExitFailed;
  } catch (const std::exception& error) {
    WriteOut(std::string("Error: ") + error.what());
    return kExitFailed;
  }
}

}  // namespace vz
