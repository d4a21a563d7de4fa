/*
 * Picks CSV or XML from the request's format, refuses an output path that names a folder or is the
 * database file, then writes every row of the source to the chosen writer while reporting counts
 * to an optional progress line. Each output-side step runs inside Saving, so its failures reach
 * the caller as EExportSaveError, while a failure of source.Next passes through unchanged.
 * ExportAndReport turns the outcome into one message and an exit status.
 */
#include "export/export_run.h"

#include "export/csv_export_writer.h"
#include "export/export_program.h"
#include "export/xml_export_document.h"
#include "platform/ascii_text.h"
#include "platform/atomic_file_output_stream.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/settings.h"

namespace vz {
namespace {

// Runs one step of the output side, its failures raised as EExportSaveError.
template <class TStep>
auto Saving(TStep&& step) {
  // An EExportSaveError is rethrown unchanged, so nested Saving calls never wrap its message
  // twice; any other std::exception becomes an EExportSaveError with the same text.
  try {
    return step();
  } catch (const EExportSaveError&) {
    throw;
  } catch (const std::exception& error) {
    throw EExportSaveError(error.what());
  }
}

// The CSV file's encoding: its own setting, else the code page the memos are stored in.
int CsvCodePage() { return UserSettings().CsvCodePage.value_or(AnsiCodePage()); }

void WriteCsv(TExportRowSource& source, const std::string& outputFile, TProgressLine* progress) {
  // The destination is opened before any row is read, so a path that cannot be created fails
  // before the query is walked.
  auto file = Saving([&] { return std::make_unique<TAtomicFileOutputStream>(outputFile); });
  auto writer = Saving([&] {
    auto created =
        std::make_unique<TCsvExportWriter>(*file, TDateTimeTextForm::User(), CsvCodePage());
    // The header is written even when the source yields no rows, so an empty export still produces
    // a file with its header.
    created->WriteHeader();
    return created;
  });
  TExportRow row;
  // rows starts at 1, so each report counts the row just written; source.Next stays outside
  // Saving, so read failures keep their own type.
  for (int64_t rows = 1; source.Next(row); ++rows) {
    Saving([&] { writer->WriteRow(row); });
    if (progress != nullptr) progress->RowsWritten(rows);
  }
  // Flush must come before Commit so buffered bytes reach the stream; if either throws, the
  // stream's destructor discards the replacement and leaves the destination as it was.
  Saving([&] {
    writer->Flush();
    file->Commit();
  });
}

void WriteXml(TExportRowSource& source, const std::string& outputFile, TProgressLine* progress) {
  // The whole document is built before any file is opened, so a read failure creates no file at
  // all.
  TXmlExportDocument document;
  TExportRow row;
  for (int64_t rows = 1; source.Next(row); ++rows) {
    document.AddRow(row);
    if (progress != nullptr) progress->RowsWritten(rows);
  }
  Saving([&] {
    // If SaveToStream throws, the file leaves scope without Commit and its replacement is
    // discarded.
    TAtomicFileOutputStream file(outputFile);
    document.SaveToStream(file);
    file.Commit();
  });
}

}  // namespace

bool IsXmlFormat(const std::string& format) { return EqualsIgnoreAsciiCase(format, "XML"); }

std::string OutputFileName(const TExportRequest& request) {
  return IsXmlFormat(request.Format) ? XmlOutputFileName(request.DestFile) : request.DestFile;
}

std::string ExportRows(TExportRowSource& source, const TExportRequest& request,
                       const std::string& databaseFile, TProgressLine* progress) {
  // "out/" as an XML destination would otherwise write the hidden file "out/.xml".
  if (NamesFolder(request.DestFile)) {
    throw EExportSaveError("Cannot create file \"" + request.DestFile + "\". It names a folder");
  }
  const std::string outputFile = OutputFileName(request);
  // The name is compared after the XML extension change, since that is the file actually written.
  if (IsSameFile(outputFile, databaseFile)) {
    throw EExportSaveError("Cannot create file \"" + outputFile +
                           "\". It is the database file being exported");
  }
  if (IsXmlFormat(request.Format)) {
    WriteXml(source, outputFile, progress);
  } else {
    WriteCsv(source, outputFile, progress);
  }
  return outputFile;
}

int ExportAndReport(TExportRowSource& source, const TExportRequest& request,
                    const std::string& databaseFile,
                    const std::function<void(std::string_view)>& writeOut) {
  // Null when standard error is no terminal; progress.get() then passes nullptr and the writers
  // skip progress.
  std::unique_ptr<TProgressLine> progress = TProgressLine::ForStandardError();
  std::string message;
  // Stays kExitFailed unless ExportRows returns normally.
  int status = kExitFailed;
  try {
    message = "Wrote to file: " + ExportRows(source, request, databaseFile, progress.get());
    status = kExitWritten;
  } catch (const EExportSaveError& error) {
    message = std::string("Error saving file: ") + error.what();
  } catch (const std::exception& error) {
    message = std::string("Error: ") + error.what();
  }
  progress.reset();  // the status line goes before the message comes
  writeOut(message);
  return status;
}

}  // namespace vz
