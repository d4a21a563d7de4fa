// A view over one index page (page type 12) of a B-tree. The page frame belongs to the
// page manager; this view reads and writes the data area only, and checks the header
// against the tree before any entry is touched.
//
// Data area:
//   OFFSET  SIZE  FIELD           DESCRIPTION
//   0       1     IsRoot          1 on the root page
//   1       1     IsLeaf          1 on leaf pages
//   2       4     LeftPageNo      previous page on the same level, -1 if none
//   6       4     RightPageNo     next page on the same level, -1 if none
//   10      1     HasKeys         1 on a root created as such (not consulted)
//   11      1     HasSuffixes     always 0
//   12      2     KeyPrefixSize   bytes of key in every entry (the tree's short key size)
//   14      2     EntryCount      number of entries
//   16      2     PagePrefixSize  always 0
//   18      ...   entries         EntryCount entries of equal size, in key order
// Entry: key, then on a leaf the tree's reference, on an inner page a 4-byte child page.
#pragma once

#include <cstdint>

#include "storage/page.h"

namespace vz {

class TVZBTreePage {
 public:
  static constexpr int32_t kHeaderSize = 18;
  static constexpr int32_t kChildReferenceSize = 4;

  TVZBTreePage(TVZPage& page, int32_t keySize, int32_t leafReferenceSize)
      : LPage(&page), FKeySize(keySize), FLeafReferenceSize(leafReferenceSize) {}

  TVZPage& GetPage() const { return *LPage; }
  int32_t GetPageNo() const { return LPage->GetPageNo(); }
  int32_t DataSize() const { return LPage->PageDataSize(); }

  bool IsRoot() const { return Data()[0] == 1; }
  bool IsLeaf() const { return Data()[1] == 1; }
  int32_t GetLeftPageNo() const;
  int32_t GetRightPageNo() const;
  int32_t GetKeyPrefixSize() const;
  int32_t GetEntryCount() const;
  void SetIsRoot(bool value) { Data()[0] = value ? 1 : 0; }
  void SetIsLeaf(bool value) { Data()[1] = value ? 1 : 0; }
  void SetLeftPageNo(int32_t value);
  void SetRightPageNo(int32_t value);
  void SetEntryCount(int32_t value);

  // An empty page of the tree, no root, no siblings.
  void Init(bool isLeaf);
  // An empty root leaf (HasKeys 1).
  void InitAsRoot();

  // Raises 20020 "Internal index error" when the flags, key size or entry count cannot
  // belong to this tree: a damaged page is never read past its data area.
  void Check() const;

  int32_t ReferenceSize() const { return IsLeaf() ? FLeafReferenceSize : kChildReferenceSize; }
  int32_t EntrySize() const { return FKeySize + ReferenceSize(); }
  // Entries that fit the data area.
  int32_t Capacity() const { return (DataSize() - kHeaderSize) / EntrySize(); }

  // The entry accessors expect a position below the entry count (Check first).
  uint8_t* Entry(int32_t position) const { return Data() + kHeaderSize + position * EntrySize(); }
  uint8_t* GetPKey(int32_t position) const { return Entry(position); }
  uint8_t* GetPReference(int32_t position) const { return Entry(position) + FKeySize; }
  int32_t GetChildPageNo(int32_t position) const;
  void SetChildPageNo(int32_t position, int32_t pageNo);
  void UpdateKey(int32_t position, const uint8_t* key);

  // Moves entries: `count` entries from `source` (at `from`) over this page's entries at `to`;
  // the caller keeps the entry count and capacity right.
  void CopyFrom(const TVZBTreePage& source, int32_t from, int32_t to, int32_t count);
  void RemoveEntry(int32_t position);
  // Opens a gap of `count` entries at `position`, moving the later ones up.
  void OpenGap(int32_t position, int32_t count);

 private:
  uint8_t* Data() const { return LPage->PageData(); }

  TVZPage* LPage;
  int32_t FKeySize;
  int32_t FLeafReferenceSize;
};

}  // namespace vz
