/*
 * Builds the export's XML tree in memory: the constructor creates the document with its
 * declaration and root element, AddRow appends one record per row, and SaveToStream writes the
 * tree indented. Memo text passes through XmlCharacters, which reuses FScratch for its copy, so a
 * view it returns is valid only until the next call.
 */
#include "export/xml_export_document.h"

#include "export/export_text.h"
#include "platform/code_page.h"

namespace vz {
namespace {

bool IsXmlCharacter(char16_t c) {
  // From 0x20 up every unit passes except U+FFFE and U+FFFF, surrogates included, so pairs outside
  // the BMP stay intact; below 0x20 only tab, line feed and carriage return pass.
  return c >= 0x20 ? c != 0xFFFE && c != 0xFFFF : c == u'\t' || c == u'\n' || c == u'\r';
}

// `text` itself when XML can carry it, else a copy in `scratch` with "?" for each
// character it cannot.
std::u16string_view XmlCharacters(std::u16string_view text, std::u16string& scratch) {
  size_t i = 0;
  while (i < text.size() && IsXmlCharacter(text[i])) i++;
  if (i == text.size()) return text;
  scratch.assign(text);
  for (; i < scratch.size(); ++i) {
    if (!IsXmlCharacter(scratch[i])) scratch[i] = u'?';
  }
  return scratch;
}

}  // namespace

TXmlExportDocument::TXmlExportDocument() : FDocument(CreateXMLDocument()) {
  auto declaration =
      FDocument->CreateProcessingInstruction(u"xml", u"version=\"1.0\" encoding=\"UTF-8\"");
  FRoot = FDocument->CreateElement(u"Quillet");
  FDocument->SetDocumentElement(FRoot);
  // Inserted before the root so the declaration comes first in the saved file.
  FDocument->InsertBefore(declaration, FRoot);
}

void TXmlExportDocument::AddRow(const TExportRow& row) {
  const TXMLRef<IXMLElement> record = FRoot->AddChild(u"record");
  const TVZDateTime dateTime = row.DagsTimi.value_or(TVZDateTime{kHostEpochDayNumber, 0});
  record->AddChild(u"DateTime")->SetText(Utf8ToUtf16(FormatXmlDateTime(dateTime)));
  const std::optional<std::u16string> text = row.TextiText();
  record->AddChild(u"Text")->SetText(text ? XmlCharacters(*text, FScratch) : u"");
}

void TXmlExportDocument::SaveToStream(TOutputStream& stream) {
  FDocument->SaveToStream(stream, TOutputFormat::ofIndent);
}

}  // namespace vz
