// What the table data needs of a table's record storage, whether on disk pages
// (TVZDiskRecordManager) or elsewhere (the SQL engine's in-memory and temporary tables).
// Records are memory records (null bitmap first); identifiers are TVZPageItemID. The
// table state grows by one on every successful add, update and delete.
#pragma once

#include <cstdint>
#include <span>

#include "storage/page_item_id.h"
#include "tables/records/navigation_info.h"

namespace vz {

class TVZBaseRecordManager {
 public:
  virtual ~TVZBaseRecordManager() = default;

  // Any error answers false (the caller drops the session's changes).
  virtual bool AddRecord(int32_t sessionID, std::span<const uint8_t> recordBuffer,
                         TVZPageItemID& recordID) = 0;
  // False when the record is not there.
  virtual bool UpdateRecord(int32_t sessionID, std::span<const uint8_t> recordBuffer,
                            const TVZPageItemID& recordID) = 0;
  virtual bool DeleteRecord(int32_t sessionID, const TVZPageItemID& recordID) = 0;
  // Storage order: first, last, next, prior or the current record.
  virtual void GetRecordBuffer(int32_t sessionID, TVZNavigationInfo& navigationInfo) = 0;
  // Removes every record.
  virtual void Empty(int32_t sessionID) = 0;

  // 1-based record numbers in storage order.
  virtual void SetRecNo(int32_t sessionID, TVZPageItemID& recordID, int64_t recNo) = 0;
  virtual int64_t GetRecNo(int32_t sessionID, const TVZPageItemID& recordID) = 0;
  // Position numbers of record bitmaps, dense enough to size a bit array by the largest.
  virtual int64_t RecordIDToPosition(const TVZPageItemID& recordID) const = 0;
  virtual TVZPageItemID PositionToRecordID(int64_t position) const = 0;
  virtual int64_t GetMaxPosition(int32_t sessionID) = 0;

  virtual int64_t GetRecordCount() const = 0;
  virtual int32_t GetTableState() const = 0;
  // Size of a stored record (the cost of reading one).
  virtual int32_t GetDiskRecordBufferSize() const = 0;
};

}  // namespace vz
