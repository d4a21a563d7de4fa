// The export run once the database is open: every row of the query into the output file,
// then the report of it. The output file replaces its destination only when complete, so
// a run that fails, at any point, leaves a previous file as it was and no other behind.
// The run only reads rows; the database itself is never written.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "export/command_line.h"
#include "export/export_row_source.h"
#include "export/progress_line.h"

namespace vz {

// A failure of the output file (creating, writing, replacing), not of reading rows.
class EExportSaveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True for "XML" in any letter case; every other format text means CSV.
bool IsXmlFormat(const std::string& format);

// The file the request writes: DestFile unchanged for CSV, with the extension ".xml" for XML.
std::string OutputFileName(const TExportRequest& request);

// Writes the rows of `source` to the request's output file, in the user's date and time
// formats and, for CSV, the CsvCodePage setting (default the ANSI code page), and returns
// the file's name. CSV rows go to the file as
// they are read; the XML document is built whole, then saved. Output failures, and an
// output file that is `databaseFile` itself, raise EExportSaveError; failures of the
// source pass unchanged.
std::string ExportRows(TExportRowSource& source, const TExportRequest& request,
                       const std::string& databaseFile, TProgressLine* progress = nullptr);

// ExportRows reported as the program does: "Wrote to file: " and the name, or "Error
// saving file: " or "Error: " and the failure's message; returns the exit status. A
// progress line is shown while standard error is a terminal.
int ExportAndReport(TExportRowSource& source, const TExportRequest& request,
                    const std::string& databaseFile,
                    const std::function<void(std::string_view)>& writeOut);

}  // namespace vz
