// A processing instruction: a target (its node name) and data written unchanged.
#pragma once

#include <string>

#include "xml/xml_node.h"

namespace vz {

class TXMLProcessingInstruction final : public TXMLNode, public IXMLProcessingInstruction {
 public:
  TXMLProcessingInstruction(TXMLDocument& ownerDocument, std::u16string_view target,
                            std::u16string_view data);

  std::u16string NodeName() override { return FTarget; }
  std::u16string GetNodeValue() override { return FData; }
  std::u16string GetText() override { return FData; }
  // "<?", the target, a blank, the data, "?>".
  void WriteToStream(IUnicodeWriteStream& outputStream) override;

  std::u16string Target() override { return FTarget; }
  std::u16string GetData() override { return FData; }
  void SetData(std::u16string_view data) override { FData = data; }

  const std::u16string& TargetText() const { return FTarget; }
  const std::u16string& DataText() const { return FData; }

 private:
  std::u16string FTarget;
  std::u16string FData;
};

}  // namespace vz
