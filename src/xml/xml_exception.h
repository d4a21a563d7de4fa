// The error of the XML document model: a DOM error code and an XML code whose entry in
// the message table, filled with the arguments, is the text.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "xml/xml_interfaces.h"

namespace vz {

// DOM error codes used by the model.
constexpr int kDOMHierarchyRequestErr = 3;
constexpr int kDOMWrongDocumentErr = 4;
constexpr int kDOMNoModificationAllowedErr = 7;
constexpr int kDOMNotFoundErr = 8;

// XML codes (positions in the message table).
constexpr int kXMLPlainMessage = 0;
constexpr int kXMLAttributeWithoutName = 59;
constexpr int kXMLWrongNodeType = 89;
constexpr int kXMLWrongDocument = 90;

class EXMLException : public std::runtime_error {
 public:
  // Each "%s" of the table entry takes the next argument (UTF-8 text).
  EXMLException(int domCode, int xmlCode, std::initializer_list<std::string_view> args = {});

  int DOMCode() const { return FDOMCode; }
  int XMLCode() const { return FXMLCode; }

 private:
  int FDOMCode;
  int FXMLCode;
};

// "ELEMENT", "ATTRIBUTE", ... as error messages name node kinds.
std::string_view NodeTypeName(TXMLNodeType nodeType);

}  // namespace vz
