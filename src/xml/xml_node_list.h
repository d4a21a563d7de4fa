// A live list of a node's children or of an element's attributes. It keeps its node (and
// so the document) alive and remembers the last position it reached, so walking it by
// index costs one step per item while the tree's structure stays the same.
#pragma once

#include <cstdint>

#include "xml/xml_interfaces.h"

namespace vz {

class TXMLNodeList final : public IXMLNodeList {
 public:
  enum class TKind : uint8_t { Children, Attributes };

  TXMLNodeList(TXMLNode& owner, TKind kind);

  void AddRef() override { ++FRefCount; }
  void Release() override {
    if (--FRefCount == 0) delete this;
  }

  int GetLength() override;
  TXMLRef<IXMLNode> Item(int index) override;
  int IndexOf(const TXMLRef<IXMLNode>& node) override;

 private:
  ~TXMLNodeList() = default;
  TXMLNode* First() const;
  TXMLNode* NodeAt(int index);

  TXMLRef<IXMLNode> FOwner;
  TXMLNode& LOwner;
  TKind FKind;
  uint32_t FRefCount = 0;
  uint64_t FCachedVersion = 0;
  int FCachedIndex = -1;  // -1: nothing remembered
  TXMLNode* FCachedNode = nullptr;
};

}  // namespace vz
