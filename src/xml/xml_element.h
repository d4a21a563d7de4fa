// An element: a tag name (a position in the document's name table), its attributes and
// its children.
#pragma once

#include "xml/xml_node.h"

namespace vz {

class TXMLAttr;

class TXMLElement final : public TXMLNode, public IXMLElement {
 public:
  TXMLElement(TXMLDocument& ownerDocument, int32_t tagNameId);
  ~TXMLElement() override;

  std::u16string NodeName() override { return TagName(); }
  TXMLRef<IXMLNodeList> Attributes() override;
  // Under wsAutoTag a value with white space at either end also preserves white space.
  void SetText(std::u16string_view value) override;
  void WriteToStream(IUnicodeWriteStream& outputStream) override;

  std::u16string TagName() override;
  std::u16string GetAttribute(std::u16string_view name) override;
  void SetAttribute(std::u16string_view name, std::u16string_view value) override;
  bool HasAttribute(std::u16string_view name) override { return FindAttribute(name) != nullptr; }
  void RemoveAttribute(std::u16string_view name) override;
  bool GetPreserveWhiteSpace() override { return FPreserveWhiteSpace; }
  void SetPreserveWhiteSpace(bool preserve) override { FPreserveWhiteSpace = preserve; }

  TXMLNode* FirstAttributeRaw() const { return FAttributes; }

 private:
  TXMLAttr* FindAttribute(std::u16string_view name);
  void WriteWhiteSpaceAttribute(IUnicodeWriteStream& outputStream);

  int32_t FTagNameId;
  bool FPreserveWhiteSpace = false;
  TXMLNode* FAttributes = nullptr;  // first of the chain; elements have few or none
};

}  // namespace vz
