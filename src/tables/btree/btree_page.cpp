/*
 * Reads and writes the header fields of an index page at fixed byte offsets and moves fixed-size
 * entries within or between pages. Check validates the header against the key size this page
 * object was built with and raises 20020 when they disagree. Init and InitAsRoot format a fresh
 * page. RemoveEntry, OpenGap and CopyFrom shift whole entries with memmove.
 */
#include "tables/btree/btree_page.h"

#include <cstring>

#include "storage/coding.h"
#include "storage/exception.h"

namespace vz {
namespace {

// Byte offsets in the page header: each flag takes one byte, each sibling link four, and the key
// size and entry count two each.
constexpr int kIsRoot = 0;
constexpr int kIsLeaf = 1;
constexpr int kLeftPageNo = 2;
constexpr int kRightPageNo = 6;
constexpr int kHasKeys = 10;
constexpr int kKeyPrefixSize = 12;
constexpr int kEntryCount = 14;

}  // namespace

int32_t TVZBTreePage::GetLeftPageNo() const {
  return static_cast<int32_t>(DecodeFixed32(Data() + kLeftPageNo));
}

int32_t TVZBTreePage::GetRightPageNo() const {
  return static_cast<int32_t>(DecodeFixed32(Data() + kRightPageNo));
}

int32_t TVZBTreePage::GetKeyPrefixSize() const { return DecodeFixed16(Data() + kKeyPrefixSize); }

int32_t TVZBTreePage::GetEntryCount() const { return DecodeFixed16(Data() + kEntryCount); }

void TVZBTreePage::SetLeftPageNo(int32_t value) {
  EncodeFixed32(Data() + kLeftPageNo, static_cast<uint32_t>(value));
}

void TVZBTreePage::SetRightPageNo(int32_t value) {
  EncodeFixed32(Data() + kRightPageNo, static_cast<uint32_t>(value));
}

void TVZBTreePage::SetEntryCount(int32_t value) {
  EncodeFixed16(Data() + kEntryCount, static_cast<uint16_t>(value));
}

void TVZBTreePage::Init(bool isLeaf) {
  // Zeroing the header clears the root flag, the has-keys byte and the entry count in one step.
  std::memset(Data(), 0, kHeaderSize);
  SetIsLeaf(isLeaf);
  // -1 means there is no sibling on that side.
  SetLeftPageNo(-1);
  SetRightPageNo(-1);
  EncodeFixed16(Data() + kKeyPrefixSize, static_cast<uint16_t>(FKeySize));
}

void TVZBTreePage::InitAsRoot() {
  Init(true);
  SetIsRoot(true);
  Data()[kHasKeys] = 1;
}

void TVZBTreePage::Check() const {
  const uint8_t* data = Data();
  const bool flagsValid = data[kIsRoot] <= 1 && data[kIsLeaf] <= 1;
  // The last test rejects a count whose entries would run past the page data.
  if (!flagsValid || GetKeyPrefixSize() != FKeySize ||
      kHeaderSize + GetEntryCount() * EntrySize() > DataSize()) {
    throw EVZException(20020, "Internal index error");
  }
}

int32_t TVZBTreePage::GetChildPageNo(int32_t position) const {
  // An inner entry keeps its child page number in the first four bytes of its reference.
  return static_cast<int32_t>(DecodeFixed32(GetPReference(position)));
}

void TVZBTreePage::SetChildPageNo(int32_t position, int32_t pageNo) {
  EncodeFixed32(GetPReference(position), static_cast<uint32_t>(pageNo));
}

void TVZBTreePage::UpdateKey(int32_t position, const uint8_t* key) {
  std::memmove(GetPKey(position), key, static_cast<size_t>(FKeySize));
}

void TVZBTreePage::CopyFrom(const TVZBTreePage& source, int32_t from, int32_t to, int32_t count) {
  if (count <= 0) return;
  // memmove, so the source and target ranges may overlap on the same page.
  std::memmove(Entry(to), source.Entry(from), static_cast<size_t>(count * EntrySize()));
}

void TVZBTreePage::RemoveEntry(int32_t position) {
  const int32_t count = GetEntryCount();
  std::memmove(Entry(position), Entry(position + 1),
               static_cast<size_t>((count - position - 1) * EntrySize()));
  SetEntryCount(count - 1);
}

void TVZBTreePage::OpenGap(int32_t position, int32_t count) {
  const int32_t entryCount = GetEntryCount();
  // The entry count stays unchanged, so the caller must fill the gap and set the new count.
  std::memmove(Entry(position + count), Entry(position),
               static_cast<size_t>((entryCount - position) * EntrySize()));
}

}  // namespace vz
