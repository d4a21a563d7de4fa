// Helpers of the XML tests: the export-shaped document, files read back, and a real XML
// parser (xmllint) that must accept what the writer produced.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/process.h"
#include "xml/xml_document.h"

namespace vz::test {

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// xmllint's verdict on a file: empty when it is well-formed, else its complaint.
inline std::string XmlLintErrors(const std::string& path) {
  const TProcessResult result = RunProcess({"xmllint", "--noout", path}, {"PATH=/usr/bin:/bin"});
  if (result.ExitStatus == 0 && result.Stderr.empty()) return {};
  return "xmllint exit " + std::to_string(result.ExitStatus) + ": " + result.Stderr;
}

// The document re-encoded as UTF-8 by xmllint, which decodes it by its declaration.
inline std::string XmlLintAsUtf8(const std::string& path) {
  return RunProcess({"xmllint", "--encode", "UTF-8", path}, {"PATH=/usr/bin:/bin"}).Stdout;
}

struct TRecord {
  std::u16string DateTime;
  std::u16string Text;
};

// The tree the export builds: declaration, document element "Quillet", one "record"
// element per row holding "DateTime" and "Text".
inline TXMLRef<IXMLDocument> BuildExportDocument(std::initializer_list<TRecord> records) {
  TXMLRef<IXMLDocument> document = CreateXMLDocument();
  TXMLRef<IXMLProcessingInstruction> declaration =
      document->CreateProcessingInstruction(u"xml", u"version=\"1.0\" encoding=\"UTF-8\"");
  TXMLRef<IXMLElement> root = document->CreateElement(u"Quillet");
  document->SetDocumentElement(root);
  document->InsertBefore(declaration, root);
  for (const TRecord& row : records) {
    TXMLRef<IXMLElement> record = root->AddChild(u"record");
    record->AddChild(u"DateTime")->SetText(row.DateTime);
    record->AddChild(u"Text")->SetText(row.Text);
  }
  return document;
}

}  // namespace vz::test
