#include "export/export_program.h"

#include <exception>

#include "access/components/database.h"
#include "access/components/session.h"
#include "access/query/query.h"
#include "export/command_line.h"
#include "export/database_locator.h"
#include "export/export_run.h"
#include "export/query_row_source.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "tables/date_time.h"

namespace vz {

namespace {

// The host date-time of a day at a time of day.
double HostDateTime(const TExportDate& date, int32_t milliseconds) {
  const int64_t day = DayNumberFromCivil({date.Year, date.Month, date.Day});
  return VZDateTimeToDateTime({static_cast<int32_t>(day), milliseconds});
}

constexpr int32_t kLastMillisecondOfDay = 86399999;

// Opens the file read-only through the form's two components ("QL" and q1), runs the
// export query for the request's range and writes its rows. The database is only read;
// the components are closed (the query's result table deleted) before it returns.
int ExportFromDatabase(const TExportRequest& request, const std::string& path) {
  TVZDatabase database;
  database.SetDatabaseName("QL");
  database.SetReadOnly(true);
  database.SetExclusive(false);
  database.SetMultiUser(false);
  database.SetMaxConnections(500);
  database.SetSessionName("Default");
  database.SetDatabaseFileName(path);
  TVZQuery query;
  query.SetDatabaseName("QL");
  query.SetInMemory(false);
  query.SetReadOnly(false);
  query.SetSQL({"select id, DagsTimi, Texti", "from verk",
                "where dagstimi >= :dagsfra and dagstimi <= :dagstil"});
  int status = kExitFailed;
  try {
    database.Open();
    query.ParamByName("dagsfra").SetAsDateTime(HostDateTime(request.DateFrom, 0));
    query.ParamByName("dagstil").SetAsDateTime(HostDateTime(request.DateTo, kLastMillisecondOfDay));
    query.Open();
    TQueryRowSource source(query);
    status = ExportAndReport(source, request, path, WriteOut);
  } catch (const std::exception& error) {
    WriteOut(std::string("Error: ") + error.what());
  }
  query.Close();
  query.UnPrepare();
  database.Close();
  // The session keeps the TEMP database of the result table; it goes while the engine's
  // lists still exist.
  Sessions().GetSessionByName("Default").DropConnections();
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
