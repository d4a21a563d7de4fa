/*
 * Builds the text of an XML model exception by looking up a format for its XML code and filling
 * each %s with the next argument. Also names node kinds for messages.
 */
#include "xml/xml_exception.h"

namespace vz {
namespace {

// The entries the document model raises; the rest of the table belongs to the parser.
std::string_view MessageFormat(int xmlCode) {
  switch (xmlCode) {
    case kXMLAttributeWithoutName:
      return "Attribute has no name.";
    case kXMLWrongNodeType:
      return "This operation can not be performed with a Node of type %s.";
    case kXMLWrongDocument:
      return "NewChild was created from a different document than the one that created this node.";
    default:  // kXMLPlainMessage, and the parser's codes, which this model never raises
      return "%s";
  }
}

std::string FillMessage(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string text;
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    // When the arguments run out, any further %s stays as it is, and arguments beyond the last %s
    // are dropped: "%s" with {"a", "b"} gives "a".
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && next != args.end()) {
      text.append(*next++);
      // Skips the 's', so it is not copied.
      ++i;
    } else {
      text.push_back(format[i]);
    }
  }
  return text;
}

}  // namespace

EXMLException::EXMLException(int domCode, int xmlCode, std::initializer_list<std::string_view> args)
    : std::runtime_error(FillMessage(MessageFormat(xmlCode), args)),
      FDOMCode(domCode),
      FXMLCode(xmlCode) {}

std::string_view NodeTypeName(TXMLNodeType nodeType) {
  switch (nodeType) {
    using enum TXMLNodeType;
    case ntElement:
      return "ELEMENT";
    case ntAttribute:
      return "ATTRIBUTE";
    case ntText:
      return "TEXT";
    case ntCDATASection:
      return "CDATA_SECTION";
    case ntEntityReference:
      return "ENTITY_REFERENCE";
    case ntEntity:
      return "ENTITY_NODE";
    case ntProcessingInstruction:
      return "PROCESSING_INSTRUCTION";
    case ntComment:
      return "COMMENT";
    case ntDocument:
      return "DOCUMENT";
    case ntDocumentType:
      return "DOCUMENT_TYPE";
    case ntDocumentFragment:
      return "DOCUMENT_FRAGMENT";
    case ntNotation:
      return "NOTATION";
  }
  // Reached only for a value outside the enumerators, which the switch does not cover.
  return "UNKNOWN";
}

}  // namespace vz
