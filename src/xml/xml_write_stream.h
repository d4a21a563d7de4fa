// The character stream nodes write themselves to: the output format, the nesting level
// that drives line breaks and indentation, and the text writer below.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "xml/o_text_writer.h"
#include "xml/xml_interfaces.h"

namespace vz {

class TXMLWriteStream final : public IUnicodeWriteStream {
 public:
  // Level 0 reached again from a deeper level: it still breaks lines but is not indented.
  static constexpr int32_t kIndentMarker = std::numeric_limits<int32_t>::max();

  TXMLWriteStream(TOutputStream& stream, int encoding);

  TOutputFormat GetOutputFormat() override { return fOutputFormat; }
  void SetOutputFormat(TOutputFormat outputFormat) override { fOutputFormat = outputFormat; }
  int GetEncoding() override { return fWriter.GetEncoding(); }
  void SetEncoding(int codePage) override;
  bool GetWriteBOM() override { return fWriter.GetWriteBOM(); }
  void SetWriteBOM(bool writeBOM) override { fWriter.SetWriteBOM(writeBOM); }
  void IncreaseIndent() override;
  void DecreaseIndent() override;
  // ofNone: nothing. Otherwise CR LF when forced or below level 0; with ofIndent also two
  // blanks per level.
  void WriteIndentation(bool forceLineBreak) override;
  void WriteString(std::u16string_view text) override { fWriter.WriteString(text); }

  // Writes out what is still buffered; the stream writes nothing by itself on release.
  void Flush() { fWriter.Flush(); }

 private:
  TOTextWriter fWriter;
  TOutputFormat fOutputFormat = TOutputFormat::ofNone;
  int32_t fIndent = -1;
};

enum class TLineBreaks : uint8_t {
  lbKeep,  // attribute values
  lbCrLf,  // text: every LF written as CR LF
};

// Writes `text` with " & ' < > as character entities.
void WriteEscaped(IUnicodeWriteStream& outputStream, std::u16string_view text,
                  TLineBreaks lineBreaks);

// A node and everything below it, encoded into memory without a preamble.
std::string WriteToMemory(IXMLNode& node, TOutputFormat outputFormat, int encoding);

}  // namespace vz
