// A view over one record page (page type 10; the page header's ObjectID holds the table
// id). With M slots of s bytes (the disk record size) its data area is:
//
//   OFFSET         SIZE        CONTENT
//   0              ceil(M/8)   slot bitmap: bit j (least significant first) set = slot j used
//   ceil(M/8)      M x s       slot j at ceil(M/8) + j x s: one disk record
//   after slots    rest        unused
//
// A free slot's bytes mean nothing: deleting only clears its bit. Slot numbers given by
// callers are checked against M; the view never reads outside the page.
#pragma once

#include <cstdint>
#include <span>

#include "storage/page.h"
#include "storage/page_item_id.h"

namespace vz {

// M = Trunc((D - 1) / (s + 0.125)) for page data size D and disk record size s; 20174
// when not even one record fits.
int32_t RecordSlotsPerPage(int32_t pageDataSize, int32_t diskRecordSize);

class TVZSmallRecordPage : public TVZPageController {
 public:
  // 20140 "Invalid number of records on page" when M slots of s bytes do not fit.
  TVZSmallRecordPage(TVZPage& page, int32_t maxRecordsOnPage, int32_t diskRecordSize);

  // Where in the data area of a page of M slots of s bytes the byte with a slot's bit and
  // the slot's record lie.
  static int32_t BitmapSize(int32_t maxRecordsOnPage) { return (maxRecordsOnPage + 7) / 8; }
  static int32_t SlotBitOffset(int32_t slot) { return slot / 8; }
  static int64_t SlotRecordOffset(int32_t slot, int32_t maxRecordsOnPage, int32_t diskRecordSize) {
    return BitmapSize(maxRecordsOnPage) + int64_t{slot} * diskRecordSize;
  }
  static bool SlotBitSet(uint8_t bits, int32_t slot) { return (bits >> (slot % 8)) & 1; }

  // Into the lowest free slot; 20141 when the page is full.
  void AddRecord(std::span<const uint8_t> diskRecord, TVZPageItemID& recordID);
  // False, changing nothing, when the slot is free (or beyond the page).
  bool UpdateRecord(std::span<const uint8_t> diskRecord, const TVZPageItemID& recordID);
  bool DeleteRecord(const TVZPageItemID& recordID);
  // The stored bytes of the record in place; empty when the slot is free.
  std::span<const uint8_t> RecordBytes(const TVZPageItemID& recordID) const;
  // Lowest / highest used slot: 20143 / 20144 "Record not found" on an empty page.
  TVZPageItemID GetFirstRecordID() const;
  TVZPageItemID GetLastRecordID() const;
  bool GetNextRecordID(TVZPageItemID& recordID) const;
  bool GetPriorRecordID(TVZPageItemID& recordID) const;
  int32_t GetRecordCount() const;
  // The slot of the k-th used slot (from 0); 20146 past the end.
  TVZPageItemID GetRecordID(int32_t recNoOnPage) const;
  // Used slots below the record's slot.
  int32_t GetRecNoOnPage(const TVZPageItemID& recordID) const;
  bool IsSlotUsed(int32_t slot) const;
  int32_t GetMaxRecordsOnPage() const { return FMaxRecordsOnPage; }

 private:
  void SetSlotUsed(int32_t slot, bool used);
  uint8_t* SlotData(int32_t slot) const;
  int32_t FindUsed(int32_t from, int step) const;
  // The lowest free slot; -1 when every slot is used.
  int32_t FindFree() const;

  int32_t FMaxRecordsOnPage;
  int32_t FDiskRecordSize;
};

}  // namespace vz
