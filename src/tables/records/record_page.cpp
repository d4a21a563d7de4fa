/*
 * Stores fixed-size records in the slots of one page, behind a bitmap that marks the used slots.
 * RecordSlotsPerPage picks the slot count M, and the constructor checks that M slots fit in the
 * data area. Adding fills the lowest free slot and sets its bit, deleting clears only the bit, and
 * each change marks the page dirty. Navigation and counting read only the bitmap.
 */
#include "tables/records/record_page.h"

#include <bit>
#include <cstring>

#include "storage/exception.h"

namespace vz {

// Each slot costs s bytes plus one bitmap bit, and holding 1 byte back from D covers the bitmap's
// partly used last byte. For D = 4096 and s = 100 this gives 32760 / 801 = 40 slots, which fill 5
// + 4000 bytes.
int32_t RecordSlotsPerPage(int32_t pageDataSize, int32_t diskRecordSize) {
  // (D - 1) / (s + 1/8) in integers: 8 (D - 1) / (8 s + 1).
  const int64_t slots = diskRecordSize <= 0 || pageDataSize <= 1
                            ? 0
                            : 8 * (int64_t{pageDataSize} - 1) / (8 * int64_t{diskRecordSize} + 1);
  // Zero also comes from a record of D - 1 bytes or more.
  if (slots <= 0) {
    throw EVZException(20174,
                       "Cannot create table. Record is too large to fit in current database page. "
                       "Please increase page size of database file or decrease record size");
  }
  return static_cast<int32_t>(slots);
}

TVZSmallRecordPage::TVZSmallRecordPage(TVZPage& page, int32_t maxRecordsOnPage,
                                       int32_t diskRecordSize)
    : TVZPageController(page),
      FMaxRecordsOnPage(maxRecordsOnPage),
      FDiskRecordSize(diskRecordSize) {
  // SlotRecordOffset(M, M, s) is the end of the last slot (5 + 4000 = 4005 for M = 40 and s =
  // 100). Keeping it within the data size keeps every slot inside the page.
  if (maxRecordsOnPage <= 0 || diskRecordSize <= 0 ||
      SlotRecordOffset(maxRecordsOnPage, maxRecordsOnPage, diskRecordSize) > page.PageDataSize()) {
    throw EVZException(20140, "Invalid number of records on page");
  }
}

bool TVZSmallRecordPage::IsSlotUsed(int32_t slot) const {
  // Slots outside 0..M-1 read as free, which guards every public method that checks this first.
  if (slot < 0 || slot >= FMaxRecordsOnPage) return false;
  return SlotBitSet(PageData()[SlotBitOffset(slot)], slot);
}

void TVZSmallRecordPage::SetSlotUsed(int32_t slot, bool used) {
  uint8_t& bits = PageData()[SlotBitOffset(slot)];
  const auto mask = static_cast<uint8_t>(1u << (slot % 8));
  bits = used ? (bits | mask) : (bits & ~mask);
}

uint8_t* TVZSmallRecordPage::SlotData(int32_t slot) const {
  return PageData() + SlotRecordOffset(slot, FMaxRecordsOnPage, FDiskRecordSize);
}

// Whole bytes of the bitmap are passed over while full; the lowest clear bit of the first
// byte with one is the slot, unless it lies past the last slot (the bitmap's padding bits).
int32_t TVZSmallRecordPage::FindFree() const {
  const uint8_t* bits = PageData();
  for (int32_t i = 0; i < BitmapSize(FMaxRecordsOnPage); ++i) {
    if (bits[i] == 0xFF) continue;
    // countr_one gives the index of the lowest clear bit: 0b00010111 gives 3, so the slot is i x 8
    // + 3.
    const int32_t slot = i * 8 + std::countr_one(bits[i]);
    return slot < FMaxRecordsOnPage ? slot : -1;
  }
  return -1;
}

void TVZSmallRecordPage::AddRecord(std::span<const uint8_t> diskRecord, TVZPageItemID& recordID) {
  if (const int32_t slot = FindFree(); slot >= 0) {
    std::memcpy(SlotData(slot), diskRecord.data(), FDiskRecordSize);
    SetSlotUsed(slot, true);
    SetIsDirty(true);
    recordID = {GetPageNo(), static_cast<uint16_t>(slot)};
    return;
  }
  throw EVZException(20141, "Cannot add record to page. Page is full");
}

bool TVZSmallRecordPage::UpdateRecord(std::span<const uint8_t> diskRecord,
                                      const TVZPageItemID& recordID) {
  if (!IsSlotUsed(recordID.PageItemNo)) return false;
  std::memcpy(SlotData(recordID.PageItemNo), diskRecord.data(), FDiskRecordSize);
  SetIsDirty(true);
  return true;
}

bool TVZSmallRecordPage::DeleteRecord(const TVZPageItemID& recordID) {
  // The record bytes stay in the slot until a later add overwrites them.
  if (!IsSlotUsed(recordID.PageItemNo)) return false;
  SetSlotUsed(recordID.PageItemNo, false);
  SetIsDirty(true);
  return true;
}

std::span<const uint8_t> TVZSmallRecordPage::RecordBytes(const TVZPageItemID& recordID) const {
  // The span points into the page data, not into a copy.
  if (!IsSlotUsed(recordID.PageItemNo)) return {};
  return {SlotData(recordID.PageItemNo), static_cast<size_t>(FDiskRecordSize)};
}

// Empty bytes of the bitmap are passed over whole.
int32_t TVZSmallRecordPage::FindUsed(int32_t from, int step) const {
  const uint8_t* bits = PageData();
  // Leaving 0..M-1 ends the search, so a start of -1 or of M gives -1 at once.
  for (int32_t slot = from; slot >= 0 && slot < FMaxRecordsOnPage;) {
    if (bits[slot / 8] == 0) {
      // An empty byte is skipped whole: forward from slot 13 to 16, backward from slot 13 to 7.
      slot = step > 0 ? (slot / 8 + 1) * 8 : slot / 8 * 8 - 1;
      continue;
    }
    if (IsSlotUsed(slot)) return slot;
    slot += step;
  }
  return -1;
}

TVZPageItemID TVZSmallRecordPage::GetFirstRecordID() const {
  const int32_t slot = FindUsed(0, 1);
  if (slot < 0) {
    throw EVZException(20143, "Record not found. PageNo=%d, PageRecordCount=%d",
                       {GetPageNo(), GetRecordCount()});
  }
  return {GetPageNo(), static_cast<uint16_t>(slot)};
}

TVZPageItemID TVZSmallRecordPage::GetLastRecordID() const {
  const int32_t slot = FindUsed(FMaxRecordsOnPage - 1, -1);
  if (slot < 0) throw EVZException(20144, "Record not found");
  return {GetPageNo(), static_cast<uint16_t>(slot)};
}

bool TVZSmallRecordPage::GetNextRecordID(TVZPageItemID& recordID) const {
  const int32_t slot = FindUsed(recordID.PageItemNo + 1, 1);
  if (slot < 0) return false;
  recordID = {GetPageNo(), static_cast<uint16_t>(slot)};
  return true;
}

bool TVZSmallRecordPage::GetPriorRecordID(TVZPageItemID& recordID) const {
  // An item number at or past M searches from the last slot. Item 0 starts at -1 and finds
  // nothing, which leaves the ID as it was.
  const int32_t from =
      recordID.PageItemNo < FMaxRecordsOnPage ? recordID.PageItemNo - 1 : FMaxRecordsOnPage - 1;
  const int32_t slot = FindUsed(from, -1);
  if (slot < 0) return false;
  recordID = {GetPageNo(), static_cast<uint16_t>(slot)};
  return true;
}

int32_t TVZSmallRecordPage::GetRecordCount() const {
  int32_t count = 0;
  const uint8_t* bits = PageData();
  // Only the M / 8 full bytes are popcounted. The last partial byte is tested bit by bit so its
  // padding bits never count; for M = 10 this means byte 0, then slots 8 and 9.
  for (int32_t i = 0; i < FMaxRecordsOnPage / 8; ++i) count += std::popcount(bits[i]);
  for (int32_t slot = FMaxRecordsOnPage / 8 * 8; slot < FMaxRecordsOnPage; ++slot) {
    count += IsSlotUsed(slot) ? 1 : 0;
  }
  return count;
}

TVZPageItemID TVZSmallRecordPage::GetRecordID(int32_t recNoOnPage) const {
  int32_t seen = 0;
  // A negative recNoOnPage skips the scan and raises 20146.
  for (int32_t slot = 0; slot < FMaxRecordsOnPage && recNoOnPage >= 0; ++slot) {
    if (!IsSlotUsed(slot)) continue;
    if (seen == recNoOnPage) return {GetPageNo(), static_cast<uint16_t>(slot)};
    ++seen;
  }
  throw EVZException(20146, "Record not found");
}

int32_t TVZSmallRecordPage::GetRecNoOnPage(const TVZPageItemID& recordID) const {
  int32_t count = 0;
  // Used slots 1, 4 and 6 with an item number of 6 give 2.
  const int32_t end =
      recordID.PageItemNo < FMaxRecordsOnPage ? recordID.PageItemNo : FMaxRecordsOnPage;
  for (int32_t slot = 0; slot < end; ++slot) count += IsSlotUsed(slot) ? 1 : 0;
  return count;
}

}  // namespace vz
