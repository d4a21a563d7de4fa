/*
 * Keeps page images in memory blocks indexed by an allocation bitmap whose bit 0 always stays set,
 * so usable numbers start at 1. StorePage and ReleasePage change the map, the block list and the
 * counters together, keeping LastAllocatedPageNo on the highest set bit and FPageCount one above
 * it. LoadPage and SavePage only copy whole pages between a page object and its block; the
 * page-manager hooks route to these. SaveToStream and LoadFromStream move the map and the
 * allocated blocks under the page lock.
 */
#include "sql/temporary/memory_page_manager.h"

#include <bit>
#include <cstring>
#include <utility>

#include "storage/coding.h"
#include "storage/exception.h"
#include "storage/memory_manager.h"

namespace vz {
namespace {

constexpr size_t kStreamHeaderSize = 20;

[[noreturn]] void RaiseBadStream(const char* what) {
  throw EVZException(30620, "Invalid memory page stream: %s", {what});
}

void ReadExactly(TVZAbstractStream& stream, std::span<uint8_t> buffer) {
  if (stream.Read(buffer) != static_cast<int64_t>(buffer.size())) RaiseBadStream("too short");
}

void WriteExactly(TVZAbstractStream& stream, std::span<const uint8_t> data) {
  if (stream.Write(data) != static_cast<int64_t>(data.size()))
    throw EVZException(30621, "Error writing to stream");
}

}  // namespace

// The map starts with FAllocateBy (50) bits and page 0 reserved; the block list stays as long as
// the map so any bit number indexes it.
TVZMemoryPageManager::TVZMemoryPageManager() {
  SetPageSize(kPageSize);
  FAllocatedPageMap.SetSize(FAllocateBy);
  FAllocatedPageMap.SetBit(0, true);
  FDataPtrs.resize(static_cast<size_t>(FAllocateBy), nullptr);
  FPageCount = 1;
}

TVZMemoryPageManager::~TVZMemoryPageManager() {
  // The cached pages hold buffers of their own; only the blocks are this class's.
  DropAllPages();
  FreeBlocks();
}

void TVZMemoryPageManager::FreeBlocks() noexcept {
  for (uint8_t*& block : FDataPtrs) {
    if (block == nullptr) continue;
    try {
      VZMemoryManager().FreeAndNillMem(block);
    } catch (const EVZException& e) {
      RecordDeferredError(e);
    }
  }
}

bool TVZMemoryPageManager::IsPageAllocated(int32_t pageNo) const {
  return pageNo > 0 && FAllocatedPageMap.GetBit(pageNo);
}

int32_t TVZMemoryPageManager::NextPageNo() const {
  // Starts at 1 to skip page 0, and ignores a clear bit above LastAllocatedPageNo: with pages 1, 2
  // and 4 allocated the result is 3, with 1 to 4 it is 5, and when every bit is set (-1) it is
  // LastAllocatedPageNo + 1, past the map.
  const int32_t free = FAllocatedPageMap.FindClearBit(1);
  return free >= 0 && free <= LastAllocatedPageNo ? free : LastAllocatedPageNo + 1;
}

int32_t TVZMemoryPageManager::StorePage() {
  const int32_t pageNo = NextPageNo();
  if (pageNo >= FAllocatedPageMap.GetBitCount()) {
    // Rounds up to the next multiple of FAllocateBy holding pageNo: with 50, page 50 gives 100
    // bits and page 149 gives 150.
    const int32_t size = (pageNo / FAllocateBy + 1) * FAllocateBy;
    FAllocatedPageMap.SetSize(size);
    FDataPtrs.resize(static_cast<size_t>(size), nullptr);
  }
  if (FAllocatedPageMap.GetBit(pageNo) || FDataPtrs[static_cast<size_t>(pageNo)] != nullptr)
    throw EVZException(20037, "Page allocation not released");
  FDataPtrs[static_cast<size_t>(pageNo)] = VZMemoryManager().AllocMem(kPageSize);
  FAllocatedPageMap.SetBit(pageNo, true);
  FAllocatedPageCount++;
  if (pageNo > LastAllocatedPageNo) LastAllocatedPageNo = pageNo;
  FPageCount = LastAllocatedPageNo + 1;
  return pageNo;
}

void TVZMemoryPageManager::LoadPage(TVZPage& page) const {
  const int32_t pageNo = page.GetPageNo();
  if (!IsPageAllocated(pageNo)) throw EVZException(10392, "Page allocation not released");
  if (page.GetPageBuffer() == nullptr) page.AllocPageBuffer();
  std::memcpy(page.GetPageBuffer(), FDataPtrs[static_cast<size_t>(pageNo)], kPageSize);
}

void TVZMemoryPageManager::SavePage(const TVZPage& page) {
  const int32_t pageNo = page.GetPageNo();
  if (!IsPageAllocated(pageNo)) throw EVZException(10393, "Page allocation not released");
  std::memcpy(FDataPtrs[static_cast<size_t>(pageNo)], page.GetPageBuffer(), kPageSize);
}

void TVZMemoryPageManager::ReleasePage(int32_t pageNo) {
  if (!IsPageAllocated(pageNo)) return;
  VZMemoryManager().FreeAndNillMem(FDataPtrs[static_cast<size_t>(pageNo)]);
  FAllocatedPageMap.SetBit(pageNo, false);
  FAllocatedPageCount--;
  // Steps down past freed numbers to the highest still allocated, stopping at 0: with pages 1, 2
  // and 5, releasing 5 leaves it at 2 and FPageCount at 3.
  while (LastAllocatedPageNo > 0 && !FAllocatedPageMap.GetBit(LastAllocatedPageNo))
    LastAllocatedPageNo--;
  FPageCount = LastAllocatedPageNo + 1;
}

void TVZMemoryPageManager::InternalAddPage(TVZPage& page) {
  const int32_t pageNo = StorePage();
  page.SetPageNo(pageNo);
  page.AllocPageBuffer();
}

void TVZMemoryPageManager::InternalRemovePage(int32_t pageNo) { ReleasePage(pageNo); }

bool TVZMemoryPageManager::InternalReadPage(TVZPage& page) {
  LoadPage(page);
  return true;
}

void TVZMemoryPageManager::InternalWritePage(TVZPage& page) { SavePage(page); }

void TVZMemoryPageManager::SaveToStream(TVZAbstractStream& stream) const {
  TPageLockGuard guard(PageLock());
  uint8_t header[kStreamHeaderSize + 8];
  EncodeFixed32(header, static_cast<uint32_t>(FAllocatedPageCount));
  EncodeFixed32(header + 4, static_cast<uint32_t>(LastAllocatedPageNo));
  EncodeFixed32(header + 8, static_cast<uint32_t>(FAllocateBy));
  EncodeFixed16(header + 12, FPageSize);
  EncodeFixed16(header + 14, FPageHeaderSize);
  EncodeFixed32(header + 16, static_cast<uint32_t>(FPageCount));
  EncodeFixed32(header + 20, static_cast<uint32_t>(FAllocatedPageMap.GetBitCount()));
  // The set-bit count includes page 0's bit, so it is one more than FAllocatedPageCount;
  // LoadFromStream checks that relation.
  EncodeFixed32(header + 24, static_cast<uint32_t>(FAllocatedPageMap.GetNonZeroBitCount()));
  WriteExactly(stream, header);
  WriteExactly(stream, FAllocatedPageMap.Bytes());
  for (int32_t pageNo = 1; pageNo <= LastAllocatedPageNo; ++pageNo) {
    if (IsPageAllocated(pageNo))
      WriteExactly(stream, {FDataPtrs[static_cast<size_t>(pageNo)], kPageSize});
  }
}

void TVZMemoryPageManager::LoadFromStream(TVZAbstractStream& stream) {
  TPageLockGuard guard(PageLock());
  uint8_t header[kStreamHeaderSize + 8];
  ReadExactly(stream, header);
  const auto allocatedPageCount = static_cast<int32_t>(DecodeFixed32(header));
  const auto lastAllocatedPageNo = static_cast<int32_t>(DecodeFixed32(header + 4));
  const auto allocateBy = static_cast<int32_t>(DecodeFixed32(header + 8));
  const auto bitCount = static_cast<int32_t>(DecodeFixed32(header + 20));
  const auto nonZeroBitCount = static_cast<int32_t>(DecodeFixed32(header + 24));
  if (DecodeFixed16(header + 12) != FPageSize || DecodeFixed16(header + 14) != FPageHeaderSize)
    RaiseBadStream("page size");
  // The counts must agree before the map is read: the last number lies inside the map, the set-bit
  // count is the page count plus bit 0, and the stored FPageCount is LastAllocatedPageNo + 1.
  if (allocateBy <= 0 || bitCount <= 0 || lastAllocatedPageNo < 0 ||
      lastAllocatedPageNo >= bitCount || allocatedPageCount < 0 ||
      nonZeroBitCount != allocatedPageCount + 1 ||
      static_cast<int32_t>(DecodeFixed32(header + 16)) != lastAllocatedPageNo + 1)
    RaiseBadStream("counts");
  // What the stream claims must be there before anything is allocated for it.
  const int64_t mapBytes = (static_cast<int64_t>(bitCount) + 7) / 8;
  const int64_t remaining = stream.GetSize() - stream.GetPosition();
  // Example: 3 pages with a 50-bit map need 7 + 3 * 4096 = 12295 bytes after the header.
  if (remaining < mapBytes + static_cast<int64_t>(allocatedPageCount) * kPageSize)
    RaiseBadStream("too short");
  std::vector<uint8_t> bytes(static_cast<size_t>(mapBytes));
  ReadExactly(stream, bytes);
  // Bits past bitCount in the last byte must be clear, since Assign counts every bit of every
  // byte; with 50 bits, byte 6 uses 2 bits, so it shifted right by 2 must be 0.
  if (bitCount % 8 != 0 && (bytes.back() >> (bitCount % 8)) != 0) RaiseBadStream("map");
  TVZPageBits map;
  map.Assign(bitCount, std::move(bytes));
  const int32_t highest = [&] {
    for (int32_t pageNo = bitCount - 1; pageNo > 0; --pageNo)
      if (map.GetBit(pageNo)) return pageNo;
    return 0;
  }();
  if (!map.GetBit(0) || map.GetNonZeroBitCount() != nonZeroBitCount ||
      highest != lastAllocatedPageNo)
    RaiseBadStream("map");

  // Pages are read into a local list sized like the map, so the manager's own state is untouched
  // until every page has arrived.
  std::vector<uint8_t*> blocks(static_cast<size_t>(bitCount), nullptr);
  try {
    for (int32_t pageNo = 1; pageNo <= lastAllocatedPageNo; ++pageNo) {
      if (!map.GetBit(pageNo)) continue;
      uint8_t*& block = blocks[static_cast<size_t>(pageNo)];
      block = VZMemoryManager().GetMem(kPageSize);
      ReadExactly(stream, {block, kPageSize});
    }
  } catch (...) {
    // On any failure the blocks read so far are freed and the exception passes on, leaving the old
    // pages in place.
    for (uint8_t* block : blocks)
      if (block != nullptr) VZMemoryManager().FreeMem(block);
    throw;
  }
  // Only now are the cached pages dropped and the old blocks freed, since both belong to the
  // content being replaced.
  DropAllPages();
  FreeBlocks();
  FDataPtrs = std::move(blocks);
  FAllocatedPageMap = std::move(map);
  FAllocatedPageCount = allocatedPageCount;
  FAllocateBy = allocateBy;
  LastAllocatedPageNo = lastAllocatedPageNo;
  FPageCount = lastAllocatedPageNo + 1;
}

}  // namespace vz
