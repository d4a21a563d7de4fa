// A view over one shared BLOB page (page type 11) that holds several small values, packed
// without gaps in the order they were added:
//
//   OFFSET  SIZE  DESCRIPTION
//   0       2     number of values on the page (UInt16)
//   2       ...   the values: each a 22-byte entry header (blob_entry_header.h) and its bytes
//
// Item numbers are unique on a page and never 65535. Every walk checks the count, each entry
// header and each stored size against the data area before anything is used, and reports a
// damaged page as EVZBlobDamage.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "storage/page.h"
#include "tables/blobs/blob_cache.h"
#include "tables/blobs/blob_entry_header.h"

namespace vz {

struct TVZSmallBlobEntry {
  size_t Offset = 0;  // of the entry header in the data area
  TVZBlobEntryHeader Header;

  uint16_t ItemNo() const { return static_cast<uint16_t>(Header.ItemNo); }
  // Header and stored bytes.
  int64_t Size() const {
    return static_cast<int64_t>(TVZBlobEntryHeader::kSize) + Header.StoredSize;
  }
};

class TVZSmallBlobPage : public TVZPageController {
 public:
  static constexpr size_t kCountSize = 2;

  explicit TVZSmallBlobPage(TVZPage& page) : TVZPageController(page) {}

  uint16_t GetBlobCount() const;
  // Every entry, checked; raises EVZBlobDamage for a damaged page.
  std::vector<TVZSmallBlobEntry> Entries() const;
  // Bytes taken by the count and all entries.
  int64_t UsedSize() const;

  // Appends the cache entry's value; gives its reference. Raises 20290 when it does not fit
  // (or the page is damaged), 20172 when no item number is left. `sizeInIndex` is what the
  // page index says the page uses, for the message. The numbers in `heldBack` are not given
  // to the new value even when no value on the page has them.
  TVZPageItemID AddBlob(const TVZDiskBLOBCache& blob, int32_t sizeInIndex,
                        std::span<const uint16_t> heldBack = {});
  // Removes the value, moving the later ones down; gives its entry size (22 + stored size).
  // Raises 20171 when the item is not on the page.
  int64_t DeleteBlob(uint16_t itemNo);
  // Fills the cache entry with the value of the item; false (entry untouched) when the item is
  // not on the page.
  bool ReadBlob(TVZDiskBLOBCache& blob, uint16_t itemNo) const;
  // The checked entry of the item (its stored bytes follow the header); nullopt when the item
  // is not on the page. Raises EVZBlobDamage for a damaged page, like Entries().
  std::optional<TVZSmallBlobEntry> FindEntry(uint16_t itemNo) const;

 private:
  // What one checked walk over every entry found.
  struct TWalk {
    uint16_t Count = 0;
    size_t End = kCountSize;  // offset just past the last entry
    // Item numbers rising along the page (how values are added): then none repeats.
    bool Ascending = true;
    uint16_t LastItemNo = 0;
    std::optional<TVZSmallBlobEntry> Found;  // the first entry of the wanted item
  };
  // Checks every entry as Entries() does except for repeated item numbers, which only a page
  // whose numbers do not rise can have (Entries() then tells).
  // When `offsets` is given, it receives the offset of every entry walked.
  TWalk Walk(std::optional<uint16_t> wantedItemNo, std::vector<uint16_t>* offsets) const;
  // The checked entry whose header starts at `offset` (entry `index` of `count`).
  inline TVZSmallBlobEntry EntryAt(size_t offset, size_t index, size_t count) const;
  // Every value read checks its entry: the raising is kept out of the way.
  [[noreturn, gnu::cold, gnu::noinline]] void RaiseDamage(const char* what, size_t index,
                                                          int64_t value) const;
  std::optional<TVZSmallBlobEntry> Find(const std::vector<TVZSmallBlobEntry>& entries,
                                        uint16_t itemNo) const;
  uint16_t NewItemNo(const std::vector<TVZSmallBlobEntry>& entries,
                     std::span<const uint16_t> heldBack) const;
};

}  // namespace vz
