// The base of every node: its place in the tree, its count of references and the tree
// operations. A parent holds one count on each child; a node knows its parent and its
// document without counting them. A reference from outside the tree (a TXMLRef) also
// counts on the node's document, so a node in a caller's hands never outlives the
// document whose name table it reads, and the tree holds no cycle.
#pragma once

#include <cstdint>

#include "xml/xml_interfaces.h"

namespace vz {

class TXMLDocument;

// A node's children in order, linked through their sibling fields.
struct TXMLChildList {
  TXMLNode* FFirst = nullptr;
  TXMLNode* FLast = nullptr;
};

class TXMLNode : public virtual IXMLNode {
 public:
  TXMLNode(const TXMLNode&) = delete;
  TXMLNode& operator=(const TXMLNode&) = delete;

  static TXMLNode& Of(IXMLNode& node) { return node.Implementation(); }

  void AddRef() final;
  void Release() final;

  TXMLNodeType NodeType() final { return FNodeType; }
  std::u16string GetNodeValue() override { return {}; }
  void SetNodeValue(std::u16string_view value) override;
  TXMLRef<IXMLDocument> OwnerDocument() override;
  TXMLRef<IXMLNode> ParentNode() final;
  TXMLRef<IXMLNodeList> ChildNodes() final;
  TXMLRef<IXMLNodeList> Attributes() override { return nullptr; }
  TXMLRef<IXMLNode> FirstChild() final { return Ref(FChildNodes.FFirst); }
  TXMLRef<IXMLNode> LastChild() final { return Ref(FChildNodes.FLast); }
  TXMLRef<IXMLNode> NextSibling() final { return Ref(FNextSibling); }
  TXMLRef<IXMLNode> PreviousSibling() final { return Ref(FPreviousSibling); }
  bool HasChildNodes() final { return FChildNodes.FFirst != nullptr; }

  TXMLRef<IXMLNode> InsertBefore(const TXMLRef<IXMLNode>& newChild,
                                 const TXMLRef<IXMLNode>& refChild) final;
  TXMLRef<IXMLNode> AppendChild(const TXMLRef<IXMLNode>& newChild) final;
  TXMLRef<IXMLNode> ReplaceChild(const TXMLRef<IXMLNode>& newChild,
                                 const TXMLRef<IXMLNode>& oldChild) final;
  TXMLRef<IXMLNode> RemoveChild(const TXMLRef<IXMLNode>& oldChild) final;
  void RemoveChildren() final;
  TXMLRef<IXMLElement> AddChild(std::u16string_view tagName) final;

  std::u16string GetText() override;
  void SetText(std::u16string_view value) override;

  std::u16string XML() final;
  std::u16string GetXMLFormatted(TOutputFormat outputFormat) final;
  std::string XMLUtf8() final;
  std::string GetXMLFormattedUtf8(TOutputFormat outputFormat) final;

  // The document this node belongs to: its creator, or itself for a document.
  TXMLDocument& Document() { return FOwnerDocument != nullptr ? *FOwnerDocument : AsDocument(); }
  TXMLNode* ParentNodeRaw() const { return FParentNode; }
  TXMLNode* FirstChildRaw() const { return FChildNodes.FFirst; }
  TXMLNode* NextSiblingRaw() const { return FNextSibling; }
  TXMLNodeType Kind() const { return FNodeType; }
  // Counts held by the tree itself; they do not count on the document.
  void Retain() { ++FRefCount; }
  void ReleaseInternal() {
    if (--FRefCount == 0) delete this;
  }

 protected:
  TXMLNode(TXMLDocument* ownerDocument, TXMLNodeType nodeType);
  virtual ~TXMLNode();

  static TXMLRef<IXMLNode> Ref(TXMLNode* node);
  // Appends a node that nothing links yet; the tree takes a count on it.
  void AppendNew(TXMLNode& child);
  // Writes each child in turn.
  void WriteChildren(IUnicodeWriteStream& outputStream);
  // An element's attributes: a chain through the sibling fields, from its first node.
  static void AppendToChain(TXMLNode*& first, TXMLNode& node);
  static void RemoveFromChain(TXMLNode*& first, TXMLNode& node);
  // Unlinks every node of the chain and drops the count held on it.
  static void ReleaseChain(TXMLNode*& first);

 private:
  TXMLNode& Implementation() final { return *this; }
  TXMLDocument& AsDocument();
  void CheckNewChild(TXMLNode& newChild);
  // Takes `child` out of its parent's list, keeping the count the parent held.
  static void Detach(TXMLNode& child);
  // Links `child` (already counted) before `before`, or at the end.
  void Link(TXMLNode& child, TXMLNode* before);
  static void Unchain(TXMLChildList& list, TXMLNode& node);

  TXMLDocument* FOwnerDocument;  // not owned; null for a document
  TXMLNode* FParentNode = nullptr;
  TXMLNode* FPreviousSibling = nullptr;
  TXMLNode* FNextSibling = nullptr;
  TXMLChildList FChildNodes;
  uint32_t FRefCount = 0;
  TXMLNodeType FNodeType;
};

}  // namespace vz
