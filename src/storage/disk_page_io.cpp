// Page I/O of the disk page manager: pages on their way between the file and the cache,
// decrypted and checked coming in, encrypted going out; direct region access for the
// internal files; and the multi-user validity checks of cached pages.
#include <algorithm>
#include <cstring>

#include "platform/scope_guard.h"
#include "storage/checksum.h"
#include "storage/coding.h"
#include "storage/disk_page_manager.h"
#include "storage/exception.h"
#include "storage/memory_manager.h"

namespace vz {
namespace {

// Any stored state at or above 0x7FFFFFFC, including the released mark 0x7FFFFFFF, restarts at 0,
// so a page written after its release begins its count anew; for example 0x7FFFFFFB becomes
// 0x7FFFFFFC, which becomes 0.
int32_t NextPageState(int32_t state) {
  // 0x7FFFFFFD and above never come out: 0x7FFFFFFF marks a released page.
  return state >= 0x7FFFFFFC ? 0 : state + 1;
}

}  // namespace

// Computed in 64 bits so large page numbers cannot overflow Int32; with the default layout the
// first page is at 380, so page 3 of 4096-byte pages lies at 380 + 3*4096 = 12668. A negative page
// number throws 10471.
int64_t TVZDiskPageManager::PageOffset(int32_t pageNo) const {
  if (pageNo < 0) throw EVZException(10471, "Invalid PageNo = %d", {pageNo});
  return FOffsetToFirstPage + int64_t{pageNo} * FPageSize;
}

// Creates one cipher per algorithm id on first use, keyed by the password current at that moment,
// and keeps it until CloseDatabase resets the table; an id beyond the table yields null.
const TVZUnitCipher* TVZDiskPageManager::Cipher(uint8_t cryptoAlgorithm) {
  if (cryptoAlgorithm >= FCiphers.size()) return nullptr;
  std::unique_ptr<TVZUnitCipher>& cipher = FCiphers[cryptoAlgorithm];
  if (cipher == nullptr) cipher = TVZUnitCipher::Create(cryptoAlgorithm, FPassword.Password);
  return cipher.get();
}

// Fills several byte ranges of one page straight from the file, bypassing the page cache; false
// tells the caller to read the page some other way. Every piece must lie inside the page, or
// nothing is read.
bool TVZDiskPageManager::ReadPageBytesCheaply(int32_t pageNo, std::span<const TPageBytes> pieces) {
  // Another process may change pages (multi-user) and encrypted pages must be read whole.
  if (GetMultiUser() || FDBHeader.Encrypted || pageNo < 0 || pieces.empty()) return false;
  // first and end bracket the span that covers all pieces: pieces at 8..12 and 100..104 give first
  // 8 and end 104, so one read of 96 bytes serves both.
  int32_t first = FPageSize;
  int32_t end = 0;
  for (const TPageBytes& piece : pieces) {
    if (piece.Offset < 0 || piece.Size < 0 || piece.Offset + int64_t{piece.Size} > FPageSize)
      return false;
    first = std::min(first, piece.Offset);
    end = std::max(end, piece.Offset + piece.Size);
  }
  const int64_t pageOffset = PageOffset(pageNo);
  // all_of stops at the first piece the view cannot supply; the pieces already copied are then
  // overwritten by the span read below.
  const bool fromView = std::all_of(pieces.begin(), pieces.end(), [&](const TPageBytes& piece) {
    return FDatabaseFile.ReadFromView(piece.Target, piece.Size, pageOffset + piece.Offset);
  });
  if (fromView) return true;
  // Otherwise one read of the part of the page that holds them: a short read costs less
  // than a whole page.
  FPiecesRead.resize(FPageSize);
  int64_t delivered = 0;
  // A short read, such as one that reaches past the end of the file, counts as failure just like a
  // failed one.
  if (!FDatabaseFile.ReadBuffer(FPiecesRead.data(), end - first, pageOffset + first, delivered) ||
      delivered != end - first) {
    return false;
  }
  for (const TPageBytes& piece : pieces)
    std::memcpy(piece.Target, &FPiecesRead[piece.Offset - first], piece.Size);
  return true;
}

// Loads a page's bytes from the file into its buffer, allocating the buffer on first use.
// Non-system pages of an encrypted database are then decrypted and checked against their stored
// checksum, which throws 30446 on a mismatch unless CRC errors are ignored. A failed or short read
// returns false and marks the page released instead.
bool TVZDiskPageManager::InternalReadPage(TVZPage& page) {
  // A new buffer is not cleared first: the read fills it whole, or the bytes it left out are
  // zeroed below.
  const bool newBuffer = page.FPageBuffer == nullptr;
  // The freshly read entries have not been checked yet, whatever was checked before.
  page.FEntriesChecked = false;
  if (newBuffer) {
    page.FPageBuffer = VZMemoryManager().GetMem(FPageSize);
    page.FOwnBuffer = true;
  }
  int64_t delivered = 0;
  // A page cut short by the end of the file is as unreadable as a failed read.
  if (!FDatabaseFile.ReadBuffer(page.FPageBuffer, FPageSize, PageOffset(page.FPageNo), delivered) ||
      delivered != FPageSize) {
    // Only a new buffer is zero-filled past the delivered bytes (1000 of 4096 delivered clears the
    // last 3096); an existing buffer keeps whatever the read left in it.
    if (newBuffer) {
      const auto from = static_cast<size_t>(std::clamp<int64_t>(delivered, 0, FPageSize));
      std::memset(page.FPageBuffer + from, 0, FPageSize - from);
    }
    // The cached page now carries the released state, the same mark a released page has on disk.
    page.SetState(kReleasedPageState);
    return false;
  }
  // System pages are stored as plaintext, the same rule InternalWritePage follows when writing
  // them.
  if (FDBHeader.Encrypted && !FDatabaseFreeSpaceManager->IsSystemPage(page.FPageNo)) {
    // An unknown cipher id leaves the data as it is; the checksum then tells.
    if (const TVZUnitCipher* cipher = Cipher(page.GetCipherype()))
      cipher->Decrypt(page.PageData(), FPageDataSize);
    if (!FIgnoreCRCErrors && PageChecksum({page.PageData(), FPageDataSize}) != page.GetCRC32()) {
      throw EVZException(30446, "Decrypt page error. Check CRC failed. PageNo: %d", {page.FPageNo});
    }
  }
  page.FReloaded = true;
  return true;
}

// Advances the page state, then, for non-system pages of an encrypted database with encryption
// enabled, records the cipher id and the plaintext checksum in the page and encrypts the data in
// place. The whole page is written, and afterwards it is decrypted back so the cached copy stays
// plaintext. The checksum is taken before encryption, which is what InternalReadPage checks after
// decrypting.
void TVZDiskPageManager::InternalWritePage(TVZPage& page) {
  page.SetState(NextPageState(page.GetState()));
  const TVZUnitCipher* cipher = nullptr;
  if (FDBHeader.Encrypted && !FDatabaseFreeSpaceManager->IsSystemPage(page.FPageNo) &&
      page.FEncryptionEnabled) {
    cipher = Cipher(static_cast<uint8_t>(FPassword.CryptoAlgorithm));
    page.SetCipherype(static_cast<uint8_t>(FPassword.CryptoAlgorithm));
    page.SetCRC32(PageChecksum({page.PageData(), FPageDataSize}));
    if (cipher != nullptr) cipher->Encrypt(page.PageData(), FPageDataSize);
  }
  // The guard also runs when WriteBuffer throws, so a failed write still leaves the cached page in
  // plaintext.
  TScopeGuard restorePlaintext([cipher, &page, size = FPageDataSize] {
    if (cipher != nullptr) cipher->Decrypt(page.PageData(), size);
  });
  // Counted before the write, so a commit that fails inside it already counts as having touched
  // the disk, and ApplyChanges keeps the session as interrupted.
  if (FCommitting) FCommitPageWrites++;
  FDatabaseFile.WriteBuffer(page.FPageBuffer, FPageSize, PageOffset(page.FPageNo), 10469);
  if (FCommitting) CommitStep(TVZCommitStep::csPageWritten);
}

// Takes a page number from the free space manager and a fresh buffer for it; nothing reaches the
// disk here.
void TVZDiskPageManager::InternalAddPage(TVZPage& page) {
  page.FPageNo = FDatabaseFreeSpaceManager->GetPage(-1);
  page.AllocPageBuffer();
}

// Marks a page released on disk and hands its number back to the free space manager.
void TVZDiskPageManager::InternalRemovePage(int32_t pageNo) {
  // A commit retried after failing inside this release finds the page released already.
  if (InternalReadPageState(pageNo) == kReleasedPageState &&
      !FDatabaseFreeSpaceManager->GetPageUsageFromPFS(pageNo)) {
    return;
  }
  if (FCommitting) FCommitPageWrites++;
  InternalWritePageState(pageNo, kReleasedPageState);
  FDatabaseFreeSpaceManager->FreePage(pageNo);
  if (FCommitting) CommitStep(TVZCommitStep::csPageWritten);
}

// System page numbers are checked before the generic cache lookup is reached.
TVZPage& TVZDiskPageManager::GetPage(int32_t sessionID, int32_t pageNo, TVZPageType pageType,
                                     bool synchronizeAllowed) {
  FDatabaseFreeSpaceManager->CheckPageNoForSystemPages(pageNo);
  return TVZPageManager::GetPage(sessionID, pageNo, pageType, synchronizeAllowed);
}

void TVZDiskPageManager::RemovePage(int32_t sessionID, int32_t pageNo) {
  FDatabaseFreeSpaceManager->CheckPageNoForSystemPages(pageNo);
  TVZPageManager::RemovePage(sessionID, pageNo);
}

// Reads raw bytes of one page straight from the file, with no cache and no decryption. The region
// must fit in the page: offset 4000 with count 200 on a 4096-byte page gives 4200 and throws
// 10476.
void TVZDiskPageManager::ReadPageRegion(void* buffer, int32_t pageNo, int32_t offset,
                                        int32_t count) {
  TPageLockGuard guard(PageLock());
  if (offset < 0 || count < 0 || int64_t{offset} + count > FPageSize) {
    throw EVZException(10476, "Error - invalid page offset = %d, page size = %d",
                       {int64_t{offset} + count, FPageSize});
  }
  FDatabaseFile.ReadBuffer(buffer, count, PageOffset(pageNo) + offset, 10474);
}

// Writes raw bytes the same way, then reports them to the free space manager when one exists;
// there is none before an open completes or after a close.
void TVZDiskPageManager::WritePageRegion(const void* buffer, int32_t pageNo, int32_t offset,
                                         int32_t count) {
  TPageLockGuard guard(PageLock());
  if (offset < 0 || count < 0 || int64_t{offset} + count > FPageSize) {
    throw EVZException(10477, "Error - invalid page offset = %d, page size = %d",
                       {int64_t{offset} + count, FPageSize});
  }
  FDatabaseFile.WriteBuffer(buffer, count, PageOffset(pageNo) + offset, 10475);
  if (FDatabaseFreeSpaceManager)
    FDatabaseFreeSpaceManager->PageRegionWritten(pageNo, buffer, offset, count);
}

// Builds a page with an initialized header, four marker bytes at its start and the type ptEmpty,
// and writes it to the page's place unencrypted.
void TVZDiskPageManager::WriteEmptyPage(int32_t pageNo) {
  TPageLockGuard guard(PageLock());
  uint8_t* buffer = VZMemoryManager().AllocMem(FPageSize);
  InitPageHeader(buffer);
  std::memcpy(buffer, "VZS1", 4);
  SetPageTypeInHeader({buffer, FPageSize}, TVZPageType::ptEmpty);
  // Frees the buffer on every way out, including when WriteBuffer throws.
  TScopeGuard freeBuffer([buffer] { VZMemoryManager().FreeMem(buffer); });
  FDatabaseFile.WriteBuffer(buffer, FPageSize, PageOffset(pageNo), 10469);
  if (FDatabaseFreeSpaceManager)
    FDatabaseFreeSpaceManager->PageRegionWritten(pageNo, buffer, 0, FPageSize);
}

// Reads only the 4-byte state field of the page on disk. The bytes start at zero, so any the read
// leaves untouched decode as 0.
int32_t TVZDiskPageManager::InternalReadPageState(int32_t pageNo) {
  TPageLockGuard guard(PageLock());
  uint8_t bytes[4] = {0, 0, 0, 0};
  FDatabaseFile.ReadBuffer(bytes, 4, PageOffset(pageNo) + TVZPageHeaderOffsets::kState, 20197);
  return static_cast<int32_t>(DecodeFixed32(bytes));
}

// Overwrites only the state field and leaves the rest of the page on disk as it is.
void TVZDiskPageManager::InternalWritePageState(int32_t pageNo, int32_t pageState) {
  TPageLockGuard guard(PageLock());
  uint8_t bytes[4];
  EncodeFixed32(bytes, static_cast<uint32_t>(pageState));
  FDatabaseFile.WriteBuffer(bytes, 4, PageOffset(pageNo) + TVZPageHeaderOffsets::kState, 20198);
}

// One byte per page, the first byte of the page's place in the file, serves as that page's lock.
bool TVZDiskPageManager::LockPageByte(int32_t pageNo) {
  TPageLockGuard guard(PageLock());
  return FDatabaseFile.LockByte(PageOffset(pageNo), 1);
}

bool TVZDiskPageManager::UnlockPageByte(int32_t pageNo) {
  TPageLockGuard guard(PageLock());
  return FDatabaseFile.UnlockByte(PageOffset(pageNo), 1);
}

// In multi-user mode a cached page is valid for a session only when the session's working table
// and table state both match what the page recorded for that session; a missing record on either
// side makes it invalid. Single-user pages are always valid.
bool TVZDiskPageManager::IsPageCacheValid(int32_t sessionID, TVZPage& page) {
  if (!FMultiUser) return true;
  int32_t workTable = 0;
  int32_t workState = 0;
  int32_t pageTable = 0;
  int32_t pageState = 0;
  return FTablePagesCacheManager.GetWorkTableState(sessionID, workTable, workState) &&
         page.GetTableState(sessionID, pageTable, pageState) && workTable == pageTable &&
         workState == pageState;
}

// Records the session's current working table state on the page, so IsPageCacheValid accepts the
// page until that state changes.
void TVZDiskPageManager::StorePageTableState(int32_t sessionID, TVZPage& page) {
  if (!FMultiUser) return;
  int32_t workTable = 0;
  int32_t workState = 0;
  if (FTablePagesCacheManager.GetWorkTableState(sessionID, workTable, workState))
    page.SetTableState(sessionID, workTable, workState);
}

// In multi-user mode, compares the state field on disk with the cached page's state and rereads
// the page only when they differ. A failed or short state read leaves the cached page as it is,
// and a failed reread throws 20299.
void TVZDiskPageManager::SynchronizePage(TVZPage& page) {
  if (!FMultiUser) return;
  uint8_t bytes[4] = {0, 0, 0, 0};
  int64_t delivered = 0;
  if (!FDatabaseFile.ReadBuffer(bytes, 4, PageOffset(page.FPageNo) + TVZPageHeaderOffsets::kState,
                                delivered) ||
      delivered != 4) {
    return;
  }
  const int32_t diskState = static_cast<int32_t>(DecodeFixed32(bytes));
  // A page released on disk keeps its cached copy; only a different live state triggers a reread.
  if (diskState == kReleasedPageState || diskState == page.GetState()) return;
  if (!InternalReadPage(page)) {
    throw EVZException(20299, "Error reading database file page. Page No: %d, type %d",
                       {page.FPageNo, page.GetPageType()});
  }
}

}  // namespace vz
