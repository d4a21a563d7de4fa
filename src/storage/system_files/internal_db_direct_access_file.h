// An internal file of fixed size read and written straight on disk, outside the cache and
// outside transactions, and never encrypted. Its bytes serve as byte-lock targets between
// processes (session slots, table locks), so only their positions matter to most users.
//
// Opening collects the chain's page numbers once. A chain that ends (or loops) before the
// stored size is covered limits the file to the pages found; pages outside the file or
// among the free-space maps are refused, so no write can land on them.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/page_header.h"

namespace vz {

class TVZDiskPageManager;

class TVZInternalDBDirectAccessFile {
 public:
  TVZInternalDBDirectAccessFile(TVZDiskPageManager& pageManager, TVZPageType pageType);

  // Adds the chain for `size` bytes as the system session's pages (they reach the disk at
  // its commit); 20157 if the file is open already.
  void CreateFile(int32_t size);
  void OpenFile(int32_t startPageNo);
  void CloseFile();
  // Removes the chain's pages (at the system session's commit).
  void DeleteFile(int32_t startPageNo);
  int32_t GetSize() const;

  void ReadBuffer(void* buffer, int32_t count, int32_t position);
  void WriteBuffer(const void* buffer, int32_t count, int32_t position);

  // Short-term lock of the whole file: the first byte of its start page.
  bool LockFile();
  bool UnlockFile();
  // Long-term locks on the file bytes holding content bytes [byteNo, byteNo + byteCount).
  bool LockByte(int32_t byteNo) { return LockRegion(byteNo, 1); }
  bool UnlockByte(int32_t byteNo) { return UnlockRegion(byteNo, 1); }
  bool IsByteLocked(int32_t byteNo) { return IsRegionLocked(byteNo, 1); }
  bool LockRegion(int32_t byteNo, int32_t byteCount);
  bool UnlockRegion(int32_t byteNo, int32_t byteCount);
  bool IsRegionLocked(int32_t byteNo, int32_t byteCount);

  int32_t GetStartPageNo() const { return FStartPageNo; }
  bool IsOpened() const { return FStartPageNo != -1; }

 private:
  struct TPiece {
    int32_t PageNo;
    int32_t Offset;  // within the page, header included
    int32_t Count;
  };
  void RequireOpened(const char* operation) const;
  // The on-page pieces that hold content bytes [position, position + count).
  std::vector<TPiece> Pieces(int64_t position, int64_t count) const;
  int64_t FileOffset(const TPiece& piece) const;
  std::vector<int32_t> CollectChain(int32_t startPageNo, int32_t size);
  int32_t DataSize() const;

  TVZDiskPageManager& LPageManager;
  int32_t FStartPageNo = -1;
  TVZPageType FPageTypeID;
  int32_t FFileSize = 0;
  std::vector<int32_t> FFilePages;
};

}  // namespace vz
