// The records of a temporary (query result) table, append-only and numbered in insertion
// order (record_id_number.h). The first records live in one memory block of up to
// FMaxCachedRecordCount records; later ones gather in FTempPage, FRecordsPerPage at a time,
// and each full page is appended to a temporary file (created on first use) with one write.
// With temporary files disabled the block grows without limit.
//
//   record n, n < FCachedRecordCount:      FCache[n]
//   otherwise, k = n - FCachedRecordCount: file at k x record size, or FTempPage when k is
//                                          past the records already written
//
// The block grows geometrically (record_block_growth.h), so adding n records
// copies O(n) bytes. Updating and deleting are refused (false).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "sql/temporary/engine_block.h"
#include "sql/temporary/temporary_file.h"
#include "storage/page_item_id.h"
#include "tables/records/base_record_manager.h"
#include "tables/records/navigation_info.h"

namespace vz {

class TVZTemporaryRecordManager : public TVZBaseRecordManager {
 public:
  static constexpr int32_t kAllocRecordsBy = 1000;
  static constexpr int32_t kRecordsPerPage = 10;

  // Raises 10124 "Invalid record size = 0" for a record size below 1. maxCacheBytes: the
  // memory the records may take before they go to the file.
  TVZTemporaryRecordManager(int32_t recordBufferSize, bool disableTempFiles, int64_t maxCacheBytes,
                            int32_t allocRecordsBy = kAllocRecordsBy,
                            int32_t recordsPerPage = kRecordsPerPage);
  TVZTemporaryRecordManager(const TVZTemporaryRecordManager&) = delete;
  TVZTemporaryRecordManager& operator=(const TVZTemporaryRecordManager&) = delete;

  // Drops every record, the block and the file.
  void Empty(int32_t sessionID) override;
  // Appends a copy of the record (its first record-size bytes). A failure answers false and
  // is kept in GetLastError.
  bool AddRecord(int32_t sessionID, std::span<const uint8_t> recordBuffer,
                 TVZPageItemID& recordID) override;
  bool UpdateRecord(int32_t, std::span<const uint8_t>, const TVZPageItemID&) override {
    return false;
  }
  bool DeleteRecord(int32_t, const TVZPageItemID&) override { return false; }
  // Never raises: a failure answers grrError and is kept in GetLastError.
  void GetRecordBuffer(int32_t sessionID, TVZNavigationInfo& navigationInfo) override;

  static int CompareRecordID(const TVZPageItemID& recordID1, const TVZPageItemID& recordID2);
  // The ID plus one; -1 past the end.
  int64_t GetApproximateRecNo(const TVZPageItemID& recordID) const;
  // 1-based numbers in insertion order; SetRecNo takes a number beyond the count as the count.
  void SetRecNo(int32_t sessionID, TVZPageItemID& recordID, int64_t recNo) override;
  int64_t GetRecNo(int32_t sessionID, const TVZPageItemID& recordID) override;

  // Record bitmap positions are the record numbers.
  int64_t RecordIDToPosition(const TVZPageItemID& recordID) const override;
  TVZPageItemID PositionToRecordID(int64_t position) const override;
  int64_t GetMaxPosition(int32_t) override { return FRecordCount > 0 ? FRecordCount : 1; }

  int64_t GetRecordCount() const override { return FRecordCount; }
  // Raised by every add, so that cursors see the table changed.
  int32_t GetTableState() const override { return FTableState; }
  int32_t GetDiskRecordBufferSize() const override { return FRecordBufferSize; }
  int32_t GetRecordBufferSize() const { return FRecordBufferSize; }
  int64_t GetCachedRecordCount() const { return FCachedRecordCount; }
  int64_t GetMaxCachedRecordCount() const { return FMaxCachedRecordCount; }
  bool GetDisableTempFiles() const { return FDisableTempFiles; }
  const TVZTemporaryFile& GetTempPageFile() const { return FTempPageFile; }
  const std::string& GetLastError() const { return FLastError; }

 private:
  void Append(std::span<const uint8_t> recordBuffer, TVZPageItemID& recordID);
  bool HasFreeCacheSlot() const { return FCachedRecordCount < FAllocatedRecordCount; }
  bool CanGrowCache() const;
  void GrowCache();
  void FlushTempPage();
  // Copies record `number` (below the count) into `buffer`.
  void ReadRecord(int64_t number, uint8_t* buffer);
  void ReadFromFile(int64_t fileIndex, uint8_t* buffer);
  int64_t WrittenRecordCount() const {
    return FRecordCount - FCachedRecordCount - FTempPageRecordCount;
  }

  int64_t FRecordCount = 0;
  int32_t FTableState = 0;
  int32_t FRecordBufferSize;
  int32_t FRecordsPerPage;
  int64_t FPageSize;
  int64_t FCachedRecordCount = 0;
  TVZEngineBlock FCache;
  int64_t FAllocatedRecordCount = 0;
  TVZEngineBlock FTempPage;
  int32_t FTempPageRecordCount = 0;
  TVZTemporaryFile FTempPageFile;
  int64_t FMaxCachedRecordCount;
  int32_t FAllocRecordsBy;
  bool FDisableTempFiles;
  // The last stretch of the file read, so that a scan reads the file in large pieces.
  TVZEngineBlock FReadBlock;
  int64_t FReadBlockFirst = 0;
  int64_t FReadBlockCount = 0;
  std::string FLastError;
};

}  // namespace vz
