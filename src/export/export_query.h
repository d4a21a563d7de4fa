// The export's two components over one database file: the database ("QL", read-only,
// session "Default") and the query over table "verk" for a request's days. The export
// program and the benchmark both read their rows through it.
#pragma once

#include <string>

#include "access/components/database.h"
#include "access/query/query.h"
#include "export/command_line.h"

namespace vz {

class TExportQuery {
 public:
  explicit TExportQuery(const std::string& databaseFile);
  // Closes what is still open; errors are swallowed.
  ~TExportQuery();
  TExportQuery(const TExportQuery&) = delete;
  TExportQuery& operator=(const TExportQuery&) = delete;

  // Opens the database and runs the query from 00:00:00.000 of the first day to
  // 23:59:59.999 of the last; the query is then on its first row.
  void Open(const TExportRequest& request);
  TVZQuery& GetQuery() { return FQuery; }
  // After Open (even one that failed): closes the query (deleting its result table) and
  // the database, and lets the session drop its connections, TEMP's included.
  void Close();

 private:
  TVZDatabase FDatabase;
  TVZQuery FQuery;
  bool FOpened = false;  // Open was tried: there may be something to close
};

}  // namespace vz
