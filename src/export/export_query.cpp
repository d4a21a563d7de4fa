#include "export/export_query.h"

#include "access/components/session.h"
#include "storage/database_file.h"
#include "values/date_time.h"

namespace vz {
namespace {

// The host date-time of a day at a time of day.
double HostDateTime(const TExportDate& date, int32_t milliseconds) {
  const int64_t day = DayNumberFromCivil({date.Year, date.Month, date.Day});
  return VZDateTimeToDateTime({static_cast<int32_t>(day), milliseconds});
}

constexpr int32_t kLastMillisecondOfDay = 86399999;

}  // namespace

TExportQuery::TExportQuery(const std::string& databaseFile) {
  // An export's memory stays the same however large the file: its pages are read by a
  // system call each, never through a memory view, whose pages would count as the
  // export's memory once read.
  TVZDatabaseFile::SetReadsBeforeView(0);
  FDatabase.SetDatabaseName("QL");
  FDatabase.SetReadOnly(true);
  FDatabase.SetExclusive(false);
  FDatabase.SetMultiUser(false);
  FDatabase.SetMaxConnections(500);
  FDatabase.SetSessionName("Default");
  FDatabase.SetDatabaseFileName(databaseFile);
  FQuery.SetDatabaseName("QL");
  FQuery.SetInMemory(false);
  FQuery.SetReadOnly(false);
  // The rows come straight from the table's filtered cursor instead of being copied into a
  // result table first; the database is open read-only, so the result is read-only too.
  FQuery.SetRequestLive(true);
  FQuery.SetSQL({"select id, DagsTimi, Texti", "from verk",
                 "where dagstimi >= :dagsfra and dagstimi <= :dagstil"});
}

TExportQuery::~TExportQuery() {
  try {
    Close();
  } catch (...) {
    // Closing after a failure: the failure is the one that was reported.
  }
}

void TExportQuery::Open(const TExportRequest& request) {
  FOpened = true;
  FDatabase.Open();
  FQuery.ParamByName("dagsfra").SetAsDateTime(HostDateTime(request.DateFrom, 0));
  FQuery.ParamByName("dagstil").SetAsDateTime(HostDateTime(request.DateTo, kLastMillisecondOfDay));
  FQuery.Open();
}

void TExportQuery::Close() {
  if (!FOpened) return;
  FOpened = false;
  FQuery.Close();
  FQuery.UnPrepare();
  FDatabase.Close();
  // The session keeps the TEMP database of the result table; it goes while the engine's
  // lists still exist.
  Sessions().GetSessionByName("Default").DropConnections();
}

}  // namespace vz
