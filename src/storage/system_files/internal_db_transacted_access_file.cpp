/*
 * Reads and writes an internal file's content through a chain of pages. The start page's data
 * begins with the 10-byte header (stored size, content size, compression byte), and content
 * continues at data offset 0 of each next page. WriteFile compresses on request, then either
 * writes header and bytes into the start page alone or grows the chain through SetFileSize and
 * fills it with WriteStored. ReadFile and ReadContent decode the header through GetFileSize, check
 * it, and gather stored bytes with ReadStored before decompressing. Every chain walk uses a fresh
 * TChainWalk, so a page number seen twice raises 20300.
 */
#include "storage/system_files/internal_db_transacted_access_file.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <unordered_set>

#include "storage/compression/compression.h"
#include "storage/exception.h"
#include "storage/fetched_page.h"

namespace vz {
namespace {

// Content starts this far into the start page's data; every later page holds content from data
// offset 0.
constexpr int kHeaderSize = TVZInternalFileHeader::kHeaderSize;

// Remembers the pages of one walk; a page met twice means the chain loops.
class TChainWalk {
 public:
  // The set's insert reports false for a number already present, so false means the walk came back
  // to a page it had passed.
  bool Visit(int32_t pageNo) { return FVisited.insert(pageNo).second; }

 private:
  std::unordered_set<int32_t> FVisited;
};

// `index` is the chain position (start page = 0) where the walk failed. It serves both for a loop
// and for a chain that ends before the wanted page.
[[noreturn]] void RaiseBrokenChain(int64_t index) {
  throw EVZException(
      20300,
      "Error getting %d-th table file page. Probably database is corrupted and needs repair.",
      {index});
}

// What reading relies on in the header beyond its sizes being positive: the header's own
// size, and one size for content stored as it is (two that differ tell of damage, to either).
void RequireSoundHeader(const TVZInternalFileHeader& header) {
  // Example: {HeaderSize 10, Size 50, DecompressedSize 50, algorithm 0} passes, and so does {10,
  // 30, 60, algorithm 2}. {10, 50, 60, algorithm 0} raises 30650, and so does any header whose
  // first byte is not 10.
  if (header.HeaderSize == TVZInternalFileHeader::kHeaderSize &&
      (header.CompressionAlgorithm != 0 || header.Size == header.DecompressedSize)) {
    return;
  }
  throw EVZException(
      30650,
      "Invalid internal file header. Header size=%d, stored size=%d, content "
      "size=%d, compression %d. Possible data corruption",
      {header.HeaderSize, header.Size, header.DecompressedSize, header.CompressionAlgorithm});
}

// `fileSize` is what was actually obtained: the bytes the chain yielded, or the header's Size when
// that size is negative.
[[noreturn]] void RaiseShortFile(int64_t fileSize, int64_t readSize) {
  throw EVZException(30388, "Cannot Read internal file. FileSize=%d. ReadSize=%d",
                     {fileSize, readSize});
}

}  // namespace

// Only a reference is kept, so the page manager must outlive this object; the file starts closed
// (start page -1).
TVZInternalDBTransactedAccessFile::TVZInternalDBTransactedAccessFile(TVZPageManager& pageManager,
                                                                     TVZPageType pageType)
    : LPageManager(pageManager), FPageTypeID(pageType) {}

void TVZInternalDBTransactedAccessFile::RequireOpened(const char* operation) const {
  // -1 is the closed state, set by CloseFile and by DeleteFile of the open chain.
  if (FStartPageNo == -1) {
    throw EVZException(30389, "Cannot perform this operation (%s) on closed internal file",
                       {operation});
  }
}

void TVZInternalDBTransactedAccessFile::CreateFile(int32_t sessionID) {
  if (FStartPageNo != -1) {
    throw EVZException(30383, "Cannot create Internal file. File already exists. StartPageNo=%d",
                       {FStartPageNo});
  }
  // The start page belongs to `sessionID`'s changes. FStartPageNo is set only after the header is
  // encoded, so a throw here leaves the object closed.
  TVZFetchedPage page(LPageManager, LPageManager.AddPage(sessionID, PageTypeID()));
  // A default header encodes sizes 0 and algorithm 0, so the new file reads back as empty.
  TVZInternalFileHeader{}.Encode(page->PageDataBytes());
  page.MarkDirty();
  FStartPageNo = page->GetPageNo();
}

void TVZInternalDBTransactedAccessFile::DeleteFile(int32_t sessionID, int32_t startPageNo) {
  // Any chain may be deleted, not only the open one. A loop raises 20300 after the pages before it
  // were already removed for the session.
  TChainWalk walk;
  int32_t pageNo = startPageNo;
  for (int64_t index = 0; pageNo != -1; ++index) {
    if (!walk.Visit(pageNo)) RaiseBrokenChain(index);
    int32_t next = -1;
    {
      TVZFetchedPage page(LPageManager, sessionID, pageNo, PageTypeID());
      next = page->GetNextPageNo();
    }
    LPageManager.RemovePage(sessionID, pageNo);
    pageNo = next;
  }
  if (startPageNo == FStartPageNo) FStartPageNo = -1;
}

void TVZInternalDBTransactedAccessFile::InitFileHeader(int32_t sessionID) {
  if (FStartPageNo == -1) throw EVZException(20301, "Invalid page number");
  // The start page is fetched with CRC errors ignored and with ptAny, so a damaged or mistyped
  // page can still be reset.
  const bool ignoreCRCErrors = LPageManager.GetIgnoreCRCErrors();
  LPageManager.SetIgnoreCRCErrors(true);
  struct TRestore {
    TVZPageManager& LManager;
    bool FValue;
    // Declared before `page`, so it runs after the page is released, and also when the fetch
    // throws. It restores the caller's CRC setting.
    ~TRestore() { LManager.SetIgnoreCRCErrors(FValue); }
  } restore{LPageManager, ignoreCRCErrors};
  TVZFetchedPage page(LPageManager, sessionID, FStartPageNo, TVZPageType::ptAny);
  page->InitHeader();
  page->SetPageType(PageTypeID());
  TVZInternalFileHeader{}.Encode(page->PageDataBytes());
  page.MarkDirty();
}

TVZInternalFileHeader TVZInternalDBTransactedAccessFile::GetFileSize(int32_t sessionID,
                                                                     bool& fileWasChanged,
                                                                     bool synchronizeAllowed) {
  RequireOpened("GetFileSize");
  TVZFetchedPage page(LPageManager, sessionID, FStartPageNo, PageTypeID(), synchronizeAllowed);
  // Tells the caller whether cached knowledge of the file must be refreshed.
  fileWasChanged = page->GetReloaded();
  return TVZInternalFileHeader::Decode(page->PageDataBytes());
}

int32_t TVZInternalDBTransactedAccessFile::GetSize(int32_t sessionID) {
  bool fileWasChanged = false;
  // For uncompressed content this equals Size. For compressed content it is the size after
  // decompression.
  return GetFileSize(sessionID, fileWasChanged).DecompressedSize;
}

int32_t TVZInternalDBTransactedAccessFile::ChainPageNo(int32_t sessionID, int64_t index) {
  TChainWalk walk;
  // Index 0 returns the start page without fetching it. Each step reads one page's next pointer.
  // Example: index 2 visits the start page and page index 1, then returns the pointer found there.
  int32_t pageNo = FStartPageNo;
  for (int64_t i = 0; i < index; ++i) {
    if (!walk.Visit(pageNo)) RaiseBrokenChain(i);
    TVZFetchedPage page(LPageManager, sessionID, pageNo, PageTypeID());
    pageNo = page->GetNextPageNo();
    // `i + 1` is the index that the chain lacks.
    if (pageNo == -1) RaiseBrokenChain(i + 1);
  }
  return pageNo;
}

void TVZInternalDBTransactedAccessFile::SetFileSize(int32_t sessionID, int32_t newSize,
                                                    int32_t decompressedSize,
                                                    TVZCompressionAlgorithm compressionAlgorithm) {
  RequireOpened("SetFileSize");
  const int32_t dataSize = LPageManager.GetPageDataSize();
  bool fileWasChanged = false;
  const TVZInternalFileHeader current = GetFileSize(sessionID, fileWasChanged);
  const int64_t currentPages =
      InternalFilePageCount(current.Size < 0 ? newSize : current.Size, dataSize);
  const int64_t newPages = InternalFilePageCount(newSize, dataSize);
  if (newPages > currentPages) {
    // Pages left behind a former end of the file are detached, not reused.
    int32_t lastPageNo = ChainPageNo(sessionID, currentPages - 1);
    // Each new page is linked from the previous last page, which is fetched again each round and
    // marked dirty. When shrinking, no pages are removed; only the header changes.
    for (int64_t added = currentPages; added < newPages; ++added) {
      TVZFetchedPage page(LPageManager, LPageManager.AddPage(sessionID, PageTypeID()));
      page.MarkDirty();
      TVZFetchedPage last(LPageManager, sessionID, lastPageNo, PageTypeID());
      last->SetNextPageNo(page->GetPageNo());
      last.MarkDirty();
      lastPageNo = page->GetPageNo();
    }
  }
  TVZFetchedPage start(LPageManager, sessionID, FStartPageNo, PageTypeID());
  // Written after any growth, with HeaderSize forced to 10 by Encode.
  TVZInternalFileHeader header;
  header.Size = newSize;
  header.DecompressedSize = decompressedSize;
  header.CompressionAlgorithm = static_cast<uint8_t>(compressionAlgorithm);
  header.Encode(start->PageDataBytes());
  start.MarkDirty();
}

int64_t TVZInternalDBTransactedAccessFile::ReadStored(int32_t sessionID, int64_t count,
                                                      bool synchronizeAllowed,
                                                      std::vector<uint8_t>& output) {
  const int32_t dataSize = LPageManager.GetPageDataSize();
  TChainWalk walk;
  int64_t copied = 0;
  int32_t offset = kHeaderSize;
  int32_t pageNo = FStartPageNo;
  // Stops after `count` bytes or at the chain's end, whichever comes first; the caller compares
  // the result with what it wanted. Example with dataSize 100 and count 150: the start page gives
  // 90 bytes, the next page gives 60.
  for (int64_t index = 0; copied < count && pageNo != -1; ++index) {
    if (!walk.Visit(pageNo)) RaiseBrokenChain(index);
    TVZFetchedPage page(LPageManager, sessionID, pageNo, PageTypeID(), synchronizeAllowed);
    const int64_t piece = std::min<int64_t>(count - copied, dataSize - offset);
    const std::span<const uint8_t> from =
        page->PageDataBytes().subspan(static_cast<size_t>(offset), static_cast<size_t>(piece));
    output.insert(output.end(), from.begin(), from.end());
    copied += piece;
    offset = 0;
    pageNo = page->GetNextPageNo();
  }
  return copied;
}

void TVZInternalDBTransactedAccessFile::ReadFile(int32_t sessionID, void* buffer, int32_t count,
                                                 bool synchronizeAllowed) {
  RequireOpened("ReadFile");
  bool fileWasChanged = false;
  const TVZInternalFileHeader header = GetFileSize(sessionID, fileWasChanged, synchronizeAllowed);
  RequireSoundHeader(header);
  // Checked against the content size, so compressed files allow reads up to their decompressed
  // length.
  if (count < 0 || header.DecompressedSize < count) {
    throw EVZException(30387, "Cannot Read internal file. FileSize=%d. ReadSize=%d",
                       {header.DecompressedSize, count});
  }
  // Uncompressed content is read only as far as `count`. Compressed content must be decompressed
  // whole, then its first `count` bytes are copied.
  if (header.CompressionAlgorithm == 0) {
    std::vector<uint8_t> stored;
    stored.reserve(static_cast<size_t>(count));
    if (ReadStored(sessionID, count, synchronizeAllowed, stored) < count)
      RaiseShortFile(static_cast<int64_t>(stored.size()), count);
    // Skipped for count 0, so `buffer` is not touched then.
    if (count > 0) std::memcpy(buffer, stored.data(), static_cast<size_t>(count));
    return;
  }
  const std::vector<uint8_t> content = ReadContent(sessionID, synchronizeAllowed);
  if (count > 0) std::memcpy(buffer, content.data(), static_cast<size_t>(count));
}

std::vector<uint8_t> TVZInternalDBTransactedAccessFile::ReadContent(int32_t sessionID,
                                                                    bool synchronizeAllowed) {
  RequireOpened("ReadFile");
  bool fileWasChanged = false;
  const TVZInternalFileHeader header = GetFileSize(sessionID, fileWasChanged, synchronizeAllowed);
  // Negative sizes raise 30388 before the header check and before any stored byte is read.
  if (header.Size < 0 || header.DecompressedSize < 0) RaiseShortFile(header.Size, 0);
  RequireSoundHeader(header);
  const auto algorithm = static_cast<TVZCompressionAlgorithm>(header.CompressionAlgorithm);
  // Stored uncompressed, the content is the first DecompressedSize stored bytes.
  const int64_t wanted = algorithm == TVZCompressionAlgorithm::acaNone
                             ? int64_t{header.DecompressedSize}
                             : int64_t{header.Size};
  std::vector<uint8_t> stored;
  if (ReadStored(sessionID, wanted, synchronizeAllowed, stored) < wanted)
    RaiseShortFile(static_cast<int64_t>(stored.size()), wanted);
  if (algorithm == TVZCompressionAlgorithm::acaNone) return stored;
  // An empty decompressed content needs no call to DecompressBuffer.
  if (header.DecompressedSize == 0) return {};
  int64_t outSize = 0;
  std::vector<uint8_t> content;
  // Both a failed call and a result of another length count as damage (20189).
  if (!DecompressBuffer(algorithm, stored, outSize, content, header.DecompressedSize) ||
      outSize != header.DecompressedSize) {
    throw EVZException(20189, "Table file decompression error. Possible table corruption (%s)",
                       {GetLastCompressionError()});
  }
  return content;
}

void TVZInternalDBTransactedAccessFile::WriteStored(int32_t sessionID, const uint8_t* data,
                                                    int64_t count) {
  const int32_t dataSize = LPageManager.GetPageDataSize();
  int64_t written = 0;
  int32_t offset = kHeaderSize;
  int32_t pageNo = FStartPageNo;
  TChainWalk walk;
  // Unlike ReadStored, a chain that ends before `count` bytes raises 20300. The pages must already
  // exist, which SetFileSize ensures. Count 0 touches no page.
  for (int64_t index = 0; written < count; ++index) {
    if (pageNo == -1 || !walk.Visit(pageNo)) RaiseBrokenChain(index);
    TVZFetchedPage page(LPageManager, sessionID, pageNo, PageTypeID());
    const int64_t piece = std::min<int64_t>(count - written, dataSize - offset);
    std::ranges::copy(std::span(data + written, static_cast<size_t>(piece)),
                      page->PageDataBytes().subspan(static_cast<size_t>(offset)).begin());
    page.MarkDirty();
    written += piece;
    offset = 0;
    pageNo = page->GetNextPageNo();
  }
}

void TVZInternalDBTransactedAccessFile::WriteFile(int32_t sessionID, const void* buffer,
                                                  int32_t count, TVZCompressionAlgorithm algorithm,
                                                  int compressionMode) {
  RequireOpened("WriteFile");
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  std::vector<uint8_t> compressed;
  // Nothing to compress: an empty content is stored as it is.
  if (count == 0) algorithm = TVZCompressionAlgorithm::acaNone;
  if (algorithm != TVZCompressionAlgorithm::acaNone) {
    if (!CompressBuffer(algorithm, compressionMode,
                        std::span<const uint8_t>(bytes, static_cast<size_t>(count)), compressed)) {
      throw EVZException(20187, "Table file compression error");
    }
    // From here `bytes` points into `compressed`, which must stay alive until the write ends.
    bytes = compressed.data();
  }
  const auto storedSize = static_cast<int32_t>(
      algorithm == TVZCompressionAlgorithm::acaNone ? count : compressed.size());
  // Content that fits the start page (a table's counters, written with every change) needs
  // no other page: header and bytes go in with one visit.
  if (storedSize >= 0 && storedSize <= LPageManager.GetPageDataSize() - kHeaderSize) {
    TVZFetchedPage start(LPageManager, sessionID, FStartPageNo, PageTypeID());
    // Field order is Size, DecompressedSize, CompressionAlgorithm; HeaderSize keeps its default of
    // 10.
    TVZInternalFileHeader{storedSize, count, static_cast<uint8_t>(algorithm)}.Encode(
        start->PageDataBytes());
    if (storedSize > 0)
      std::memcpy(start->PageData() + kHeaderSize, bytes, static_cast<size_t>(storedSize));
    start.MarkDirty();
    return;
  }
  // The header is written first and may grow the chain; WriteStored then fills the content from
  // offset 10 of the start page.
  SetFileSize(sessionID, storedSize, count, algorithm);
  WriteStored(sessionID, bytes, storedSize);
}

bool TVZInternalDBTransactedAccessFile::LockFile() {
  RequireOpened("LockFile");
  // The lock is keyed by the start page only, with no session. The page manager's result is passed
  // through.
  return LPageManager.LockPageByte(FStartPageNo);
}

bool TVZInternalDBTransactedAccessFile::UnlockFile() {
  RequireOpened("UnlockFile");
  return LPageManager.UnlockPageByte(FStartPageNo);
}

}  // namespace vz
