/*
 * Implements a page's buffer handling, its per-session table states and its header fields. The
 * buffer comes from the process memory manager, and FOwnBuffer says whether the page frees it.
 * Allocating, clearing, enlarging and dropping the buffer each clear FEntriesChecked, so
 * remembered entry offsets do not outlive the content. Header accessors read and write fixed
 * offsets at the start of the buffer. Table states live in a vector indexed by session id plus 2,
 * so ids from -2 upward fit.
 */
#include "storage/page.h"

#include <cstring>
#include <utility>

#include "storage/coding.h"
#include "storage/exception.h"
#include "storage/memory_manager.h"
#include "storage/page_manager.h"

namespace vz {

using O = TVZPageHeaderOffsets;

TVZPage::TVZPage(TVZPageManager& pageManager) : LPageManager(pageManager) {}

TVZPage::~TVZPage() {
  // A destructor must not throw, so a failed free is handed to the page manager instead.
  try {
    FreeAndNilPageBuffer();
  } catch (const EVZException& e) {
    LPageManager.RecordDeferredError(e);
  }
}

uint16_t TVZPage::PageSize() const { return LPageManager.GetPageSize(); }

uint16_t TVZPage::PageDataSize() const { return LPageManager.GetPageDataSize(); }

void TVZPage::AllocPageBuffer() {
  FreeAndNilPageBuffer();
  FEntriesChecked = false;
  // AllocMem zeroes the bytes, so InitHeader writes its fields onto an all-zero buffer.
  FPageBuffer = VZMemoryManager().AllocMem(PageSize());
  FOwnBuffer = true;
  InitHeader();
}

void TVZPage::InitHeader() { InitPageHeader(FPageBuffer); }

void TVZPage::ClearPageBuffer() {
  // The epoch moves before the bytes are wiped, so a private copy taken earlier no longer matches.
  ContentMayChange();
  std::memset(FPageBuffer, 0, PageSize());
  FEntriesChecked = false;
}

void TVZPage::FreeAndNilPageBuffer() {
  // Forgotten first: the memory manager releases the block even when it then reports an
  // overrun, so the page must not hold on to it.
  uint8_t* buffer = std::exchange(FPageBuffer, nullptr);
  FEntriesChecked = false;
  // A buffer the page does not own (FOwnBuffer false) is only forgotten, never freed.
  if (buffer != nullptr && FOwnBuffer) VZMemoryManager().FreeMem(buffer);
}

void TVZPage::EnlargePageBuffer(int64_t newSize) {
  if (FPageBuffer == nullptr) throw EVZException(20038, "Invalid page buffer. Buffer is Nil");
  if (newSize < PageSize()) throw EVZException(20039, "Invalid page modification");
  const int64_t oldSize =
      FOwnBuffer ? VZMemoryManager().GetMemoryBufferSize(FPageBuffer) : PageSize();
  uint8_t* enlarged = VZMemoryManager().AllocMem(newSize);
  // Growing from 4096 to 8192 bytes copies 4096 bytes, and the rest stays zero from AllocMem. The
  // min keeps the copy in bounds when an earlier enlargement left a larger buffer than newSize.
  std::memcpy(enlarged, FPageBuffer, static_cast<size_t>(std::min(oldSize, newSize)));
  // The old buffer is dropped only after the copy, and it is freed only when the page owns it.
  FreeAndNilPageBuffer();
  FPageBuffer = enlarged;
  FOwnBuffer = true;
}

void TVZPage::Synchronize() {
  ContentMayChange();
  LPageManager.SynchronizePage(*this);
}

bool TVZPage::GetTableState(int32_t sessionID, int32_t& tableID, int32_t& tableState) const {
  // Session -2 maps to slot 0 and session 3 to slot 5. The range test runs before the index is
  // used.
  const size_t index = static_cast<size_t>(sessionID + 2);
  if (sessionID < -2 || index >= FTableStates.size() ||
      !FTableStates[index].IsTableStateValueAssigned)
    return false;
  tableID = FTableStates[index].TableID;
  tableState = FTableStates[index].TableState;
  return true;
}

void TVZPage::SetTableState(int32_t sessionID, int32_t tableID, int32_t tableState) {
  if (sessionID < -2) return;
  const size_t index = static_cast<size_t>(sessionID + 2);
  // The vector grows on demand, and any slots skipped in between stay unassigned.
  if (index >= FTableStates.size()) FTableStates.resize(index + 1);
  FTableStates[index] = {tableID, tableState, true};
}

void TVZPage::ForgetTableState(int32_t sessionID) {
  const size_t index = static_cast<size_t>(sessionID + 2);
  if (sessionID >= -2 && index < FTableStates.size())
    FTableStates[index].IsTableStateValueAssigned = false;
}

int32_t TVZPage::GetState() const {
  return static_cast<int32_t>(DecodeFixed32(FPageBuffer + O::kState));
}
void TVZPage::SetState(int32_t value) {
  EncodeFixed32(FPageBuffer + O::kState, static_cast<uint32_t>(value));
}
uint16_t TVZPage::GetPageType() const { return DecodeFixed16(FPageBuffer + O::kPageType); }
void TVZPage::SetPageType(TVZPageType value) {
  EncodeFixed16(FPageBuffer + O::kPageType, static_cast<uint16_t>(value));
}
int32_t TVZPage::GetNextPageNo() const {
  return static_cast<int32_t>(DecodeFixed32(FPageBuffer + O::kNextPageNo));
}
void TVZPage::SetNextPageNo(int32_t value) {
  EncodeFixed32(FPageBuffer + O::kNextPageNo, static_cast<uint32_t>(value));
}
uint32_t TVZPage::GetCRC32() const { return DecodeFixed32(FPageBuffer + O::kCRC32); }
void TVZPage::SetCRC32(uint32_t value) { EncodeFixed32(FPageBuffer + O::kCRC32, value); }
uint8_t TVZPage::GetCipherype() const { return FPageBuffer[O::kCipherype]; }
void TVZPage::SetCipherype(uint8_t value) { FPageBuffer[O::kCipherype] = value; }
int32_t TVZPage::GetObjectID() const {
  return static_cast<int32_t>(DecodeFixed32(FPageBuffer + O::kObjectID));
}
void TVZPage::SetObjectID(int32_t value) {
  EncodeFixed32(FPageBuffer + O::kObjectID, static_cast<uint32_t>(value));
}

TVZPageItemID TVZPage::GetRecordID() const {
  // A record id takes 6 bytes: a 32-bit page number, then a 16-bit item number 4 bytes further on.
  return {static_cast<int32_t>(DecodeFixed32(FPageBuffer + O::kRecordID)),
          DecodeFixed16(FPageBuffer + O::kRecordID + 4)};
}

void TVZPage::SetRecordID(TVZPageItemID value) {
  EncodeFixed32(FPageBuffer + O::kRecordID, static_cast<uint32_t>(value.PageNo));
  EncodeFixed16(FPageBuffer + O::kRecordID + 4, value.PageItemNo);
}

}  // namespace vz
