// Character data and the text node. The value is stored with its line breaks normalised
// to LF; the writer turns each LF back into CR LF.
#pragma once

#include "xml/compact_text.h"
#include "xml/xml_node.h"

namespace vz {

class TXMLCharacterData : public TXMLNode {
 public:
  std::u16string GetNodeValue() override { return std::u16string(FNodeValue.View()); }
  void SetNodeValue(std::u16string_view value) override { SetData(value); }
  std::u16string GetText() override { return GetNodeValue(); }
  void SetText(std::u16string_view value) override { SetData(value); }

  void SetData(std::u16string_view data) { FNodeValue.AssignNormalisingLineBreaks(data); }
  std::u16string_view DataView() const { return FNodeValue.View(); }

 protected:
  TXMLCharacterData(TXMLDocument& ownerDocument, TXMLNodeType nodeType, std::u16string_view data);

 private:
  TCompactText FNodeValue;
};

class TXMLText final : public TXMLCharacterData, public IXMLText {
 public:
  TXMLText(TXMLDocument& ownerDocument, std::u16string_view data);

  std::u16string NodeName() override { return u"#text"; }
  // The value with each LF as CR LF, escaped; never indented.
  void WriteToStream(IUnicodeWriteStream& outputStream) override;

  std::u16string GetData() override { return GetNodeValue(); }
  void SetData(std::u16string_view data) override { TXMLCharacterData::SetData(data); }
};

}  // namespace vz
