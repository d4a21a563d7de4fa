// The interfaces through which callers reach an XML document and its nodes. Nodes are
// created by their document, counted, and released when nothing refers to them; a node
// handed out keeps its document (and so the name table it needs) alive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "xml/xml_ref.h"

namespace vz {

class TOutputStream;
class TXMLNode;
class IXMLNode;
class IXMLDocument;
class IXMLElement;
class IXMLNodeList;
class IUnicodeWriteStream;

enum class TXMLNodeType : uint8_t {
  ntElement = 1,
  ntAttribute = 2,
  ntText = 3,
  ntCDATASection = 4,
  ntEntityReference = 5,
  ntEntity = 6,
  ntProcessingInstruction = 7,
  ntComment = 8,
  ntDocument = 9,
  ntDocumentType = 10,
  ntDocumentFragment = 11,
  ntNotation = 12,
};

enum class TOutputFormat : uint8_t {
  ofNone = 0,    // everything on one line
  ofFlat = 1,    // line breaks, no indentation
  ofIndent = 2,  // line breaks and two blanks per nesting level
};

enum class TXMLWhiteSpaceHandling : uint8_t {
  wsTrim,
  wsPreserveAll,
  wsPreserveInTextOnly,
  wsAutoTag,
};

// A live view of a node's children or attributes: it follows later changes of the node.
class IXMLNodeList : public IXMLCounted {
 public:
  virtual int GetLength() = 0;
  // Empty for an index outside 0..GetLength()-1.
  virtual TXMLRef<IXMLNode> Item(int index) = 0;
  // -1 when the node is not in the list.
  virtual int IndexOf(const TXMLRef<IXMLNode>& node) = 0;

 protected:
  ~IXMLNodeList() = default;
};

class IXMLNode : public IXMLCounted {
 public:
  // Element: its tag name; attribute: its name; processing instruction: its target;
  // otherwise "#text", "#document", ...
  virtual std::u16string NodeName() = 0;
  virtual TXMLNodeType NodeType() = 0;
  virtual std::u16string GetNodeValue() = 0;
  // Only character data and attributes have a value to set; other kinds raise
  // EXMLException (DOM code 7, XML code 89).
  virtual void SetNodeValue(std::u16string_view value) = 0;
  virtual TXMLRef<IXMLDocument> OwnerDocument() = 0;
  virtual TXMLRef<IXMLNode> ParentNode() = 0;
  virtual TXMLRef<IXMLNodeList> ChildNodes() = 0;
  // The element's attributes; empty for the other kinds.
  virtual TXMLRef<IXMLNodeList> Attributes() = 0;
  virtual TXMLRef<IXMLNode> FirstChild() = 0;
  virtual TXMLRef<IXMLNode> LastChild() = 0;
  virtual TXMLRef<IXMLNode> NextSibling() = 0;
  virtual TXMLRef<IXMLNode> PreviousSibling() = 0;
  virtual bool HasChildNodes() = 0;

  // Both move `newChild` from wherever it is; both return it. `newChild` must come from
  // this node's document, must not be an attribute, a document, this node or one of its
  // ancestors; `refChild`, when given, must be a child of this node.
  virtual TXMLRef<IXMLNode> InsertBefore(const TXMLRef<IXMLNode>& newChild,
                                         const TXMLRef<IXMLNode>& refChild) = 0;
  virtual TXMLRef<IXMLNode> AppendChild(const TXMLRef<IXMLNode>& newChild) = 0;
  // Puts `newChild` where `oldChild` was; returns `oldChild`, no longer in the tree.
  virtual TXMLRef<IXMLNode> ReplaceChild(const TXMLRef<IXMLNode>& newChild,
                                         const TXMLRef<IXMLNode>& oldChild) = 0;
  virtual TXMLRef<IXMLNode> RemoveChild(const TXMLRef<IXMLNode>& oldChild) = 0;
  virtual void RemoveChildren() = 0;
  // Creates an element through the owner document and appends it.
  virtual TXMLRef<IXMLElement> AddChild(std::u16string_view tagName) = 0;

  // The text of the node and everything below it, in document order.
  virtual std::u16string GetText() = 0;
  // Replaces all children by one text node holding `value` (none for an empty value).
  virtual void SetText(std::u16string_view value) = 0;

