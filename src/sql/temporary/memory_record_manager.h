// The records of an in-memory table: one slot of the record size per record ID in one
// memory block, and a delete-flag bitmap with one bit per slot (set = deleted). IDs follow
// insertion order (the next is FLastRecordID + 1, 0 in an empty table) and are not reused
// until the table is emptied. Navigation walks the slots between FFirstRecordID and
// FLastRecordID, passing over deleted ones.
//
// Record numbers: while no record was ever deleted, the number of ID n is n + 1; after a
// deletion it is 1 + the clear delete bits below the slot, counted a byte at a time through
// FBitsTable (the zero bits of each byte value).
//
// Both blocks grow geometrically (record_block_growth.h), so adding n records
// copies O(n) bytes. Every change raises the table state.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "sql/temporary/engine_block.h"
#include "storage/page_item_id.h"
#include "tables/records/base_record_manager.h"
#include "tables/records/navigation_info.h"

namespace vz {

class TVZMemoryRecordManager : public TVZBaseRecordManager {
 public:
  static constexpr int32_t kAllocRecordsBy = 1000;

  // Raises 10011 "Invalid record size = 0" for a record size below 1.
  explicit TVZMemoryRecordManager(int32_t recordBufferSize,
                                  int32_t allocRecordsBy = kAllocRecordsBy);
  TVZMemoryRecordManager(const TVZMemoryRecordManager&) = delete;
  TVZMemoryRecordManager& operator=(const TVZMemoryRecordManager&) = delete;

  void Empty(int32_t sessionID) override;
  // A failure (a short buffer, no memory) answers false.
  bool AddRecord(int32_t sessionID, std::span<const uint8_t> recordBuffer,
                 TVZPageItemID& recordID) override;
  // False for an ID that names no live record.
  bool UpdateRecord(int32_t sessionID, std::span<const uint8_t> recordBuffer,
                    const TVZPageItemID& recordID) override;
  bool DeleteRecord(int32_t sessionID, const TVZPageItemID& recordID) override;
  void GetRecordBuffer(int32_t sessionID, TVZNavigationInfo& navigationInfo) override;
  // The live record with this ID, or null (valid until the next change).
  const uint8_t* FindRecord(const TVZPageItemID& recordID) const;

  static int CompareRecordID(const TVZPageItemID& recordID1, const TVZPageItemID& recordID2);
  // 1-based numbers over the live records in ID order; SetRecNo takes a number beyond the
  // count as the count and raises 20113 on an empty table.
  void SetRecNo(int32_t sessionID, TVZPageItemID& recordID, int64_t recNo) override;
  // -1 for an ID that names no live record.
  int64_t GetRecNo(int32_t sessionID, const TVZPageItemID& recordID) override;

  // Record bitmap positions are the IDs.
  int64_t RecordIDToPosition(const TVZPageItemID& recordID) const override;
  TVZPageItemID PositionToRecordID(int64_t position) const override;
  int64_t GetMaxPosition(int32_t) override { return FRecordCount > 0 ? FLastRecordID + 1 : 1; }

  int64_t GetRecordCount() const override { return FRecordCount; }
  int32_t GetTableState() const override { return FTableState; }
  int32_t GetDiskRecordBufferSize() const override { return FRecordBufferSize; }
  int32_t GetRecordBufferSize() const { return FRecordBufferSize; }
  bool GetNoRecordsDeleted() const { return FNoRecordsDeleted; }
  // Calls `visit` with each live record in ID order.
  template <typename TVisit>
  void ForEachRecord(TVisit visit) const {
    if (FRecordCount == 0) return;
    for (int64_t id = FFirstRecordID; id <= FLastRecordID; ++id)
      if (!IsDeleted(id)) visit(id, FRecordBuffer.Data() + id * FRecordBufferSize);
  }

 private:
  bool IsDeleted(int64_t id) const {
    return (FDeleteFlagBuffer.Data()[id >> 3] & (1u << (id & 7))) != 0;
  }
  void SetDeleted(int64_t id, bool deleted);
  bool IsLive(int64_t id) const {
    return FRecordCount > 0 && id >= FFirstRecordID && id <= FLastRecordID && !IsDeleted(id);
  }
  void Grow(int64_t minimumCount);
  void Append(std::span<const uint8_t> recordBuffer, TVZPageItemID& recordID);
  // The next (step 1) or previous (step -1) live ID after `id`, or -1.
  int64_t NextLive(int64_t id, int step) const;

  int32_t FRecordBufferSize;
  int64_t FRecordCount = 0;
  int32_t FTableState = 0;
  TVZEngineBlock FRecordBuffer;
  TVZEngineBlock FDeleteFlagBuffer;
  int64_t FAllocatedRecordCount = 0;
  int32_t FAllocRecordsBy;
  int64_t FFirstRecordID = 0;
  int64_t FLastRecordID = 0;
  std::array<uint8_t, 256> FBitsTable;
  bool FNoRecordsDeleted = true;
};

}  // namespace vz
