// An attribute of an element: its name and value are positions in the document's name
// table. Attributes are chained to their element, never children of a node.
#pragma once

#include "xml/xml_node.h"

namespace vz {

class TXMLAttr final : public TXMLNode {
 public:
  TXMLAttr(TXMLDocument& ownerDocument, int32_t nameId, int32_t valueId);

  std::u16string NodeName() override;
  std::u16string GetNodeValue() override;
  void SetNodeValue(std::u16string_view value) override;
  std::u16string GetText() override { return GetNodeValue(); }
  void SetText(std::u16string_view value) override { SetNodeValue(value); }
  // A blank, the name, "=" and the escaped value in double quotes.
  void WriteToStream(IUnicodeWriteStream& outputStream) override;

  int32_t NameId() const { return FNameId; }

 private:
  int32_t FNameId;
  int32_t FValueId;
};

}  // namespace vz