  // Writes this node and everything below it.
  virtual void WriteToStream(IUnicodeWriteStream& outputStream) = 0;
  // The node as text (XML: on one line); the Utf8 variants return UTF-8 bytes.
  virtual std::u16string XML() = 0;
  virtual std::u16string GetXMLFormatted(TOutputFormat outputFormat) = 0;
  virtual std::string XMLUtf8() = 0;
  virtual std::string GetXMLFormattedUtf8(TOutputFormat outputFormat) = 0;

 protected:
  ~IXMLNode() = default;

 private:
  // Every node of this library is a TXMLNode; this reaches it without a cross-cast.
  friend class TXMLNode;
  virtual TXMLNode& Implementation() = 0;
};

class IXMLElement : public virtual IXMLNode {
 public:
  virtual std::u16string TagName() = 0;
  // The empty text when the attribute is missing.
  virtual std::u16string GetAttribute(std::u16string_view name) = 0;
  virtual void SetAttribute(std::u16string_view name, std::u16string_view value) = 0;
  virtual bool HasAttribute(std::u16string_view name) = 0;
  virtual void RemoveAttribute(std::u16string_view name) = 0;
  virtual bool GetPreserveWhiteSpace() = 0;
  virtual void SetPreserveWhiteSpace(bool preserve) = 0;

 protected:
  ~IXMLElement() = default;
};

class IXMLText : public virtual IXMLNode {
 public:
  virtual std::u16string GetData() = 0;
  // Stored with every CR LF, lone CR and lone LF as one LF.
  virtual void SetData(std::u16string_view data) = 0;

 protected:
  ~IXMLText() = default;
};

class IXMLProcessingInstruction : public virtual IXMLNode {
 public:
  virtual std::u16string Target() = 0;
  virtual std::u16string GetData() = 0;
  virtual void SetData(std::u16string_view data) = 0;

 protected:
  ~IXMLProcessingInstruction() = default;
};

class IXMLDocument : public virtual IXMLNode {
 public:
  // New nodes of this document, not yet in the tree.
  virtual TXMLRef<IXMLProcessingInstruction> CreateProcessingInstruction(
      std::u16string_view target, std::u16string_view data) = 0;
  virtual TXMLRef<IXMLElement> CreateElement(std::u16string_view tagName) = 0;
  virtual TXMLRef<IXMLText> CreateTextNode(std::u16string_view data) = 0;

  // The first child element; empty when there is none.
  virtual TXMLRef<IXMLElement> GetDocumentElement() = 0;
  // Replaces the first child element in place, or appends when there is none.
  virtual void SetDocumentElement(const TXMLRef<IXMLElement>& element) = 0;

  virtual TXMLWhiteSpaceHandling GetWhiteSpaceHandling() = 0;
  virtual void SetWhiteSpaceHandling(TXMLWhiteSpaceHandling handling) = 0;

  // The encoding follows the document's "xml" processing instruction (UTF-8 without one).
  // SaveToFile creates or empties the file first; file errors raise EFileError.
  virtual void SaveToFile(const std::string& fileName, TOutputFormat outputFormat) = 0;
  virtual void Save(const std::string& fileName, TOutputFormat outputFormat) = 0;
  virtual void SaveToStream(TOutputStream& stream, TOutputFormat outputFormat) = 0;

 protected:
  ~IXMLDocument() = default;
};

// The character stream that nodes write themselves to.
class IUnicodeWriteStream {
 public:
  virtual TOutputFormat GetOutputFormat() = 0;
  virtual void SetOutputFormat(TOutputFormat outputFormat) = 0;
  // A code page number (1200 UTF-16 little-endian, 65001 UTF-8). Setting it also sets
  // WriteBOM: off for UTF-8 and single-byte code pages, on otherwise.
  virtual int GetEncoding() = 0;
  virtual void SetEncoding(int codePage) = 0;
  virtual bool GetWriteBOM() = 0;
  virtual void SetWriteBOM(bool writeBOM) = 0;
  virtual void IncreaseIndent() = 0;
  virtual void DecreaseIndent() = 0;
  virtual void WriteIndentation(bool forceLineBreak) = 0;
  virtual void WriteString(std::u16string_view text) = 0;

 protected:
  ~IUnicodeWriteStream() = default;
};

// A new, empty document.
TXMLRef<IXMLDocument> CreateXMLDocument();

}  // namespace vz
