/*
 * Reads and writes an attribute's name and value through ids in the owning document's name table,
 * and writes the attribute as one part of a start tag.
 */
#include "xml/xml_attr.h"

#include "xml/xml_document.h"
#include "xml/xml_exception.h"
#include "xml/xml_write_stream.h"

namespace vz {

TXMLAttr::TXMLAttr(TXMLDocument& ownerDocument, int32_t nameId, int32_t valueId)
    : TXMLNode(&ownerDocument, TXMLNodeType::ntAttribute), FNameId(nameId), FValueId(valueId) {}

std::u16string TXMLAttr::NodeName() { return Document().Dictionary().Get(FNameId); }

std::u16string TXMLAttr::GetNodeValue() { return Document().Dictionary().Get(FValueId); }

void TXMLAttr::SetNodeValue(std::u16string_view value) {
  // The value is entered in the name table and the attribute keeps the returned id; the name id
  // stays as it was.
  FValueId = Document().Dictionary().Add(value);
}

void TXMLAttr::WriteToStream(IUnicodeWriteStream& outputStream) {
  const TDictionary& dictionary = Document().Dictionary();
  const std::u16string& name = dictionary.Get(FNameId);
  // Checked before anything is written, so a nameless attribute raises without leaving partial
  // output.
  if (name.empty()) throw EXMLException(0, kXMLAttributeWithoutName);
  outputStream.WriteString(u" ");
  outputStream.WriteString(name);
  outputStream.WriteString(u"=\"");
  WriteEscaped(outputStream, dictionary.Get(FValueId), TLineBreaks::lbKeep);
  outputStream.WriteString(u"\"");
}

}  // namespace vz
