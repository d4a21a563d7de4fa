/*
 * Keeps many small values back to back in one page. A 16-bit value count sits at offset 0,
 * followed by entries, each a header (item number, block count, stored size, uncompressed size)
 * and then its stored bytes. Walk runs over every entry checking bounds, EntryAt decodes and
 * rechecks a single entry, and Entries builds the whole list and rejects repeated item numbers.
 * FindEntry records the entry offsets in the page on its first, full check, so later lookups skip
 * the walk. AddBlob appends after the last entry and picks an item number other than
 * kOwnPagesItemNo (65535) and 255. DeleteBlob moves later entries down and zeroes the freed tail.
 */
#include "tables/blobs/small_blob_page.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "storage/coding.h"
#include "storage/exception.h"
#include "tables/blobs/blob_damage.h"

namespace vz {
namespace {

// The size of one entry header as TVZBlobEntryHeader encodes it. Entries follow the count with no
// gaps.
constexpr size_t kHeaderSize = TVZBlobEntryHeader::kSize;

// Builds messages such as "stored size beyond the data area (entry 3: 5000)".
std::string Describe(const char* what, size_t index, int64_t value) {
  return std::string(what) + " (entry " + std::to_string(index) + ": " + std::to_string(value) +
         ")";
}

}  // namespace

// Read with no checks, so it may exceed what the page can actually hold.
uint16_t TVZSmallBlobPage::GetBlobCount() const { return DecodeFixed16(PageData()); }

// Always throws, so callers go on as if each check passed once it returns.
void TVZSmallBlobPage::RaiseDamage(const char* what, size_t index, int64_t value) const {
  throw EVZBlobDamage(GetPageNo(), Describe(what, index, value));
}

// index and count only feed the damage messages. The entry's position comes from offset alone.
TVZSmallBlobEntry TVZSmallBlobPage::EntryAt(size_t offset, size_t index, size_t count) const {
  const size_t dataSize = PageDataSize();
  // Compares offset first so the subtraction cannot wrap below zero.
  if (offset > dataSize || dataSize - offset < kHeaderSize)
    RaiseDamage("value count beyond the data area", index, static_cast<int64_t>(count));
  // The header lies inside the data area (checked above): its fields are read in place.
  const uint8_t* at = PageData() + offset;
  // Fields sit at offsets 0, 2, 6 and 14 of the header.
  TVZSmallBlobEntry entry{
      offset,
      {static_cast<int16_t>(DecodeFixed16(at)), static_cast<int32_t>(DecodeFixed32(at + 2)),
       static_cast<int64_t>(DecodeFixed64(at + 6)), static_cast<int64_t>(DecodeFixed64(at + 14))}};
  // The bytes left on the page after this entry's header. Non-negative because of the check above.
  const int64_t room = static_cast<int64_t>(dataSize - offset - kHeaderSize);
  if (entry.Header.StoredSize < 0 || entry.Header.StoredSize > room)
    RaiseDamage("stored size beyond the data area", index, entry.Header.StoredSize);
  if (entry.Header.NumBlocks < 0 || entry.Header.UncompressedSize < 0)
    RaiseDamage("negative block count or value size", index, entry.Header.UncompressedSize);
  // 65535 names a value on its own pages, so it can never appear on a shared page.
  if (entry.ItemNo() == kOwnPagesItemNo) RaiseDamage("item number 65535", index, entry.ItemNo());
  return entry;
}

// Every read of a page not yet checked runs through here over every entry: the fields are
// read in place and checked in EntryAt's order, with its messages, and only the entry asked
// for is made whole.
TVZSmallBlobPage::TWalk TVZSmallBlobPage::Walk(std::optional<uint16_t> wantedItemNo,
                                               std::vector<uint16_t>* offsets) const {
  TWalk walk;
  const uint8_t* data = PageData();
  const size_t dataSize = PageDataSize();
  walk.Count = DecodeFixed16(data);
  if (offsets != nullptr) offsets->reserve(walk.Count);
  // -1 when no item is wanted, which matches no 16-bit item number.
  const int32_t wanted = wantedItemNo ? int32_t{*wantedItemNo} : -1;
  size_t end = kCountSize;
  // Equal to Count means no match yet. Only the first match is kept.
  size_t foundIndex = walk.Count;
  size_t foundOffset = 0;
  uint16_t last = 0;
  bool ascending = true;
  for (size_t index = 0; index < walk.Count; ++index) {
    // Same test as EntryAt's, so a count larger than the entries present ends as damage.
    if (end > dataSize || dataSize - end < kHeaderSize)
      RaiseDamage("value count beyond the data area", index, walk.Count);
    const uint8_t* at = data + end;
    const uint16_t itemNo = DecodeFixed16(at);
    const auto numBlocks = static_cast<int32_t>(DecodeFixed32(at + 2));
    const auto storedSize = static_cast<int64_t>(DecodeFixed64(at + 6));
    const auto uncompressedSize = static_cast<int64_t>(DecodeFixed64(at + 14));
    if (storedSize < 0 || storedSize > static_cast<int64_t>(dataSize - end - kHeaderSize))
      RaiseDamage("stored size beyond the data area", index, storedSize);
    if (numBlocks < 0 || uncompressedSize < 0)
      RaiseDamage("negative block count or value size", index, uncompressedSize);
    if (itemNo == kOwnPagesItemNo) RaiseDamage("item number 65535", index, itemNo);
    // Strictly rising only. An equal number clears Ascending, so a repeat is caught later by
    // Entries.
    if (index > 0 && itemNo <= last) ascending = false;
    last = itemNo;
    if (itemNo == wanted && foundIndex == walk.Count) {
      foundIndex = index;
      foundOffset = end;
    }
    // Filled only while checking, for FindEntry's later direct lookups.
    if (offsets != nullptr) offsets->push_back(static_cast<uint16_t>(end));
    // The stored-size check keeps end within the data area, so the next header test cannot wrap.
    end += kHeaderSize + static_cast<size_t>(storedSize);
  }
  // The first free byte after the last entry, which is where AddBlob writes.
  walk.End = end;
  walk.Ascending = ascending;
  walk.LastItemNo = last;
  // Only the found entry is decoded in full, and EntryAt repeats its checks.
  if (foundIndex < walk.Count) walk.Found = EntryAt(foundOffset, foundIndex, walk.Count);
  return walk;
}

std::vector<TVZSmallBlobEntry> TVZSmallBlobPage::Entries() const {
  const size_t dataSize = PageDataSize();
  // Walk has checked every entry, so the loop below can step by each entry's size without bounds
  // tests.
  const TWalk walk = Walk(std::nullopt, nullptr);
  std::vector<TVZSmallBlobEntry> entries;
  entries.reserve(walk.Count);
  const uint8_t* data = PageData();
  for (size_t offset = kCountSize; entries.size() < walk.Count;) {
    TVZSmallBlobEntry entry{offset, TVZBlobEntryHeader::Decode({data + offset, dataSize - offset})};
    offset += static_cast<size_t>(entry.Size());
    entries.push_back(entry);
  }
  // Rising numbers cannot repeat. Otherwise a sorted copy finds repeats: 0, 2, 1 passes, but 3, 3
  // is damage.
  if (walk.Ascending) return entries;
  std::vector<uint16_t> itemNumbers(entries.size());
  for (size_t index = 0; index < entries.size(); ++index)
    itemNumbers[index] = entries[index].ItemNo();
  std::sort(itemNumbers.begin(), itemNumbers.end());
  if (const auto repeated = std::adjacent_find(itemNumbers.begin(), itemNumbers.end());
      repeated != itemNumbers.end()) {
    throw EVZBlobDamage(GetPageNo(), "item number " + std::to_string(*repeated) + " repeated");
  }
  return entries;
}

// A page is checked whole the first time one of its values is read; later reads of the
// unchanged page go straight to the entry by the offsets that check found.
std::optional<TVZSmallBlobEntry> TVZSmallBlobPage::FindEntry(uint16_t itemNo) const {
  // Non-null once the page has passed a full check.
  if (const std::vector<uint16_t>* offsets = LPage->GetCheckedEntryOffsets()) {
    const uint8_t* data = PageData();
    const size_t dataSize = PageDataSize();
    const size_t count = offsets->size();
    // Values added in turn carry their place as item number: the search starts there.
    size_t index = itemNo < count ? itemNo : 0;
    for (size_t tried = 0; tried < count; ++tried, index = index + 1 < count ? index + 1 : 0) {
      const size_t offset = (*offsets)[index];
      // The entry is read again with all its checks: the offsets are only a guide.
      if (offset + 2 <= dataSize && DecodeFixed16(data + offset) == itemNo)
        return EntryAt(offset, index, count);
    }
    return std::nullopt;
  }
  // If Walk or Entries throws, FinishEntryCheck is never reached.
  std::vector<uint16_t>& offsets = LPage->StartEntryCheck();
  const TWalk walk = Walk(itemNo, &offsets);
  // Numbers that do not rise may repeat: the full check decides.
  std::optional<TVZSmallBlobEntry> found = walk.Ascending ? walk.Found : Find(Entries(), itemNo);
  LPage->FinishEntryCheck();
  return found;
}

// The value count's bytes plus each entry's header and stored bytes, after a full check of the
// page.
int64_t TVZSmallBlobPage::UsedSize() const {
  int64_t used = kCountSize;
  for (const TVZSmallBlobEntry& entry : Entries()) used += entry.Size();
  return used;
}

// Linear search that returns the first entry with that item number.
std::optional<TVZSmallBlobEntry> TVZSmallBlobPage::Find(
    const std::vector<TVZSmallBlobEntry>& entries, uint16_t itemNo) const {
  for (const TVZSmallBlobEntry& entry : entries) {
    if (entry.ItemNo() == itemNo) return entry;
  }
  return std::nullopt;
}

// From the value count upwards, past numbers in use or held back; 255 is skipped because
// readers take it as possibly naming a value on pages of its own.
uint16_t TVZSmallBlobPage::NewItemNo(const std::vector<TVZSmallBlobEntry>& entries,
                                     std::span<const uint16_t> heldBack) const {
  // A page holds a few hundred values at most: a sorted vector is cheaper than a hash set
  // built for every value stored.
  std::vector<uint16_t> used(heldBack.begin(), heldBack.end());
  used.reserve(entries.size() + heldBack.size());
  for (const TVZSmallBlobEntry& entry : entries) used.push_back(entry.ItemNo());
  std::sort(used.begin(), used.end());
  // Candidates start at the value count and wrap from 65534 to 0, so 65535 can be reached only as
  // the starting value.
  uint32_t candidate = static_cast<uint32_t>(entries.size());
  // Bounded so a page with every number taken ends in error 20172 instead of looping.
  for (uint32_t tries = 0; tries < kOwnPagesItemNo; ++tries) {
    if (candidate >= kOwnPagesItemNo) break;
    // Example: items 0, 1, 2 with 3 held back give 4. A count of 255 moves on to 256.
    if (candidate != kAmbiguousItemNo &&
        !std::binary_search(used.begin(), used.end(), static_cast<uint16_t>(candidate)))
      return static_cast<uint16_t>(candidate);
    candidate = candidate == kOwnPagesItemNo - 1 ? 0 : candidate + 1;
  }
  throw EVZException(20172, "Invalid blob field ID");
}

TVZPageItemID TVZSmallBlobPage::AddBlob(const TVZDiskBLOBCache& blob, int32_t sizeInIndex,
                                        std::span<const uint16_t> heldBack) {
  // Builds the exception for a full page; each caller throws it.
  const auto pageFull = [&](int64_t count, int64_t offset) {
    return EVZException(20290,
                        "Cannot add blob. Page is full: BlobCount=%d, BlobOffset=%d, BlobSize=%d, "
                        "PageDataSize=%d, SizeInBlobPageIndex=%d",
                        {count, offset, static_cast<int64_t>(blob.BlobData.size()),
                         static_cast<int>(PageDataSize()), sizeInIndex});
  };
  TWalk walk;
  try {
    walk = Walk(std::nullopt, nullptr);
  } catch (const EVZBlobDamage&) {
    // A damaged page is reported as full with offset -1, so the caller puts the value elsewhere.
    throw pageFull(GetBlobCount(), -1);
  }
  const size_t offset = walk.End;
  const size_t size = kHeaderSize + blob.BlobData.size();
  // The value must fit in the data area after the last entry. Walk keeps offset at or below the
  // data size.
  if (size > PageDataSize() - offset) throw pageFull(walk.Count, static_cast<int64_t>(offset));
  // Values added one after another number 0, 1, 2, ...: the count is then free at once.
  uint16_t itemNo = walk.Count;
  if (itemNo == kAmbiguousItemNo) ++itemNo;
  // Falls back to a full search when the numbers do not rise, the count is not above the last
  // number, the count reached 65535, or the count is held back. Example: items 0, 1, 5 with a
  // count of 3 (last 5 >= 3) lead to NewItemNo, which gives 3.
  if (!walk.Ascending || (walk.Count > 0 && walk.LastItemNo >= itemNo) ||
      itemNo >= kOwnPagesItemNo ||
      std::find(heldBack.begin(), heldBack.end(), itemNo) != heldBack.end()) {
    std::vector<TVZSmallBlobEntry> entries;
    try {
      entries = Entries();
    } catch (const EVZBlobDamage&) {
      throw pageFull(GetBlobCount(), -1);
    }
    itemNo = NewItemNo(entries, heldBack);
  }

  const std::span<uint8_t> data(PageData(), PageDataSize());
  TVZBlobEntryHeader header;
  // Stored in the header's signed 16-bit field.
  header.ItemNo = static_cast<int16_t>(itemNo);
  header.NumBlocks = blob.NumBlocks;
  header.StoredSize = static_cast<int64_t>(blob.BlobData.size());
  header.UncompressedSize = blob.UncompressedSize;
  header.Encode(data.subspan(offset));
  // An empty value writes only its header.
  if (!blob.BlobData.empty())
    std::memcpy(&data[offset + kHeaderSize], blob.BlobData.data(), blob.BlobData.size());
  // Raised only after the entry is written, so the count never covers a missing entry.
  EncodeFixed16(PageData(), static_cast<uint16_t>(walk.Count + 1));
  SetIsDirty(true);
  return {GetPageNo(), itemNo};
}

int64_t TVZSmallBlobPage::DeleteBlob(uint16_t itemNo) {
  // A full check of the page, so the shifts below stay inside the data area.
  const std::vector<TVZSmallBlobEntry> entries = Entries();
  const std::optional<TVZSmallBlobEntry> entry = Find(entries, itemNo);
  if (!entry) throw EVZException(20171, "Cannot find blob field");
  // Find succeeded, so entries is not empty and back() is the entry that ends the used area.
  const size_t end = entries.back().Offset + static_cast<size_t>(entries.back().Size());
  const size_t next = entry->Offset + static_cast<size_t>(entry->Size());
  uint8_t* data = PageData();
  // Moves every later entry down by the deleted entry's size. Nothing moves when it was the last
  // one.
  std::memmove(data + entry->Offset, data + next, end - next);
  // Zeroes the bytes freed at the end of the used area.
  std::memset(data + end - static_cast<size_t>(entry->Size()), 0,
              static_cast<size_t>(entry->Size()));
  EncodeFixed16(data, static_cast<uint16_t>(entries.size() - 1));
  SetIsDirty(true);
  // The bytes freed: header plus stored bytes.
  return entry->Size();
}

// Returns false, leaving blob untouched, when no entry carries itemNo.
bool TVZSmallBlobPage::ReadBlob(TVZDiskBLOBCache& blob, uint16_t itemNo) const {
  const std::optional<TVZSmallBlobEntry> entry = FindEntry(itemNo);
  if (!entry) return false;
  const uint8_t* bytes = PageData() + entry->Offset + kHeaderSize;
  blob.NumBlocks = entry->Header.NumBlocks;
  blob.UncompressedSize = entry->Header.UncompressedSize;
  // EntryAt checked that StoredSize bytes lie after the header, so the copy stays in the page.
  blob.BlobData.assign(bytes, bytes + entry->Header.StoredSize);
  blob.Modified = false;
  return true;
}

}  // namespace vz
