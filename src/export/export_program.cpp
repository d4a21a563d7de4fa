#include "export/export_program.h"

#include <exception>

#include "export/command_line.h"
#include "export/database_locator.h"
#include "export/export_query.h"
#include "export/export_run.h"
#include "export/query_row_source.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace vz {

namespace {

// Opens the file read-only through the export's components, runs the export query for the
// request's range and writes its rows. The database is only read; the components are
// closed (the query's result table deleted) before it returns.
int ExportFromDatabase(const TExportRequest& request, const std::string& path) {
  TExportQuery query(path);
  int status = kExitFailed;
  try {
    query.Open(request);
    TQueryRowSource source(query.GetQuery());
    status = ExportAndReport(source, request, path, WriteOut);
  } catch (const std::exception& error) {
    WriteOut(std::string("Error: ") + error.what());
  }
  query.Close();
  return status;
}

}  // namespace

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
    return ExportFromDatabase(request, path);
  } catch (const std::exception& error) {
    WriteOut(std::string("Error: ") + error.what());
    return kExitFailed;
  }
}

}  // namespace vz
