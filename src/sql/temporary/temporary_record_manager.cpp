/*
 * Appends fixed-size records and reads them back by their insertion number. Append fills the
 * memory block while it may grow, then gathers records in FTempPage and writes each full page at
 * the end of the temporary file. ReadRecord finds a number in the block, the file or the pending
 * page by subtracting counts. File reads go through FReadBlock, a remembered stretch whose length
 * follows the access pattern. GetRecordBuffer turns navigation requests into numbers and back into
 * record IDs.
 */
#include "sql/temporary/temporary_record_manager.h"

#include <algorithm>
#include <cstring>

#include "sql/temporary/record_block_growth.h"
#include "sql/temporary/record_id_number.h"
#include "storage/exception.h"

namespace vz {
namespace {

// The largest block the memory manager hands out, with room for its markers.
constexpr int64_t kMaxBlockBytes = 0xFFFF0000;
// Bytes of the file read at once while scanning.
constexpr int64_t kReadBlockBytes = 256 * 1024;
// Bytes of the file read for a record away from the last stretch read.
constexpr int64_t kJumpReadBytes = 4096;

}  // namespace

TVZTemporaryRecordManager::TVZTemporaryRecordManager(int32_t recordBufferSize,
                                                     bool disableTempFiles, int64_t maxCacheBytes,
                                                     int32_t allocRecordsBy, int32_t recordsPerPage)
    : FRecordBufferSize(recordBufferSize),
      FRecordsPerPage(std::max(recordsPerPage, 1)),
      FPageSize(0),
      FMaxCachedRecordCount(0),
      FAllocRecordsBy(std::max(allocRecordsBy, 1)),
      FDisableTempFiles(disableTempFiles) {
  if (recordBufferSize <= 0)
    throw EVZException(10124, "Invalid record size = %d", {recordBufferSize});
  FPageSize = static_cast<int64_t>(FRecordsPerPage) * FRecordBufferSize;
  // Negative budgets count as 0 and no budget passes kMaxBlockBytes: 1,000,000 bytes of 100-byte
  // records caps the block at 10000 records.
  FMaxCachedRecordCount =
      std::min(std::max<int64_t>(maxCacheBytes, 0), kMaxBlockBytes) / FRecordBufferSize;
}

// Raising FTableState lets cursors see the table was emptied; clearing FReadBlockCount stops a
// stretch of the closed file from being served again.
void TVZTemporaryRecordManager::Empty(int32_t) {
  FCache.Free();
  FTempPage.Free();
  FReadBlock.Free();
  FTempPageFile.Close();
  FRecordCount = 0;
  FTableState++;
  FCachedRecordCount = 0;
  FAllocatedRecordCount = 0;
  FTempPageRecordCount = 0;
  FReadBlockCount = 0;
}

bool TVZTemporaryRecordManager::CanGrowCache() const {
  // Once a record went past the block, the block is full for good: numbering depends on it.
  if (FRecordCount > FCachedRecordCount) return false;
  // Without temporary files the block may always grow; with them only while fewer than
  // FMaxCachedRecordCount slots are allocated.
  return FDisableTempFiles || FAllocatedRecordCount < FMaxCachedRecordCount;
}

void TVZTemporaryRecordManager::GrowCache() {
  int64_t count = GrownRecordCount(FAllocatedRecordCount, FAllocRecordsBy, FRecordBufferSize);
  // The budget cap applies only with temporary files; the block size limit applies always.
  if (!FDisableTempFiles) count = std::min(count, FMaxCachedRecordCount);
  count = std::min(count, kMaxBlockBytes / FRecordBufferSize);
  if (count <= FAllocatedRecordCount) {
    // Only without temporary files: the block cannot take more.
    throw EVZException(30015, "GetMem error: %s", {"record block limit reached"});
  }
  FCache.Resize(count * FRecordBufferSize);
  FAllocatedRecordCount = count;
}

void TVZTemporaryRecordManager::FlushTempPage() {
  if (FTempPageRecordCount > FRecordsPerPage) {
    throw EVZException(10126, "Invalid record count = %d. Limit is %d",
                       {FTempPageRecordCount, FRecordsPerPage});
  }
  FTempPageFile.EnsureCreated();
  // The page goes right after the records already in the file: with 100-byte records and 30
  // written, it is written at offset 3000.
  const int64_t position = WrittenRecordCount() * FRecordBufferSize;
  const int64_t size = static_cast<int64_t>(FTempPageRecordCount) * FRecordBufferSize;
  if (FTempPageFile.WriteAt(position, {FTempPage.Data(), static_cast<size_t>(size)}) != size)
    throw EVZException(10125, "Error writing to stream");
  FTempPageRecordCount = 0;
}

bool TVZTemporaryRecordManager::AddRecord(int32_t, std::span<const uint8_t> recordBuffer,
                                          TVZPageItemID& recordID) {
  // Turns any std::exception from Append into false, keeping its text in FLastError.
  try {
    Append(recordBuffer, recordID);
    return true;
  } catch (const std::exception& e) {
    FLastError = e.what();
    return false;
  }
}

void TVZTemporaryRecordManager::Append(std::span<const uint8_t> recordBuffer,
                                       TVZPageItemID& recordID) {
  // Longer buffers are accepted; only the first record-size bytes are stored.
  if (recordBuffer.size() < static_cast<size_t>(FRecordBufferSize))
    throw EVZException(30624, "Record buffer too small: %d bytes, record size %d",
                       {recordBuffer.size(), FRecordBufferSize});
  if (FRecordCount >= kMaxRecordIDNumber)
    throw EVZException(30625, "Too many records in a temporary table");
  // Grows the block only when it is full and CanGrowCache allows it.
  if (!HasFreeCacheSlot() && CanGrowCache()) GrowCache();
  // A free slot is used only while no record has gone past the block, since a block index must
  // equal the record number.
  if (HasFreeCacheSlot() && FRecordCount == FCachedRecordCount) {
    std::memcpy(FCache.Data() + FCachedRecordCount * FRecordBufferSize, recordBuffer.data(),
                static_cast<size_t>(FRecordBufferSize));
    FCachedRecordCount++;
  } else {
    // The page buffer is taken on the first record past the block, FPageSize bytes.
    if (FTempPage.Data() == nullptr) FTempPage.Resize(FPageSize);
    // A full page is written only when the next record arrives, so the newest records stay
    // readable from memory.
    if (FTempPageRecordCount >= FRecordsPerPage) FlushTempPage();
    std::memcpy(FTempPage.Data() + static_cast<int64_t>(FTempPageRecordCount) * FRecordBufferSize,
                recordBuffer.data(), static_cast<size_t>(FRecordBufferSize));
    FTempPageRecordCount++;
  }
  // Numbers start at 0: the ID takes the count before it is raised.
  recordID = RecordIDFromNumber(FRecordCount);
  FRecordCount++;
  FTableState++;
}

void TVZTemporaryRecordManager::ReadFromFile(int64_t fileIndex, uint8_t* buffer) {
  if (fileIndex < FReadBlockFirst || fileIndex >= FReadBlockFirst + FReadBlockCount) {
    // A scan (forwards or backwards) reads large stretches; a jump reads a small one, so
    // that lookups in index order do not read far more than they use.
    const int64_t written = WrittenRecordCount();
    // With 100-byte records a scan stretch is 2621 records and a jump 40.
    const int64_t large = std::max<int64_t>(kReadBlockBytes / FRecordBufferSize, 1);
    const int64_t small = std::max<int64_t>(kJumpReadBytes / FRecordBufferSize, 1);
    int64_t first = fileIndex;
    int64_t count = small;
    if (FReadBlockCount > 0 && fileIndex == FReadBlockFirst + FReadBlockCount) {
      count = large;
    } else if (FReadBlockCount > 0 && fileIndex == FReadBlockFirst - 1) {
      count = large;
      // Backwards the stretch ends at fileIndex: from a stretch starting at 5000, index 4999 reads
      // 2379 through 4999.
      first = std::max<int64_t>(fileIndex - large + 1, 0);
    }
    // Never reads past the records written to the file.
    count = std::min(count, written - first);
    if (FReadBlock.Size() < large * FRecordBufferSize) FReadBlock.Resize(large * FRecordBufferSize);
    const int64_t position = first * FRecordBufferSize;
    const int64_t size = count * FRecordBufferSize;
    // Forgets the old stretch first, so a failed read cannot leave the buffer treated as valid.
    FReadBlockCount = 0;
    const int64_t read =
        FTempPageFile.ReadAt(position, {FReadBlock.Data(), static_cast<size_t>(size)});
    if (read != size) {
      throw EVZException(10130,
                         "Cannot read from stream. Position = %d, Stream size = %d, Block size "
                         "= %d, Bytes Read = %d",
                         {position, FTempPageFile.Size(), size, read});
    }
    FReadBlockFirst = first;
    FReadBlockCount = count;
  }
  std::memcpy(buffer, FReadBlock.Data() + (fileIndex - FReadBlockFirst) * FRecordBufferSize,
              static_cast<size_t>(FRecordBufferSize));
}

void TVZTemporaryRecordManager::ReadRecord(int64_t number, uint8_t* buffer) {
  if (number < FCachedRecordCount) {
    std::memcpy(buffer, FCache.Data() + number * FRecordBufferSize,
                static_cast<size_t>(FRecordBufferSize));
    return;
  }
  // Past the block the number counts from the start of the file: with 1000 in the block, 30
  // written and 4 pending, number 1032 is page slot 2.
  const int64_t fileIndex = number - FCachedRecordCount;
  const int64_t written = WrittenRecordCount();
  if (fileIndex >= written) {
    std::memcpy(buffer, FTempPage.Data() + (fileIndex - written) * FRecordBufferSize,
                static_cast<size_t>(FRecordBufferSize));
    return;
  }
  ReadFromFile(fileIndex, buffer);
}

void TVZTemporaryRecordManager::GetRecordBuffer(int32_t, TVZNavigationInfo& navigationInfo) {
  using enum TVZGetRecordMode;
  using enum TVZGetRecordResult;
  TVZNavigationInfo& info = navigationInfo;
  // An empty table answers end of file for every mode.
  if (FRecordCount == 0) {
    info.GetRecordResult = grrEOF;
    return;
  }
  int64_t number = -1;
  // FirstPosition only moves forward to record 0; Prior answers BOF, any other mode an error.
  if (info.FirstPosition) {
    if (info.GetRecordMode != grmNext) {
      info.GetRecordResult = info.GetRecordMode == grmPrior ? grrBOF : grrError;
      return;
    }
    number = 0;
  } else if (info.LastPosition) {
    if (info.GetRecordMode != grmPrior) {
      info.GetRecordResult = info.GetRecordMode == grmNext ? grrEOF : grrError;
      return;
    }
    number = FRecordCount - 1;
  } else {
    const int64_t current = NumberFromRecordID(info.RecordID);
    switch (info.GetRecordMode) {
      case grmNext:
        if (current + 1 >= FRecordCount) {
          info.GetRecordResult = grrEOF;
          return;
        }
        number = current + 1;
        break;
      case grmPrior:
        if (current <= 0) {
          info.GetRecordResult = grrBOF;
          return;
        }
        // An ID past the end steps back to the last record.
        number = std::min(current - 1, FRecordCount - 1);
        break;
      case grmCurrent:
        if (current >= FRecordCount) {
          info.GetRecordResult = grrError;
          return;
        }
        number = current;
        break;
    }
  }
  try {
    // A null buffer only moves the position.
    if (info.RecordBuffer != nullptr) ReadRecord(number, info.RecordBuffer);
  } catch (const std::exception& e) {
    FLastError = e.what();
    info.GetRecordResult = grrError;
    return;
  }
  // The ID and position flags change only after a successful read.
  info.RecordID = RecordIDFromNumber(number);
  info.FirstPosition = false;
  info.LastPosition = false;
  info.GetRecordResult = grrOK;
}

int TVZTemporaryRecordManager::CompareRecordID(const TVZPageItemID& recordID1,
                                               const TVZPageItemID& recordID2) {
  return CompareRecordNumbers(recordID1, recordID2);
}

int64_t TVZTemporaryRecordManager::RecordIDToPosition(const TVZPageItemID& recordID) const {
  return NumberFromRecordID(recordID);
}

TVZPageItemID TVZTemporaryRecordManager::PositionToRecordID(int64_t position) const {
  return RecordIDFromNumber(position);
}

int64_t TVZTemporaryRecordManager::GetApproximateRecNo(const TVZPageItemID& recordID) const {
  const int64_t number = NumberFromRecordID(recordID);
  // The first record, number 0, is RecNo 1.
  return number < FRecordCount ? number + 1 : -1;
}

void TVZTemporaryRecordManager::SetRecNo(int32_t, TVZPageItemID& recordID, int64_t recNo) {
  if (FRecordCount == 0) throw EVZException(20113, "Cannot set RecNo greater than RecordCount");
  // Out-of-range numbers are clamped: with 5 records, RecNo 9 gives number 4 and RecNo 0 gives
  // number 0.
  recordID = RecordIDFromNumber(std::clamp<int64_t>(recNo, 1, FRecordCount) - 1);
}

int64_t TVZTemporaryRecordManager::GetRecNo(int32_t, const TVZPageItemID& recordID) {
  return GetApproximateRecNo(recordID);
}

}  // namespace vz
