/*
 * Walks the owner's child chain or an element's attribute chain when asked, so the list always
 * reflects the current tree. It speeds up index access by remembering the last node reached
 * together with the document's structure version.
 */
#include "xml/xml_node_list.h"

#include "xml/xml_document.h"
#include "xml/xml_element.h"

namespace vz {

TXMLNodeList::TXMLNodeList(TXMLNode& owner, TKind kind)
    : FOwner(static_cast<IXMLNode*>(&owner)), LOwner(owner), FKind(kind) {}

TXMLNode* TXMLNodeList::First() const {
  if (FKind == TKind::Children) return LOwner.FirstChildRaw();
  return static_cast<TXMLElement&>(LOwner).FirstAttributeRaw();
}

TXMLNode* TXMLNodeList::NodeAt(int index) {
  if (index < 0) return nullptr;
  const uint64_t version = LOwner.Document().StructureVersion();
  int position = 0;
  TXMLNode* node = First();
  // A remembered position is reused only if no structure change came since and it does not lie
  // past index: with 3 remembered, Item(5) walks two steps, while Item(2) starts again from First.
  if (FCachedIndex >= 0 && FCachedVersion == version && FCachedIndex <= index) {
    position = FCachedIndex;
    node = FCachedNode;
  }
  while (node != nullptr && position < index) {
    node = node->NextSiblingRaw();
    ++position;
  }
  if (node != nullptr) {
    FCachedVersion = version;
    FCachedIndex = position;
    FCachedNode = node;
  }
  return node;
}

int TXMLNodeList::GetLength() {
  int length = 0;
  for (TXMLNode* node = First(); node != nullptr; node = node->NextSiblingRaw()) ++length;
  return length;
}

TXMLRef<IXMLNode> TXMLNodeList::Item(int index) {
  return TXMLRef<IXMLNode>(static_cast<IXMLNode*>(NodeAt(index)));
}

int TXMLNodeList::IndexOf(const TXMLRef<IXMLNode>& node) {
  if (!node) return -1;
  const TXMLNode* wanted = &TXMLNode::Of(*node);
  int index = 0;
  for (TXMLNode* item = First(); item != nullptr; item = item->NextSiblingRaw(), ++index) {
    if (item == wanted) return index;
  }
  return -1;
}

}  // namespace vz
