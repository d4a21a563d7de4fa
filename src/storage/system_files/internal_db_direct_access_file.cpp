/*
 * Stores a file inside the database as a chain of pages of one page type, linked through the
 * next-page numbers in the page headers. The first page's data begins with an internal header that
 * holds the file's size, which is fixed when the file is created, so writes can only overwrite.
 * Pieces maps a byte range onto per-page pieces, and reading, writing and byte-range locking all
 * work piece by piece. FStartPageNo is -1 while the file is closed.
 */
#include "storage/system_files/internal_db_direct_access_file.h"

#include <algorithm>
#include <unordered_set>

#include "storage/disk_page_manager.h"
#include "storage/exception.h"
#include "storage/fetched_page.h"
#include "storage/page_manager.h"
#include "storage/system_files/internal_file_header.h"

namespace vz {

TVZInternalDBDirectAccessFile::TVZInternalDBDirectAccessFile(TVZDiskPageManager& pageManager,
                                                             TVZPageType pageType)
    : LPageManager(pageManager), FPageTypeID(pageType) {}

// The number of data bytes per page, as the page manager reports it; every offset calculation here
// depends on it.
int32_t TVZInternalDBDirectAccessFile::DataSize() const { return LPageManager.GetPageDataSize(); }

void TVZInternalDBDirectAccessFile::RequireOpened(const char* operation) const {
  if (FStartPageNo == -1) {
    throw EVZException(20156, "Cannot perform this operation (%s) on closed internal file",
                       {operation});
  }
}

// Pages are added one at a time under the system session. Each new page is linked by fetching the
// previous page again and setting its next-page number. Only the first page receives the header.
void TVZInternalDBDirectAccessFile::CreateFile(int32_t size) {
  if (FStartPageNo != -1) {
    throw EVZException(20157, "Cannot create Internal file. File already exists. StartPageNo=%d",
                       {FStartPageNo});
  }
  constexpr int32_t session = TVZPageManager::kSystemSessionID;
  const TVZPageType pageType = FPageTypeID;
  const int64_t pageCount = InternalFilePageCount(std::max(size, 0), DataSize());
  std::vector<int32_t> pages;
  for (int64_t i = 0; i < pageCount; ++i) {
    TVZFetchedPage page(LPageManager, LPageManager.AddPage(session, pageType));
    page->SetEncryptionEnabled(false);
    page.MarkDirty();
    if (i == 0) {
      TVZInternalFileHeader header;
      header.Size = size;
      header.Encode(page->PageDataBytes());
    } else {
      TVZFetchedPage previous(LPageManager, session, pages.back(), pageType);
      previous->SetNextPageNo(page->GetPageNo());
      previous.MarkDirty();
    }
    pages.push_back(page->GetPageNo());
  }
  FFilePages = std::move(pages);
  FFileSize = std::max(size, 0);
  FStartPageNo = FFilePages.front();
}

// Reads only page headers. The walk ends once enough pages are found, at a next-page link of -1,
// or at a page already visited, so a cyclic chain cannot loop forever. Each page must be inside
// the file, must pass the system-pages check and must have this file's page type. The walk can
// return fewer pages than wanted.
std::vector<int32_t> TVZInternalDBDirectAccessFile::CollectChain(int32_t startPageNo,
                                                                 int32_t size) {
  const int32_t totalPages = LPageManager.CopyDBHeader().TotalPageCount;
  const int64_t wanted = InternalFilePageCount(std::max(size, 0), DataSize());
  std::vector<int32_t> pages;
  std::unordered_set<int32_t> visited;
  int32_t pageNo = startPageNo;
  while (static_cast<int64_t>(pages.size()) < wanted && pageNo != -1 &&
         visited.insert(pageNo).second) {
    if (pageNo < 0 || pageNo >= totalPages)
      throw EVZException(10471, "Invalid PageNo = %d", {pageNo});
    LPageManager.GetFreeSpaceManager().CheckPageNoForSystemPages(pageNo);
    uint8_t header[kPageHeaderSize];
    LPageManager.ReadPageRegion(header, pageNo, 0, kPageHeaderSize);
    const uint16_t found = PageTypeInHeader(header);
    if (found != static_cast<uint16_t>(FPageTypeID)) {
      throw EVZException(20155, "Invalid PageType found: %d but expecting: %d",
                         {found, static_cast<uint16_t>(FPageTypeID)});
    }
    pages.push_back(pageNo);
    pageNo = NextPageNoInHeader(header);
  }
  return pages;
}

void TVZInternalDBDirectAccessFile::OpenFile(int32_t startPageNo) {
  if (startPageNo < 0) throw EVZException(10471, "Invalid PageNo = %d", {startPageNo});
  uint8_t header[TVZInternalFileHeader::kHeaderSize];
  // The internal header sits right after the start page's page header.
  LPageManager.ReadPageRegion(header, startPageNo, kPageHeaderSize, sizeof header);
  const int32_t size = TVZInternalFileHeader::Decode(header).Size;
  std::vector<int32_t> pages = CollectChain(startPageNo, size);
  // What the pages found can hold bounds the file, whatever its header says.
  const int64_t capacity =
      static_cast<int64_t>(pages.size()) * DataSize() - TVZInternalFileHeader::kHeaderSize;
  FFileSize = static_cast<int32_t>(std::clamp<int64_t>(size, 0, capacity));
  FFilePages = std::move(pages);
  FStartPageNo = startPageNo;
}

void TVZInternalDBDirectAccessFile::CloseFile() {
  FStartPageNo = -1;
  FFileSize = 0;
  FFilePages.clear();
}

void TVZInternalDBDirectAccessFile::DeleteFile(int32_t startPageNo) {
  // A chain other than the open one is opened first so that its page list is known.
  if (startPageNo != FStartPageNo) OpenFile(startPageNo);
  for (const int32_t pageNo : FFilePages)
    LPageManager.RemovePage(TVZPageManager::kSystemSessionID, pageNo);
  CloseFile();
}

int32_t TVZInternalDBDirectAccessFile::GetSize() const {
  RequireOpened("GetSize");
  return FFileSize;
}

// Splits [position, position + count) so that no piece crosses the end of a page's data area.
// Example: at data offset 3900 of 4000, a count of 250 yields a 100-byte piece, and the other 150
// bytes go to the next page. Offsets are from the page's start, with the page header included.
std::vector<TVZInternalDBDirectAccessFile::TPiece> TVZInternalDBDirectAccessFile::Pieces(
    int64_t position, int64_t count) const {
  std::vector<TPiece> pieces;
  while (count > 0) {
    const TVZInternalFilePosition at = InternalFilePosition(position, DataSize());
    const int32_t piece =
        static_cast<int32_t>(std::min<int64_t>(count, DataSize() - at.DataOffset));
    pieces.push_back(
        {FFilePages[static_cast<size_t>(at.PageIndex)], kPageHeaderSize + at.DataOffset, piece});
    position += piece;
    count -= piece;
  }
  return pieces;
}

// The absolute byte in the database file, which the OS byte locks use.
int64_t TVZInternalDBDirectAccessFile::FileOffset(const TPiece& piece) const {
  return LPageManager.PageOffset(piece.PageNo) + piece.Offset;
}

void TVZInternalDBDirectAccessFile::ReadBuffer(void* buffer, int32_t count, int32_t position) {
  RequireOpened("ReadBuffer");
  // The sum is taken in 64 bits so that a large position plus count cannot wrap past FFileSize.
  if (position < 0 || count < 0 || int64_t{position} + count > FFileSize) {
    throw EVZException(20159, "Seek position bigger then file size. FileSize=%d. Position=%d",
                       {FFileSize, position});
  }
  auto* bytes = static_cast<uint8_t*>(buffer);
  for (const TPiece& piece : Pieces(position, count)) {
    LPageManager.ReadPageRegion(bytes, piece.PageNo, piece.Offset, piece.Count);
    bytes += piece.Count;
  }
}

void TVZInternalDBDirectAccessFile::WriteBuffer(const void* buffer, int32_t count,
                                                int32_t position) {
  RequireOpened("WriteBuffer");
  // Two codes separate a bad position (20159) from a write that runs past the end (20158).
  if (position < 0 || position > FFileSize) {
    throw EVZException(20159, "Seek position bigger then file size. FileSize=%d. Position=%d",
                       {FFileSize, position});
  }
  if (count < 0 || int64_t{position} + count > FFileSize) {
    throw EVZException(20158, "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d",
                       {FFileSize, position, count});
  }
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  for (const TPiece& piece : Pieces(position, count)) {
    LPageManager.WritePageRegion(bytes, piece.PageNo, piece.Offset, piece.Count);
    bytes += piece.Count;
  }
}

bool TVZInternalDBDirectAccessFile::LockFile() {
  RequireOpened("LockFile");
  // The whole-file lock is the page manager's byte for the start page, separate from the region
  // locks below.
  return LPageManager.LockPageByte(FStartPageNo);
}

bool TVZInternalDBDirectAccessFile::UnlockFile() {
  RequireOpened("UnlockFile");
  return LPageManager.UnlockPageByte(FStartPageNo);
}

// Bytes outside the file are never locked: such a lock fails and such a test says locked.
bool TVZInternalDBDirectAccessFile::LockRegion(int32_t byteNo, int32_t byteCount) {
  RequireOpened("LockByte");
  if (byteNo < 0 || byteCount <= 0 || int64_t{byteNo} + byteCount > FFileSize) return false;
  // All or nothing: when one piece cannot be locked, the pieces already locked are released in
  // reverse order.
  const std::vector<TPiece> pieces = Pieces(byteNo, byteCount);
  TVZDatabaseFile& file = LPageManager.GetDatabaseFile();
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (!file.LockByte(FileOffset(pieces[i]), pieces[i].Count)) {
      while (i-- > 0) file.UnlockByte(FileOffset(pieces[i]), pieces[i].Count);
      return false;
    }
  }
  return true;
}

bool TVZInternalDBDirectAccessFile::UnlockRegion(int32_t byteNo, int32_t byteCount) {
  RequireOpened("UnlockByte");
  if (byteNo < 0 || byteCount <= 0 || int64_t{byteNo} + byteCount > FFileSize) return false;
  bool unlocked = true;
  for (const TPiece& piece : Pieces(byteNo, byteCount))
    unlocked =
        LPageManager.GetDatabaseFile().UnlockByte(FileOffset(piece), piece.Count) && unlocked;
  return unlocked;
}

bool TVZInternalDBDirectAccessFile::IsRegionLocked(int32_t byteNo, int32_t byteCount) {
  RequireOpened("IsByteLocked");
  if (byteNo < 0 || byteCount <= 0 || int64_t{byteNo} + byteCount > FFileSize) return true;
  // Reports locked as soon as any one piece is locked.
  for (const TPiece& piece : Pieces(byteNo, byteCount)) {
    if (LPageManager.GetDatabaseFile().IsRegionLocked(FileOffset(piece), piece.Count)) return true;
  }
  return false;
}

}  // namespace vz
