// The document: the root of the tree, the factory of its nodes, the owner of the name
// table, and the entry to saving.
#pragma once

#include <cstdint>

#include "xml/dictionary.h"
#include "xml/xml_node.h"

namespace vz {

class TXMLElement;
class TXMLText;

class TXMLDocument final : public TXMLNode, public IXMLDocument {
 public:
  TXMLDocument();

  std::u16string NodeName() override { return u"#document"; }
  TXMLRef<IXMLDocument> OwnerDocument() override { return nullptr; }
  void WriteToStream(IUnicodeWriteStream& outputStream) override;

  TXMLRef<IXMLProcessingInstruction> CreateProcessingInstruction(std::u16string_view target,
                                                                 std::u16string_view data) override;
  TXMLRef<IXMLElement> CreateElement(std::u16string_view tagName) override;
  TXMLRef<IXMLText> CreateTextNode(std::u16string_view data) override;
  TXMLRef<IXMLElement> GetDocumentElement() override;
  void SetDocumentElement(const TXMLRef<IXMLElement>& element) override;
  TXMLWhiteSpaceHandling GetWhiteSpaceHandling() override { return FWhiteSpaceHandling; }
  void SetWhiteSpaceHandling(TXMLWhiteSpaceHandling handling) override {
    FWhiteSpaceHandling = handling;
  }
  void SaveToFile(const std::string& fileName, TOutputFormat outputFormat) override;
  void Save(const std::string& fileName, TOutputFormat outputFormat) override {
    SaveToFile(fileName, outputFormat);
  }
  void SaveToStream(TOutputStream& stream, TOutputFormat outputFormat) override;

  // New nodes without a reference yet: the caller links or counts them.
  TXMLElement& NewElement(std::u16string_view tagName);
  TXMLText& NewText(std::u16string_view data);

  TDictionary& Dictionary() { return FDictionary; }
  // Node lists remember a position only while the structure of the tree stays the same.
  void NoteStructureChange() { ++FStructureVersion; }
  uint64_t StructureVersion() const { return FStructureVersion; }
  // The code page the document is saved in.
  int OutputEncoding();

 private:
  TDictionary FDictionary;
  TXMLWhiteSpaceHandling FWhiteSpaceHandling = TXMLWhiteSpaceHandling::wsPreserveInTextOnly;
  uint64_t FStructureVersion = 0;
};

}  // namespace vz
