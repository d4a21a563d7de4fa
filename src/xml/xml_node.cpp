/*
 * Implements what every node kind shares: parent and sibling links, the ordered child list,
 * reference counts and serialization to strings. InsertBefore and AppendChild check a node with
 * CheckNewChild. They then either move it with Detach, which keeps its count, or take a new count
 * with Retain, and splice it in with Link. RemoveChild, RemoveChildren and the destructor drop the
 * parent's counts, the last two through ReleaseChain. Attribute chains reuse the sibling fields
 * with only a first pointer.
 */
#include "xml/xml_node.h"

#include <string>
#include <utility>

#include "platform/code_page.h"
#include "platform/output_stream.h"
#include "xml/xml_character_data.h"
#include "xml/xml_document.h"
#include "xml/xml_element.h"
#include "xml/xml_exception.h"
#include "xml/xml_node_list.h"
#include "xml/xml_write_stream.h"

namespace vz {

TXMLNode::TXMLNode(TXMLDocument* ownerDocument, TXMLNodeType nodeType)
    : FOwnerDocument(ownerDocument), FNodeType(nodeType) {}

// FLast is cleared here because ReleaseChain empties only the first pointer it is given.
TXMLNode::~TXMLNode() {
  FChildNodes.FLast = nullptr;
  ReleaseChain(FChildNodes.FFirst);
}

// An outside reference counts on the node and on its document, so the document lives while any of
// its nodes is held; a document has no owner and counts only itself.
void TXMLNode::AddRef() {
  Retain();
  if (FOwnerDocument != nullptr) FOwnerDocument->Retain();
}

void TXMLNode::Release() {
  // Read before the node may go: the document outlives its nodes' outside references.
  TXMLDocument* document = FOwnerDocument;
  ReleaseInternal();
  if (document != nullptr) document->ReleaseInternal();
}

TXMLDocument& TXMLNode::AsDocument() { return static_cast<TXMLDocument&>(*this); }

TXMLRef<IXMLNode> TXMLNode::Ref(TXMLNode* node) { return TXMLRef<IXMLNode>(node); }

void TXMLNode::SetNodeValue(std::u16string_view) {
  throw EXMLException(kDOMNoModificationAllowedErr, kXMLWrongNodeType, {NodeTypeName(FNodeType)});
}

TXMLRef<IXMLDocument> TXMLNode::OwnerDocument() { return TXMLRef<IXMLDocument>(FOwnerDocument); }

TXMLRef<IXMLNode> TXMLNode::ParentNode() { return Ref(FParentNode); }

TXMLRef<IXMLNodeList> TXMLNode::ChildNodes() {
  return TXMLRef<IXMLNodeList>(new TXMLNodeList(*this, TXMLNodeList::TKind::Children));
}

void TXMLNode::CheckNewChild(TXMLNode& newChild) {
  if (&newChild.Document() != &Document()) {
    throw EXMLException(kDOMWrongDocumentErr, kXMLWrongDocument);
  }
  // Neither kind can sit among children: an attribute is chained to its element, and
  // a document owns the tree it would be put in.
  if (newChild.FNodeType == TXMLNodeType::ntAttribute ||
      newChild.FNodeType == TXMLNodeType::ntDocument) {
    throw EXMLException(kDOMHierarchyRequestErr, kXMLWrongNodeType,
                        {NodeTypeName(newChild.FNodeType)});
  }
  // A node put below itself would make the tree a cycle that nothing frees.
  for (TXMLNode* ancestor = this; ancestor != nullptr; ancestor = ancestor->FParentNode) {
    if (ancestor == &newChild) {
      throw EXMLException(kDOMHierarchyRequestErr, kXMLPlainMessage,
                          {"NewChild is this node or one of its ancestors."});
    }
  }
}

// The child's count stays as it was, ready to be relinked by Link without a new Retain.
void TXMLNode::Detach(TXMLNode& child) {
  TXMLNode* parent = child.FParentNode;
  if (parent == nullptr) return;
  Unchain(parent->FChildNodes, child);
  child.FParentNode = nullptr;
  parent->Document().NoteStructureChange();
}

// Example: with children A, B, Link(C, &B) sets C's previous to A, A's next to C and B's previous
// to C, giving A, C, B; with before null C follows FLast, and in an empty list C becomes both
// ends.
void TXMLNode::Link(TXMLNode& child, TXMLNode* before) {
  child.FParentNode = this;
  child.FNextSibling = before;
  child.FPreviousSibling = before != nullptr ? before->FPreviousSibling : FChildNodes.FLast;
  (child.FPreviousSibling != nullptr ? child.FPreviousSibling->FNextSibling : FChildNodes.FFirst) =
      &child;
  (before != nullptr ? before->FPreviousSibling : FChildNodes.FLast) = &child;
  Document().NoteStructureChange();
}

void TXMLNode::AppendNew(TXMLNode& child) {
  child.Retain();
  Link(child, nullptr);
}

void TXMLNode::Unchain(TXMLChildList& list, TXMLNode& node) {
  (node.FPreviousSibling != nullptr ? node.FPreviousSibling->FNextSibling : list.FFirst) =
      node.FNextSibling;
  (node.FNextSibling != nullptr ? node.FNextSibling->FPreviousSibling : list.FLast) =
      node.FPreviousSibling;
  node.FPreviousSibling = node.FNextSibling = nullptr;
}

// With no last pointer the end is found by walking; node's FNextSibling must already be null,
// since only its back link is set.
void TXMLNode::AppendToChain(TXMLNode*& first, TXMLNode& node) {
  TXMLNode* last = first;
  while (last != nullptr && last->FNextSibling != nullptr) last = last->FNextSibling;
  node.FPreviousSibling = last;
  (last != nullptr ? last->FNextSibling : first) = &node;
}

// Only the following node's back link is fixed, as the chain keeps no last pointer.
void TXMLNode::RemoveFromChain(TXMLNode*& first, TXMLNode& node) {
  (node.FPreviousSibling != nullptr ? node.FPreviousSibling->FNextSibling : first) =
      node.FNextSibling;
  if (node.FNextSibling != nullptr) node.FNextSibling->FPreviousSibling = node.FPreviousSibling;
  node.FPreviousSibling = node.FNextSibling = nullptr;
}

// The head is emptied and each node's links are cleared before its count drops, so a node still
// held from outside points to no freed neighbour; next is read first because ReleaseInternal may
// delete node.
void TXMLNode::ReleaseChain(TXMLNode*& first) {
  TXMLNode* node = std::exchange(first, nullptr);
  while (node != nullptr) {
    TXMLNode* next = node->FNextSibling;
    node->FParentNode = node->FPreviousSibling = node->FNextSibling = nullptr;
    node->ReleaseInternal();
    node = next;
  }
}

TXMLRef<IXMLNode> TXMLNode::InsertBefore(const TXMLRef<IXMLNode>& newChild,
                                         const TXMLRef<IXMLNode>& refChild) {
  if (!refChild) return AppendChild(newChild);
  if (!newChild) throw EXMLException(kDOMNotFoundErr, kXMLPlainMessage, {"NewChild is empty."});
  TXMLNode& child = Of(*newChild);
  CheckNewChild(child);
  TXMLNode& reference = Of(*refChild);
  if (reference.FParentNode != this) {
    throw EXMLException(kDOMNotFoundErr, kXMLPlainMessage,
                        {"RefChild is not a child of this node."});
  }
  // Inserting a node before itself changes nothing, and returning here keeps Detach from unlinking
  // the reference.
  if (&child == &reference) return newChild;
  // A node already in some tree brings its old parent's count along; a free node gets a new one.
  if (child.FParentNode != nullptr) {
    Detach(child);
  } else {
    child.Retain();
  }
  Link(child, &reference);
  return newChild;
}

TXMLRef<IXMLNode> TXMLNode::AppendChild(const TXMLRef<IXMLNode>& newChild) {
  if (!newChild) throw EXMLException(kDOMNotFoundErr, kXMLPlainMessage, {"NewChild is empty."});
  TXMLNode& child = Of(*newChild);
  CheckNewChild(child);
  if (child.FParentNode != nullptr) {
    Detach(child);
  } else {
    child.Retain();
  }
  Link(child, nullptr);
  return newChild;
}

TXMLRef<IXMLNode> TXMLNode::ReplaceChild(const TXMLRef<IXMLNode>& newChild,
                                         const TXMLRef<IXMLNode>& oldChild) {
  if (!oldChild) {
    throw EXMLException(kDOMNotFoundErr, kXMLPlainMessage,
                        {"OldChild is not a child of this node."});
  }
  // InsertBefore checks that oldChild is a child here and validates newChild, so a bad call throws
  // before anything is removed.
  InsertBefore(newChild, oldChild);
  // When both are one node, InsertBefore already returned early and the node stays where it is.
  if (&Of(*newChild) != &Of(*oldChild)) RemoveChild(oldChild);
  return oldChild;
}

TXMLRef<IXMLNode> TXMLNode::RemoveChild(const TXMLRef<IXMLNode>& oldChild) {
  if (!oldChild || Of(*oldChild).FParentNode != this) {
    throw EXMLException(kDOMNotFoundErr, kXMLPlainMessage,
                        {"OldChild is not a child of this node."});
  }
  TXMLNode& child = Of(*oldChild);
  Detach(child);
  child.ReleaseInternal();  // the caller's reference keeps it alive
  return oldChild;
}

void TXMLNode::RemoveChildren() {
  if (FChildNodes.FFirst == nullptr) return;
  FChildNodes.FLast = nullptr;
  ReleaseChain(FChildNodes.FFirst);
  Document().NoteStructureChange();
}

TXMLRef<IXMLElement> TXMLNode::AddChild(std::u16string_view tagName) {
  // A new element of this node's document can always be appended.
  TXMLElement& element = Document().NewElement(tagName);
  AppendNew(element);
  return TXMLRef<IXMLElement>(&element);
}

std::u16string TXMLNode::GetText() {
  // Text below this node; processing instructions are not part of it.
  std::u16string text;
  for (TXMLNode* child = FChildNodes.FFirst; child != nullptr; child = child->FNextSibling) {
    // Kinds that do not override GetText recurse through this body, so the result is all text of
    // the subtree in order.
    if (child->FNodeType != TXMLNodeType::ntProcessingInstruction) text += child->GetText();
  }
  return text;
}

void TXMLNode::SetText(std::u16string_view value) {
  RemoveChildren();
  // An empty value leaves no children at all rather than an empty text node.
  if (!value.empty()) AppendNew(Document().NewText(value));
}

void TXMLNode::WriteChildren(IUnicodeWriteStream& outputStream) {
  for (TXMLNode* child = FChildNodes.FFirst; child != nullptr; child = child->FNextSibling) {
    child->WriteToStream(outputStream);
  }
}

std::u16string TXMLNode::XML() { return GetXMLFormatted(TOutputFormat::ofNone); }

std::u16string TXMLNode::GetXMLFormatted(TOutputFormat outputFormat) {
  // WriteToMemory writes no byte order mark, so the bytes are UTF-16 code units, low byte first:
  // 0x3C 0x00 becomes u'<'; an odd last byte is dropped by the halving.
  const std::string bytes = WriteToMemory(*this, outputFormat, kCodePageUtf16LE);
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  }
  return text;
}

std::string TXMLNode::XMLUtf8() { return GetXMLFormattedUtf8(TOutputFormat::ofNone); }

std::string TXMLNode::GetXMLFormattedUtf8(TOutputFormat outputFormat) {
  return WriteToMemory(*this, outputFormat, kCodePageUtf8);
}

}  // namespace vz
