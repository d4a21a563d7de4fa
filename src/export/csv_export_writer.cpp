#include "export/csv_export_writer.h"

#include "platform/code_page.h"

namespace vz {
namespace {

constexpr size_t kWriteSize = 64 * 1024;

}  // namespace

TCsvExportWriter::TCsvExportWriter(TOutputStream& stream, TDateTimeTextForm dateTimeForm,
                                   int codePage)
    : FStream(stream), FDateTimeForm(std::move(dateTimeForm)), FCodePage(codePage) {
  FBytes.reserve(kWriteSize * 2);
}

void TCsvExportWriter::WriteHeader() {
  FLine = u"\"DATETIME\";\"TEXT\"";
  EndLine();
}

void TCsvExportWriter::WriteRow(const TExportRow& row) {
  FLine.clear();
  AppendQuoted(row.DagsTimi ? Utf8ToUtf16(FDateTimeForm.Text(*row.DagsTimi)) : u"");
  FLine += u';';
  AppendQuoted(row.Texti ? std::u16string_view(*row.Texti) : u"");
  EndLine();
}

void TCsvExportWriter::AppendQuoted(std::u16string_view text) {
  FLine += u'"';
  size_t start = 0;
  for (size_t quote; (quote = text.find(u'"', start)) != std::u16string_view::npos;
       start = quote + 1) {
    FLine.append(text.substr(start, quote + 1 - start));
    FLine += u'"';
  }
  FLine.append(text.substr(start));
  FLine += u'"';
}

void TCsvExportWriter::EndLine() {
  FLine += u"\r\n";
  FBytes += EncodeCodePage(FLine, FCodePage);
  if (FBytes.size() >= kWriteSize) Flush();
}

void TCsvExportWriter::Flush() {
  if (FBytes.empty()) return;
  FStream.Write(FBytes);
  FBytes.clear();
}

}  // namespace vz
