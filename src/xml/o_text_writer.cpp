/*
 * Collects UTF-16 text in a growable buffer, then encodes what it holds in the current code page
 * and writes it to the stream, with the encoding's preamble before the first bytes.
 */
#include "xml/o_text_writer.h"

#include "platform/code_page.h"

namespace vz {
namespace {

// Of the encodings a document can be saved in, only UTF-16 has a preamble.
std::string_view PreambleOf(int codePage) {
  return codePage == kCodePageUtf16LE ? std::string_view("\xFF\xFE", 2) : std::string_view();
}

}  // namespace

TOTextWriter::TOTextWriter(TOutputStream& stream, int encoding)
    : fStream(stream),
      fEncoding(encoding),
      fTempString(std::make_unique_for_overwrite<char16_t[]>(kBufferSize)),
      fTempStringLength(kBufferSize) {}

void TOTextWriter::WriteStringSlowly(std::u16string_view text) {
  if (fTempStringPosition > static_cast<size_t>(fBufferSize)) Flush();
  // Text longer than a block skips the buffer; flushing first keeps the earlier text ahead of it.
  if (text.size() > static_cast<size_t>(fBufferSize)) {
    Flush();
    WriteOut(text);
    return;
  }
  // Position is 1-based: with 9999 characters held (position 10000) and 500 new ones, 10499 are
  // needed, so the length doubles from 10240 to 20480.
  const size_t needed = fTempStringPosition - 1 + text.size();
  if (needed > fTempStringLength) {
    size_t length = fTempStringLength;
    while (length < needed) length *= 2;
    auto grown = std::make_unique_for_overwrite<char16_t[]>(length);
    std::copy_n(fTempString.get(), fTempStringPosition - 1, grown.get());
    fTempString = std::move(grown);
    fTempStringLength = length;
  }
  std::copy(text.begin(), text.end(), fTempString.get() + fTempStringPosition - 1);
  fTempStringPosition += text.size();
}

void TOTextWriter::Flush() {
  WriteOut({fTempString.get(), fTempStringPosition - 1});
  fTempStringPosition = 1;
}

void TOTextWriter::WriteOut(std::u16string_view text) {
  if (text.empty()) return;
  // The preamble counts as done after the first non-empty write, even when the encoding has none.
  if (fWriteBOM && !fBOMWritten) {
    fBOMWritten = true;
    if (!PreambleOf(fEncoding).empty()) fStream.Write(PreambleOf(fEncoding));
  }
  fStream.Write(EncodeCodePage(text, fEncoding));
}

}  // namespace vz
