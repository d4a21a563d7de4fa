/*
 * Stores a value on pages of its own, and reads, copies or frees it. Write fills a new first page
 * with the header and the first bytes, spreads the rest over further new pages, then writes the
 * list of data page numbers after the last byte, chaining extra list pages through NextPageNo.
 * Read, CopyTo and Delete all begin with ReadLayout. ReadLayout decodes the first page, checks the
 * sizes and the locator, has ReadList walk the chain and has CheckListedPages vet every number, so
 * no bytes are copied and no page is freed before the whole structure passes. FPageCount is set by
 * ReadLayout and then read by IsPageNumber.
 */
#include "tables/blobs/own_blob_pages.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>

#include "storage/coding.h"
#include "storage/exception.h"
#include "storage/fetched_page.h"
#include "tables/blobs/blob_damage.h"

namespace vz {
namespace {

// Each list entry is one page number written by EncodeFixed32.
constexpr size_t kEntrySize = 4;

// The whole data area of a fetched page, used to encode and decode the header and the locator.
std::span<uint8_t> DataOf(const TVZFetchedPage& page) {
  return {page->PageData(), page->PageDataSize()};
}

}  // namespace

// Worked example with a data size of 100 and 250 stored bytes. The first page takes 68 bytes (from
// offset 32), the second takes 100 and the third takes 82. The list then starts at offset 82 of
// the third page, where all 3 entries fit (82, 86, 90).
TVZPageItemID TVZOwnBlobPages::Write(const TVZDiskBLOBCache& blob) {
  const size_t dataSize = static_cast<size_t>(DataSize());
  const std::span<const uint8_t> bytes = blob.BlobData;
  TVZFetchedPage first(LPageManager, LPageManager.AddPage(FSessionID, TVZPageType::ptTableBlob));
  first.MarkDirty();
  TVZBlobEntryHeader header;
  header.NumBlocks = blob.NumBlocks;
  header.StoredSize = static_cast<int64_t>(bytes.size());
  header.UncompressedSize = blob.UncompressedSize;
  header.Encode(DataOf(first));

  std::vector<int32_t> dataPages{first->GetPageNo()};
  // With no bytes at all, done is 0 and the list starts at kOwnPagesDataOffset of the first page.
  size_t done = std::min(dataSize - kOwnPagesDataOffset, bytes.size());
  std::memcpy(first->PageData() + kOwnPagesDataOffset, bytes.data(), done);
  // The end of the stored bytes on the last data page, as an offset in its data area.
  size_t lastUsed = kOwnPagesDataOffset + done;
  while (done < bytes.size()) {
    TVZFetchedPage page(LPageManager, LPageManager.AddPage(FSessionID, TVZPageType::ptTableBlob));
    page.MarkDirty();
    const size_t piece = std::min(dataSize, bytes.size() - done);
    std::memcpy(page->PageData(), bytes.data() + done, piece);
    done += piece;
    // Further data pages start at offset 0, so the piece length is the end offset.
    lastUsed = piece;
    dataPages.push_back(page->GetPageNo());
  }

  // The list goes after the last stored byte, or onto a new page when the last one is full.
  auto listPage = std::make_unique<TVZFetchedPage>(LPageManager, FSessionID, dataPages.back(),
                                                   TVZPageType::ptTableBlob);
  size_t offset = lastUsed;
  // A full last page leaves no room at all, so the list takes a new page and starts at offset 0.
  if (offset == dataSize) {
    listPage = std::make_unique<TVZFetchedPage>(
        LPageManager, LPageManager.AddPage(FSessionID, TVZPageType::ptTableBlob));
    offset = 0;
  }
  TVZBlobPageListLocator locator;
  locator.PageNo = (*listPage)->GetPageNo();
  locator.Offset = static_cast<uint16_t>(offset);
  // Counts data pages only. List pages are found by following the chain, not by this count.
  locator.PageCount = static_cast<int32_t>(dataPages.size());
  // Fills the current list page with whole entries. If any entries remain, it adds a page, links
  // it from the current one and goes on at offset 0. When fewer than 4 bytes are left, this step
  // writes no entry on the page and moves on.
  for (size_t next = 0;;) {
    listPage->MarkDirty();
    for (; offset + kEntrySize <= dataSize && next < dataPages.size(); offset += kEntrySize)
      EncodeFixed32((*listPage)->PageData() + offset, static_cast<uint32_t>(dataPages[next++]));
    // Leaves the loop once every entry is written, so the last list page gets no SetNextPageNo
    // here.
    if (next == dataPages.size()) break;
    auto following = std::make_unique<TVZFetchedPage>(
        LPageManager, LPageManager.AddPage(FSessionID, TVZPageType::ptTableBlob));
    (*listPage)->SetNextPageNo((*following)->GetPageNo());
    listPage = std::move(following);
    offset = 0;
  }
  // The locator goes into the first page at its fixed offset, which still holds the header written
  // earlier.
  locator.Encode(DataOf(first).subspan(TVZBlobPageListLocator::kOffset));
  // The item number kOwnPagesItemNo marks the reference as naming a value on its own pages.
  return {first->GetPageNo(), kOwnPagesItemNo};
}

TVZOwnBlobPagesLayout TVZOwnBlobPages::ReadLayout(int32_t firstPageNo) {
  // Taken before any check, so every IsPageNumber call during this read uses the file's current
  // page count.
  FPageCount = LPageManager.GetPageCount();
  TVZOwnBlobPagesLayout layout;
  {
    TVZFetchedPage first(LPageManager, FSessionID, firstPageNo, TVZPageType::ptTableBlob);
    layout.Header = TVZBlobEntryHeader::Decode(DataOf(first));
    layout.Locator =
        TVZBlobPageListLocator::Decode(DataOf(first).subspan(TVZBlobPageListLocator::kOffset));
  }
  const TVZBlobEntryHeader& header = layout.Header;
  const TVZBlobPageListLocator& locator = layout.Locator;
  const int64_t dataSize = DataSize();
  if (header.StoredSize < 0 || header.NumBlocks < 0 || header.UncompressedSize < 0 ||
      header.StoredSize > static_cast<int64_t>(FPageCount) * dataSize) {
    throw EVZBlobDamage(firstPageNo, "stored size " + std::to_string(header.StoredSize) +
                                         " impossible in this file");
  }
  // The count must be the one Write would produce for this stored size, so later steps can trust
  // it.
  if (locator.PageCount != OwnPagesDataPageCount(header.StoredSize, DataSize())) {
    throw EVZBlobDamage(firstPageNo, "page list of " + std::to_string(locator.PageCount) +
                                         " pages for " + std::to_string(header.StoredSize) +
                                         " stored bytes");
  }
  // An offset equal to the data size passes. ReadList then takes no entry from that page and
  // follows its NextPageNo.
  if (locator.Offset > dataSize || !IsPageNumber(locator.PageNo)) {
    throw EVZBlobDamage(firstPageNo, "page list located at page " + std::to_string(locator.PageNo) +
                                         ", offset " + std::to_string(locator.Offset));
  }
  // Also fills layout.ListPages, which CheckListedPages and Delete rely on.
  layout.DataPages = ReadList(layout, firstPageNo);
  CheckListedPages(layout, firstPageNo);
  return layout;
}

std::vector<int32_t> TVZOwnBlobPages::ReadList(TVZOwnBlobPagesLayout& layout, int32_t firstPageNo) {
  const size_t dataSize = static_cast<size_t>(DataSize());
  const auto count = static_cast<size_t>(layout.Locator.PageCount);
  // A sound chain needs no more pages than its entries fill; a longer one loops or is damaged.
  const size_t chainLimit = (layout.Locator.Offset + kEntrySize * count) / dataSize + 2;
  std::vector<int32_t> pages;
  pages.reserve(count);
  int32_t pageNo = layout.Locator.PageNo;
  size_t offset = layout.Locator.Offset;
  while (pages.size() < count) {
    // Checked before the page is fetched, so a looping or broken chain stops before any read of a
    // bad page.
    if (layout.ListPages.size() >= chainLimit || !IsPageNumber(pageNo)) {
      throw EVZBlobDamage(firstPageNo, "page list breaks off at page " + std::to_string(pageNo) +
                                           " after " + std::to_string(pages.size()) + " of " +
                                           std::to_string(count) + " entries");
    }
    TVZFetchedPage page(LPageManager, FSessionID, pageNo, TVZPageType::ptTableBlob);
    layout.ListPages.push_back(pageNo);
    for (; offset + kEntrySize <= dataSize && pages.size() < count; offset += kEntrySize)
      pages.push_back(static_cast<int32_t>(DecodeFixed32(page->PageData() + offset)));
    // Every list page after the first is read from offset 0.
    pageNo = page->GetNextPageNo();
    offset = 0;
  }
  return pages;
}

// Every listed page must be a page of the file and listed once, the list must start with the
// first page, and a page that carries the list may be a data page only as the last one.
void TVZOwnBlobPages::CheckListedPages(const TVZOwnBlobPagesLayout& layout, int32_t firstPageNo) {
  // Builds the exception, with the offending page number appended to the message.
  const auto damage = [firstPageNo](const std::string& what, int32_t pageNo) {
    return EVZBlobDamage(firstPageNo, what + " " + std::to_string(pageNo));
  };
  // Write always lists the first page first, so any other start means the list is not this
  // value's.
  if (layout.DataPages.front() != firstPageNo)
    throw damage("page list starts with page", layout.DataPages.front());
  std::unordered_set<int32_t> dataPages;
  for (const int32_t pageNo : layout.DataPages) {
    if (!IsPageNumber(pageNo)) throw damage("page list names page", pageNo);
    // A repeated number would make Read copy a page twice and Delete free one twice.
    if (!dataPages.insert(pageNo).second) throw damage("page list names twice page", pageNo);
  }
  std::unordered_set<int32_t> listPages;
  for (const int32_t pageNo : layout.ListPages) {
    if (!listPages.insert(pageNo).second) throw damage("page list chain passes twice page", pageNo);
    // Write places the list after the last stored byte, so only the last data page may also hold
    // list entries.
    if (dataPages.contains(pageNo) && pageNo != layout.DataPages.back())
      throw damage("page list chain runs through data page", pageNo);
  }
}

// The first page's bytes start at kOwnPagesDataOffset and the other pages' bytes start at 0. Each
// piece is capped by what is left of StoredSize, so list entries after the last byte are never
// handed out. With a data size of 100 and 250 bytes, the pieces are 68, 100 and 82.
template <typename TUse>
void TVZOwnBlobPages::ForEachPiece(const TVZOwnBlobPagesLayout& layout, TUse use) {
  const auto dataSize = static_cast<size_t>(DataSize());
  const auto stored = static_cast<size_t>(layout.Header.StoredSize);
  size_t done = 0;
  for (size_t index = 0; index < layout.DataPages.size() && done < stored; ++index) {
    TVZFetchedPage page(LPageManager, FSessionID, layout.DataPages[index],
                        TVZPageType::ptTableBlob);
    const size_t from = index == 0 ? kOwnPagesDataOffset : 0;
    const size_t piece = std::min(dataSize - from, stored - done);
    use(std::span<const uint8_t>(page->PageData() + from, piece));
    done += piece;
  }
}

void TVZOwnBlobPages::Read(int32_t firstPageNo, TVZDiskBLOBCache& blob) {
  const TVZOwnBlobPagesLayout layout = ReadLayout(firstPageNo);
  // Sized from the checked header. The pieces total at most StoredSize, so the copies stay inside
  // the buffer.
  std::vector<uint8_t> bytes(static_cast<size_t>(layout.Header.StoredSize));
  size_t done = 0;
  ForEachPiece(layout, [&](std::span<const uint8_t> piece) {
    std::memcpy(bytes.data() + done, piece.data(), piece.size());
    done += piece.size();
  });
  blob.NumBlocks = layout.Header.NumBlocks;
  blob.UncompressedSize = layout.Header.UncompressedSize;
  blob.BlobData = std::move(bytes);
  // The cache now matches what is on disk.
  blob.Modified = false;
}

// A stream that accepts fewer bytes than a piece offers stops the copy with error 20162. Pieces
// already written stay in the stream.
TVZBlobEntryHeader TVZOwnBlobPages::CopyTo(int32_t firstPageNo, TVZAbstractStream& stream) {
  const TVZOwnBlobPagesLayout layout = ReadLayout(firstPageNo);
  ForEachPiece(layout, [&](std::span<const uint8_t> piece) {
    if (stream.Write(piece) != static_cast<int64_t>(piece.size()))
      throw EVZException(20162, "Cannot read BLOB field value");
  });
  return layout.Header;
}

void TVZOwnBlobPages::Delete(int32_t firstPageNo) {
  const TVZOwnBlobPagesLayout layout = ReadLayout(firstPageNo);
  // CheckListedPages ruled out repeated numbers, so each data page is removed once.
  for (const int32_t pageNo : layout.DataPages) LPageManager.RemovePage(FSessionID, pageNo);
  for (const int32_t pageNo : layout.ListPages) {
    // The last data page may also carry list entries. It was removed in the loop above, so it is
    // skipped here.
    if (pageNo != layout.DataPages.back()) LPageManager.RemovePage(FSessionID, pageNo);
  }
}

// Decodes the page as if it were a first page, without the chain walk. Any EVZException raised
// while fetching or decoding counts as a failure.
bool TVZOwnBlobPages::PassesFirstPageTest(int32_t pageNo) {
  try {
    TVZFetchedPage page(LPageManager, FSessionID, pageNo, TVZPageType::ptTableBlob);
    const TVZBlobEntryHeader header = TVZBlobEntryHeader::Decode(DataOf(page));
    const TVZBlobPageListLocator locator =
        TVZBlobPageListLocator::Decode(DataOf(page).subspan(TVZBlobPageListLocator::kOffset));
    const int64_t pages = locator.PageCount;
    const int64_t dataSize = DataSize();
    // Example with a data size of 100 and a list of 3 pages: it passes only when 100 < StoredSize
    // < 300. The products are taken in 64 bits.
    return (pages - 2) * dataSize < header.StoredSize && header.StoredSize < pages * dataSize;
  } catch (const EVZException&) {
    return false;
  }
}

}  // namespace vz
