/*
 * Creates the document's nodes, finds and replaces its first element, writes its children, and
 * saves the tree. SaveToStream picks the code page from the document's xml declaration, writes the
 * children through a TXMLWriteStream in the requested format, and then flushes that stream.
 */
#include "xml/xml_document.h"

#include "platform/file_output_stream.h"
#include "xml/xml_character_data.h"
#include "xml/xml_element.h"
#include "xml/xml_encoding.h"
#include "xml/xml_exception.h"
#include "xml/xml_processing_instruction.h"
#include "xml/xml_write_stream.h"

namespace vz {

TXMLRef<IXMLDocument> CreateXMLDocument() { return TXMLRef<IXMLDocument>(new TXMLDocument()); }

TXMLDocument::TXMLDocument() : TXMLNode(nullptr, TXMLNodeType::ntDocument) {}

TXMLElement& TXMLDocument::NewElement(std::u16string_view tagName) {
  // The tag name is entered in the name table first; the element keeps only its id.
  return *new TXMLElement(*this, FDictionary.Add(tagName));
}

TXMLText& TXMLDocument::NewText(std::u16string_view data) { return *new TXMLText(*this, data); }

TXMLRef<IXMLProcessingInstruction> TXMLDocument::CreateProcessingInstruction(
    std::u16string_view target, std::u16string_view data) {
  return TXMLRef<IXMLProcessingInstruction>(new TXMLProcessingInstruction(*this, target, data));
}

TXMLRef<IXMLElement> TXMLDocument::CreateElement(std::u16string_view tagName) {
  return TXMLRef<IXMLElement>(&NewElement(tagName));
}

TXMLRef<IXMLText> TXMLDocument::CreateTextNode(std::u16string_view data) {
  return TXMLRef<IXMLText>(&NewText(data));
}

TXMLRef<IXMLElement> TXMLDocument::GetDocumentElement() {
  for (TXMLNode* child = FirstChildRaw(); child != nullptr; child = child->NextSiblingRaw()) {
    if (child->Kind() == TXMLNodeType::ntElement) {
      // Processing instructions and other kinds before the first element are skipped.
      return TXMLRef<IXMLElement>(static_cast<TXMLElement*>(child));
    }
  }
  return nullptr;
}

void TXMLDocument::SetDocumentElement(const TXMLRef<IXMLElement>& element) {
  TXMLRef<IXMLElement> current = GetDocumentElement();
  if (current) {
    // Replacing keeps the new element at the old one's position among the children.
    ReplaceChild(element, current);
  } else {
    AppendChild(element);
  }
}

void TXMLDocument::WriteToStream(IUnicodeWriteStream& outputStream) {
  outputStream.IncreaseIndent();
  for (TXMLNode* child = FirstChildRaw(); child != nullptr; child = child->NextSiblingRaw()) {
    // A line break is forced between top-level children, but not before the first one.
    if (child != FirstChildRaw()) outputStream.WriteIndentation(true);
    child->WriteToStream(outputStream);
  }
  outputStream.DecreaseIndent();
}

int TXMLDocument::OutputEncoding() {
  TXMLProcessingInstruction* declaration = nullptr;
  for (TXMLNode* child = FirstChildRaw(); child != nullptr; child = child->NextSiblingRaw()) {
    if (child->Kind() == TXMLNodeType::ntProcessingInstruction) {
      declaration = static_cast<TXMLProcessingInstruction*>(child);
    }
  }
  // With no processing-instruction child, or when the last one found does not target xml in any
  // letter case, the document saves as UTF-8.
  if (declaration == nullptr || !IsXMLDeclarationTarget(declaration->TargetText())) {
    return kDefaultXMLEncoding;
  }
  return EncodingOfDeclaration(declaration->DataText());
}

void TXMLDocument::SaveToFile(const std::string& fileName, TOutputFormat outputFormat) {
  TFileOutputStream file(fileName);
  SaveToStream(file, outputFormat);
  file.Close();
}

void TXMLDocument::SaveToStream(TOutputStream& stream, TOutputFormat outputFormat) {
  TXMLWriteStream outputStream(stream, OutputEncoding());
  outputStream.SetOutputFormat(outputFormat);
  WriteToStream(outputStream);
  // Called after the last node, so that whatever the write stream still buffers is written before
  // returning.
  outputStream.Flush();
}

}  // namespace vz
