// A page manager that keeps every page in memory: one 4096-byte block per allocated page
// number, an allocation map, no file. Index pages of in-memory tables live here, and the
// temporary page manager keeps its first pages here.
//
// Pages carry the usual 40-byte header in front of their data, so the B-tree and the page
// cache treat them like disk pages. Page 0 is never handed out: to the table layer it means
// "no page". A new page takes the lowest free number, else the one after the highest; the
// map and the block list grow by FAllocateBy numbers at a time.
//
// The cache sees committed pages only: reading copies the block into the page, writing
// (at commit) copies the page back, so a session's uncommitted changes can be dropped.
//
// Stream form (SaveToStream / LoadFromStream), little-endian:
//   OFFSET  SIZE  FIELD
//   0       4     FAllocatedPageCount (pages written below)
//   4       4     LastAllocatedPageNo
//   8       4     FAllocateBy
//   12      2     FPageSize
//   14      2     FPageHeaderSize
//   16      4     FPageCount
//   20      ...   allocation map: bit count (4), set-bit count (4), ceil(bit count / 8) bytes
//   ...           FAllocatedPageCount pages of FPageSize bytes, in ascending page number
#pragma once

#include <cstdint>
#include <vector>

#include "sql/temporary/page_bits.h"
#include "storage/abstract_stream.h"
#include "storage/page_manager.h"

namespace vz {

class TVZMemoryPageManager : public TVZPageManager {
 public:
  static constexpr uint16_t kPageSize = 4096;
  static constexpr int32_t kAllocateBy = 50;

  TVZMemoryPageManager();
  ~TVZMemoryPageManager() override;

  // The page storage itself, also used by the temporary page manager for its memory pages.
  // The number the next StorePage will take.
  int32_t NextPageNo() const;
  // Allocates a number and its zeroed block.
  int32_t StorePage();
  // Copies the block into the page (allocating its buffer); 10392 for a free number.
  void LoadPage(TVZPage& page) const;
  // Copies the page into its block; 10393 for a free number.
  void SavePage(const TVZPage& page);
  // Frees the number and its block; a free number is left as it is.
  void ReleasePage(int32_t pageNo);
  bool IsPageAllocated(int32_t pageNo) const;

  int32_t GetAllocatedPageCount() const { return FAllocatedPageCount; }
  int32_t GetLastAllocatedPageNo() const { return LastAllocatedPageNo; }

  // Writes the committed pages; LoadFromStream replaces them (the cache is dropped). A
  // stream that does not hold a consistent map and its pages raises 30620 and changes nothing.
  void SaveToStream(TVZAbstractStream& stream) const;
  void LoadFromStream(TVZAbstractStream& stream);

 protected:
  void InternalAddPage(TVZPage& page) override;
  void InternalRemovePage(int32_t pageNo) override;
  bool InternalReadPage(TVZPage& page) override;
  void InternalWritePage(TVZPage& page) override;

 private:
  void FreeBlocks() noexcept;

  TVZPageBits FAllocatedPageMap;
  int32_t FAllocatedPageCount = 0;  // pages handed out (page 0 not counted)
  int32_t FAllocateBy = kAllocateBy;
  int32_t LastAllocatedPageNo = 0;
  std::vector<uint8_t*> FDataPtrs;  // one block per page number, null when free
};

}  // namespace vz
