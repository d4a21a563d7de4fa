/*
 * Builds each CSV line and encodes it into a byte buffer, which goes to the stream once it reaches
 * 64 KiB or on Flush. When the code page keeps ASCII as single bytes, rows are assembled directly
 * as bytes, and a row's stored bytes are reused when they round-trip in that code page. Otherwise
 * the line is built as UTF-16 and encoded whole. WriteHeader goes first, and Flush must follow the
 * last row or the buffered tail is never written.
 */
#include "export/csv_export_writer.h"

#include <string_view>

#include "platform/ascii_text.h"
#include "platform/code_page.h"

namespace vz {
namespace {

constexpr size_t kWriteSize = 64 * 1024;

// The field in double quotes, each quote inside doubled; for UTF-16 lines and byte lines alike.
template <typename TChar>
void AppendQuotedField(std::basic_string<TChar>& line, std::basic_string_view<TChar> text) {
  constexpr TChar kQuote = static_cast<TChar>('"');
  line += kQuote;
  size_t start = 0;
  // Copies up to and including each quote, then adds a second one, so a"b becomes "a""b".
  for (size_t quote; (quote = text.find(kQuote, start)) != std::basic_string_view<TChar>::npos;
       start = quote + 1) {
    line.append(text.substr(start, quote + 1 - start));
    line += kQuote;
  }
  line.append(text.substr(start));
  line += kQuote;
}

// One byte per character, and every ASCII character the byte of its code.
bool KeepsAsciiInOneByte(int codePage) {
  if (!IsSingleByteCodePage(codePage)) return false;
  std::u16string ascii;
  std::string bytes;
  // Characters 1 to 0x7F are compared as one block; NUL is left out of the test.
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
  // A flush happens only once the buffer has reached kWriteSize, so the buffer can hold one line
  // beyond that; the reserve leaves room for this overshoot.
  FBytes.reserve(kWriteSize * 2);
  if (!FBytewise) return;
  // Each byte is decoded and encoded again. A byte that comes back changed is marked, so any text
  // holding it takes the decode-and-encode path instead.
  for (int byte = 0; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    FKeptByte[byte] = EncodeCodePage(DecodeCodePage(one, codePage), codePage) == one;
  }
}

void TCsvExportWriter::WriteHeader() {
  if (FCodePage == kCodePageUtf16LE) FBytes += "\xFF\xFE";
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

void TCsvExportWriter::AppendQuoted(std::u16string_view text) { AppendQuotedField(FLine, text); }

void TCsvExportWriter::WriteRowAsBytes(const TExportRow& row) {
  FScratch.clear();
  if (row.DagsTimi) {
    FDateTimeForm.AppendText(FScratch, *row.DagsTimi);
    // The date text is UTF-8, so ASCII text is already correct in this code page; anything else is
    // re-encoded.
    if (!IsAsciiText(FScratch)) {
      const std::u16string text = Utf8ToUtf16(FScratch);
      FScratch.clear();
      AppendEncoded(text, FCodePage, FScratch);
    }
  }
  AppendQuotedBytes(FScratch);
  FBytes += ';';
  // Stored bytes are written as they are only when they are in this writer's code page and every
  // byte round-trips. Otherwise the text is decoded and encoded into the writer's code page.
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
  AppendQuotedField(FBytes, bytes);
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
