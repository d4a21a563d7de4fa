#include "export/csv_export_writer.h"

#include <string_view>

#include "platform/code_page.h"

namespace vz {
namespace {

constexpr size_t kWriteSize = 64 * 1024;

bool IsAscii(std::string_view text) {
  for (const unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// One byte per character, and every ASCII character the byte of its code.
bool KeepsAsciiInOneByte(int codePage) {
  if (!IsSingleByteCodePage(codePage)) return false;
  std::u16string ascii;
  std::string bytes;
  for (int c = 1; c < 0x80; ++c) {
    ascii += static_cast<char16_t>(c);
    bytes += static_cast<char>(c);
  }
  return EncodeCodePage(ascii, codePage) == bytes;
}

}  // namespace

TCsvExportWriter::TCsvExportWriter(TOutputStream& stream, TDateTimeTextForm dateTimeForm,
                                   int codePage)
    : FStream(stream),
      FDateTimeForm(std::move(dateTimeForm)),
      FCodePage(codePage),
      FBytewise(KeepsAsciiInOneByte(codePage)) {
  FBytes.reserve(kWriteSize * 2);
  if (!FBytewise) return;
  for (int byte = 0; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    FKeptByte[byte] = EncodeCodePage(DecodeCodePage(one, codePage), codePage) == one;
  }
}

void TCsvExportWriter::WriteHeader() {
  FLine = u"\"DATETIME\";\"TEXT\"";
  EndLine();
}

void TCsvExportWriter::WriteRow(const TExportRow& row) {
  if (FBytewise) return WriteRowAsBytes(row);
  FLine.clear();
  AppendQuoted(row.DagsTimi ? Utf8ToUtf16(FDateTimeForm.Text(*row.DagsTimi)) : u"");
  FLine += u';';
  const std::optional<std::u16string> text = row.TextiText();
  AppendQuoted(text ? std::u16string_view(*text) : u"");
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

void TCsvExportWriter::WriteRowAsBytes(const TExportRow& row) {
  FScratch.clear();
  if (row.DagsTimi) {
    FDateTimeForm.AppendText(FScratch, *row.DagsTimi);
    if (!IsAscii(FScratch)) {
      const std::u16string text = Utf8ToUtf16(FScratch);
      FScratch.clear();
      AppendEncoded(text, FCodePage, FScratch);
    }
  }
  AppendQuotedBytes(FScratch);
  FBytes += ';';
  if (row.TextiBytes && row.TextiCodePage == FCodePage && KeepsBytes(*row.TextiBytes)) {
    AppendQuotedBytes(*row.TextiBytes);
  } else {
    FScratch.clear();
    if (const std::optional<std::u16string> text = row.TextiText()) {
      AppendEncoded(*text, FCodePage, FScratch);
    }
    AppendQuotedBytes(FScratch);
  }
  FBytes += "\r\n";
  if (FBytes.size() >= kWriteSize) Flush();
}

bool TCsvExportWriter::KeepsBytes(std::string_view bytes) const {
  for (const unsigned char c : bytes) {
    if (!FKeptByte[c]) return false;
  }
  return true;
}

void TCsvExportWriter::AppendQuotedBytes(std::string_view bytes) {
  FBytes += '"';
  size_t start = 0;
  for (size_t quote; (quote = bytes.find('"', start)) != std::string_view::npos;
       start = quote + 1) {
    FBytes.append(bytes.substr(start, quote + 1 - start));
    FBytes += '"';
  }
  FBytes.append(bytes.substr(start));
  FBytes += '"';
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
