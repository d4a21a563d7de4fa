// Writes the export's CSV file to a byte stream as the rows come: the header line
// "DATETIME";"TEXT", then one line per row, every line ending in CR LF, all text in one
// code page ("?" for what it cannot represent). Only UTF-16LE gets a byte-order mark, in
// front of the header, as readers of such files expect; UTF-8 and the 8-bit code pages
// have none.
//
// Each field stands between double quotes with every double quote inside doubled, so a
// CSV reader gets the text back whatever it holds: quotes, semicolons, line breaks. A
// NULL field is the empty text "". Lines are gathered in a buffer of bounded size, so
// memory stays the same however many rows there are.
#pragma once

#include <string>

#include "export/export_row_source.h"
#include "export/export_text.h"
#include "platform/output_stream.h"

namespace vz {

class TCsvExportWriter {
 public:
  TCsvExportWriter(TOutputStream& stream, TDateTimeTextForm dateTimeForm, int codePage);
  TCsvExportWriter(const TCsvExportWriter&) = delete;
  TCsvExportWriter& operator=(const TCsvExportWriter&) = delete;

  void WriteHeader();
  void WriteRow(const TExportRow& row);
  // Hands everything buffered to the stream.
  void Flush();

 private:
  void AppendQuoted(std::u16string_view text);
  void EndLine();
  // The same line straight into bytes, for code pages of one byte per character that keep
  // ASCII as it is: there a byte '"' is a character '"' and may be doubled as a byte.
  void WriteRowAsBytes(const TExportRow& row);
  void AppendQuotedBytes(std::string_view bytes);
  // True when `bytes` of the writer's code page come back as themselves once decoded and
  // encoded again, so they may be written as they are.
  bool KeepsBytes(std::string_view bytes) const;

  TOutputStream& FStream;
  TDateTimeTextForm FDateTimeForm;
  int FCodePage;
  std::u16string FLine;      // the line being built, kept for its capacity
  std::string FBytes;        // encoded lines not yet written
  bool FBytewise;            // WriteRowAsBytes serves the code page
  std::string FScratch;      // a field's bytes before quoting, kept for its capacity
  bool FKeptByte[256] = {};  // in a bytewise code page: the byte decodes and encodes to itself
};

}  // namespace vz
