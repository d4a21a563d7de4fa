/*
 * Passes node output to a text writer: it chooses the byte order mark from the encoding, tracks
 * nesting for line breaks and indentation, escapes markup characters in runs and renders a node
 * into memory.
 */
#include "xml/xml_write_stream.h"

#include <algorithm>

#include "platform/code_page.h"

namespace vz {

TXMLWriteStream::TXMLWriteStream(TOutputStream& stream, int encoding) : fWriter(stream, encoding) {
  SetEncoding(encoding);
}

void TXMLWriteStream::SetEncoding(int codePage) {
  fWriter.SetEncoding(codePage);
  // UTF-16 and other multi-byte code pages get a byte order mark by default; UTF-8 and single-byte
  // ones do not.
  fWriter.SetWriteBOM(codePage != kCodePageUtf8 && !IsSingleByteCodePage(codePage));
}

void TXMLWriteStream::IncreaseIndent() {
  // fIndent starts at -1, so the first increase gives 0, which breaks no line; from kIndentMarker
  // an increase restarts at 1.
  if (fIndent == kIndentMarker) fIndent = 0;
  ++fIndent;
}

void TXMLWriteStream::DecreaseIndent() {
  --fIndent;
  if (fIndent == 0) fIndent = kIndentMarker;
}

void TXMLWriteStream::WriteIndentation(bool forceLineBreak) {
  if (fOutputFormat == TOutputFormat::ofNone) return;
  // A line break and the blanks after it, taken from one text in as few pieces as possible.
  static constexpr std::u16string_view kLine =
      u"\r\n                                                              ";
  // Without a line break blanks is zero too, since both need fIndent above 0, so the loop then
  // writes nothing.
  const bool lineBreak = forceLineBreak || fIndent > 0;
  size_t blanks =
      fOutputFormat == TOutputFormat::ofIndent && fIndent > 0 && fIndent != kIndentMarker
          ? 2 * static_cast<size_t>(fIndent)
          : 0;
  size_t start = lineBreak ? 0 : 2;
  // Example with ofIndent and fIndent 3: blanks is 6, and one piece of CR LF plus 6 blanks is
  // written; more blanks than kLine holds go out in further pieces without CR LF.
  while (start < 2 || blanks > 0) {
    const size_t part = std::min(blanks, kLine.size() - 2);
    fWriter.WriteString(kLine.substr(start, 2 - start + part));
    blanks -= part;
    start = 2;
  }
}

void WriteEscaped(IUnicodeWriteStream& outputStream, std::u16string_view text,
                  TLineBreaks lineBreaks) {
  size_t runStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] > u'>') continue;  // beyond every character that is replaced
    std::u16string_view replacement;
    switch (text[i]) {
      case u'"':
        replacement = u"&quot;";
        break;
      case u'&':
        replacement = u"&amp;";
        break;
      case u'\'':
        replacement = u"&apos;";
        break;
      case u'<':
        replacement = u"&lt;";
        break;
      case u'>':
        replacement = u"&gt;";
        break;
      case u'\n':
        if (lineBreaks == TLineBreaks::lbCrLf) replacement = u"\r\n";
        break;
      default:
        break;
    }
    if (replacement.empty()) continue;
    // Unchanged runs go out in one piece: "a<b" writes "a", "&lt;", "b".
    if (i > runStart) outputStream.WriteString(text.substr(runStart, i - runStart));
    outputStream.WriteString(replacement);
    runStart = i + 1;
  }
  if (runStart < text.size()) outputStream.WriteString(text.substr(runStart));
}

std::string WriteToMemory(IXMLNode& node, TOutputFormat outputFormat, int encoding) {
  TMemoryOutputStream memory;
  TXMLWriteStream outputStream(memory, encoding);
  outputStream.SetWriteBOM(false);
  outputStream.SetOutputFormat(outputFormat);
  node.WriteToStream(outputStream);
  outputStream.Flush();
  return memory.TakeBytes();
}

}  // namespace vz
