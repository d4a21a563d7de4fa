/*
 * Keeps an element's tag id, its attributes as a singly linked chain, and a preserve-white-space
 * flag. Attribute lookups map the name to an id once and then compare ids. Adding or removing an
 * attribute bumps the document's structure version, so live node lists drop the positions they
 * remember. Writing emits the start tag with its attributes and, under wsAutoTag, an xml:space
 * attribute. It then writes either a self-closing tag or the indented children followed by an end
 * tag.
 */
#include "xml/xml_element.h"

#include "xml/xml_attr.h"
#include "xml/xml_document.h"
#include "xml/xml_node_list.h"
#include "xml/xml_write_stream.h"

namespace vz {
namespace {

bool IsWhiteSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

}  // namespace

TXMLElement::TXMLElement(TXMLDocument& ownerDocument, int32_t tagNameId)
    : TXMLNode(&ownerDocument, TXMLNodeType::ntElement), FTagNameId(tagNameId) {}

TXMLElement::~TXMLElement() { ReleaseChain(FAttributes); }

std::u16string TXMLElement::TagName() { return Document().Dictionary().Get(FTagNameId); }

TXMLRef<IXMLNodeList> TXMLElement::Attributes() {
  return TXMLRef<IXMLNodeList>(new TXMLNodeList(*this, TXMLNodeList::TKind::Attributes));
}

TXMLAttr* TXMLElement::FindAttribute(std::u16string_view name) {
  // A negative id means the table does not hold the name, so no attribute can have it.
  const int32_t nameId = Document().Dictionary().Find(name);
  if (nameId < 0) return nullptr;
  for (TXMLNode* node = FAttributes; node != nullptr; node = node->NextSiblingRaw()) {
    auto* attribute = static_cast<TXMLAttr*>(node);
    if (attribute->NameId() == nameId) return attribute;
  }
  return nullptr;
}

std::u16string TXMLElement::GetAttribute(std::u16string_view name) {
  TXMLAttr* attribute = FindAttribute(name);
  return attribute != nullptr ? attribute->GetNodeValue() : std::u16string();
}

void TXMLElement::SetAttribute(std::u16string_view name, std::u16string_view value) {
  // An existing attribute keeps its place; changing a value is not a structure change.
  if (TXMLAttr* attribute = FindAttribute(name)) {
    attribute->SetNodeValue(value);
    return;
  }
  TDictionary& dictionary = Document().Dictionary();
  auto* attribute = new TXMLAttr(Document(), dictionary.Add(name), dictionary.Add(value));
  // The chain holds a reference of its own.
  attribute->Retain();
  AppendToChain(FAttributes, *attribute);
  Document().NoteStructureChange();
}

void TXMLElement::RemoveAttribute(std::u16string_view name) {
  TXMLAttr* attribute = FindAttribute(name);
  if (attribute == nullptr) return;
  RemoveFromChain(FAttributes, *attribute);
  // The attribute is unlinked and the change noted before the release, which may free it.
  Document().NoteStructureChange();
  attribute->ReleaseInternal();
}

void TXMLElement::SetText(std::u16string_view value) {
  TXMLNode::SetText(value);
  if (Document().GetWhiteSpaceHandling() == TXMLWhiteSpaceHandling::wsAutoTag && !value.empty() &&
      (IsWhiteSpace(value.front()) || IsWhiteSpace(value.back()))) {
    // The flag is only ever set here, never cleared: under wsAutoTag, " a" sets it, and a later
    // "a" leaves it set.
    FPreserveWhiteSpace = true;
  }
}

void TXMLElement::WriteWhiteSpaceAttribute(IUnicodeWriteStream& outputStream) {
  // The document element states a preserving setting; any other element states where it
  // differs from the element around it.
  TXMLNode* parent = ParentNodeRaw();
  // The document element's parent is the document, so it inherits false and writes only
  // xml:space="preserve". A child that does not preserve under a preserving parent writes
  // "default".
  const bool inherited = parent != nullptr && parent->Kind() == TXMLNodeType::ntElement &&
                         static_cast<TXMLElement*>(parent)->FPreserveWhiteSpace;
  if (FPreserveWhiteSpace == inherited) return;
  outputStream.WriteString(FPreserveWhiteSpace ? u" xml:space=\"preserve\""
                                               : u" xml:space=\"default\"");
}

void TXMLElement::WriteToStream(IUnicodeWriteStream& outputStream) {
  TXMLDocument& document = Document();
  const std::u16string& tagName = document.Dictionary().Get(FTagNameId);
  outputStream.WriteIndentation(false);
  outputStream.WriteString(u"<");
  outputStream.WriteString(tagName);
  for (TXMLNode* node = FAttributes; node != nullptr; node = node->NextSiblingRaw()) {
    node->WriteToStream(outputStream);
  }
  if (document.GetWhiteSpaceHandling() == TXMLWhiteSpaceHandling::wsAutoTag) {
    WriteWhiteSpaceAttribute(outputStream);
  }
  TXMLNode* firstChild = FirstChildRaw();
  if (firstChild == nullptr) {
    // An element without children closes itself, with a blank before the slash only in the
    // indented format.
    outputStream.WriteString(outputStream.GetOutputFormat() == TOutputFormat::ofIndent ? u" />"
                                                                                       : u"/>");
    return;
  }
  outputStream.WriteString(u">");
  outputStream.IncreaseIndent();
  WriteChildren(outputStream);
  outputStream.DecreaseIndent();
  // For a lone text child WriteIndentation is skipped, so the end tag follows the text directly,
  // as in <a>x</a>.
  const bool onlyText =
      firstChild->NextSiblingRaw() == nullptr && firstChild->Kind() == TXMLNodeType::ntText;
  if (!onlyText) outputStream.WriteIndentation(false);
  outputStream.WriteString(u"</");
  outputStream.WriteString(tagName);
  outputStream.WriteString(u">");
}

}  // namespace vz
