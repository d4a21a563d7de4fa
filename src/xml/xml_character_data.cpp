/*
 * Builds character data and text nodes, and writes a text node's value escaped.
 */
#include "xml/xml_character_data.h"

#include "xml/xml_write_stream.h"

namespace vz {

TXMLCharacterData::TXMLCharacterData(TXMLDocument& ownerDocument, TXMLNodeType nodeType,
                                     std::u16string_view data)
    : TXMLNode(&ownerDocument, nodeType) {
  // Going through SetData normalises line breaks at construction, as later changes do.
  SetData(data);
}

TXMLText::TXMLText(TXMLDocument& ownerDocument, std::u16string_view data)
    : TXMLCharacterData(ownerDocument, TXMLNodeType::ntText, data) {}

void TXMLText::WriteToStream(IUnicodeWriteStream& outputStream) {
  WriteEscaped(outputStream, DataView(), TLineBreaks::lbCrLf);
}

}  // namespace vz
