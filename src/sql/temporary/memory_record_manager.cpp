/*
 * Stores fixed-size records by ID in one growable block with a parallel delete-bit block, keeping
 * FFirstRecordID and FLastRecordID on the lowest and highest live IDs. Append, DeleteRecord and
 * Empty are the only writers of the bounds and counts, and each change raises FTableState.
 * Lookups, navigation and record numbers test liveness through IsLive or the delete bits between
 * the bounds. Grow must run before a slot at or past FAllocatedRecordCount is written, and it
 * resizes both blocks together.
 */
#include "sql/temporary/memory_record_manager.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "sql/temporary/record_block_growth.h"
#include "sql/temporary/record_id_number.h"
#include "storage/exception.h"

namespace vz {
namespace {

constexpr int64_t kMaxBlockBytes = 0xFFFF0000;

}  // namespace

TVZMemoryRecordManager::TVZMemoryRecordManager(int32_t recordBufferSize, int32_t allocRecordsBy)
    : FRecordBufferSize(recordBufferSize), FAllocRecordsBy(std::max(allocRecordsBy, 1)) {
  if (recordBufferSize <= 0)
    throw EVZException(10011, "Invalid record size = %d", {recordBufferSize});
  // FBitsTable[v] is the number of zero bits in v, i.e. the live slots of one flag byte: 0x05
  // gives 6, 0xFF gives 0.
  for (int value = 0; value < 256; ++value)
    FBitsTable[static_cast<size_t>(value)] =
        static_cast<uint8_t>(8 - std::popcount(unsigned(value)));
}

void TVZMemoryRecordManager::Empty(int32_t) {
  FRecordBuffer.Free();
  FDeleteFlagBuffer.Free();
  FAllocatedRecordCount = 0;
  FRecordCount = 0;
  FFirstRecordID = 0;
  FLastRecordID = 0;
  FNoRecordsDeleted = true;
  FTableState++;
}

void TVZMemoryRecordManager::SetDeleted(int64_t id, bool deleted) {
  uint8_t& byte = FDeleteFlagBuffer.Data()[id >> 3];
  const auto mask = static_cast<uint8_t>(1u << (id & 7));
  byte = deleted ? (byte | mask) : (byte & ~mask);
}

void TVZMemoryRecordManager::Grow(int64_t minimumCount) {
  int64_t count = std::max(
      minimumCount, GrownRecordCount(FAllocatedRecordCount, FAllocRecordsBy, FRecordBufferSize));
  // The cap also keeps count * FRecordBufferSize in range. With record size 100 and
  // FAllocRecordsBy 1000 the counts go 1000, 2000, 3000, 4500; a 1 MiB record starts with a block
  // of one.
  count = std::min(count, kMaxBlockBytes / FRecordBufferSize);
  // When even the cap cannot hold the slot asked for, nothing is resized.
  if (count < minimumCount)
    throw EVZException(30015, "GetMem error: %s", {"record block limit reached"});
  FRecordBuffer.Resize(count * FRecordBufferSize);
  // The bitmap rounds up to whole bytes; bits of slots past the last ID stay clear.
  FDeleteFlagBuffer.Resize((count + 7) / 8);
  FAllocatedRecordCount = count;
}

bool TVZMemoryRecordManager::AddRecord(int32_t, std::span<const uint8_t> recordBuffer,
                                       TVZPageItemID& recordID) {
  // Only EVZException becomes false; any other exception passes through.
  try {
    Append(recordBuffer, recordID);
    return true;
  } catch (const EVZException&) {
    return false;
  }
}

void TVZMemoryRecordManager::Append(std::span<const uint8_t> recordBuffer,
                                    TVZPageItemID& recordID) {
  if (recordBuffer.size() < static_cast<size_t>(FRecordBufferSize))
    throw EVZException(30624, "Record buffer too small: %d bytes, record size %d",
                       {recordBuffer.size(), FRecordBufferSize});
  // 0 while the table holds no live record, else one past the last ID.
  const int64_t id = FRecordCount == 0 ? 0 : FLastRecordID + 1;
  if (id > kMaxRecordIDNumber) throw EVZException(30625, "Too many records in a memory table");
  if (id >= FAllocatedRecordCount) Grow(id + 1);
  std::memcpy(FRecordBuffer.Data() + id * FRecordBufferSize, recordBuffer.data(),
              static_cast<size_t>(FRecordBufferSize));
  // The slot's bit may still be set from an earlier delete, so it is cleared explicitly.
  SetDeleted(id, false);
  if (FRecordCount == 0) {
    // Slots below come from records deleted before; they stay deleted.
    FFirstRecordID = id;
  }
  FLastRecordID = id;
  FRecordCount++;
  FTableState++;
  recordID = RecordIDFromNumber(id);
}

bool TVZMemoryRecordManager::UpdateRecord(int32_t, std::span<const uint8_t> recordBuffer,
                                          const TVZPageItemID& recordID) {
  const int64_t id = NumberFromRecordID(recordID);
  // A deleted slot is not brought back by an update that would then not be seen.
  if (!IsLive(id) || recordBuffer.size() < static_cast<size_t>(FRecordBufferSize)) return false;
  std::memcpy(FRecordBuffer.Data() + id * FRecordBufferSize, recordBuffer.data(),
              static_cast<size_t>(FRecordBufferSize));
  FTableState++;
  return true;
}

int64_t TVZMemoryRecordManager::NextLive(int64_t id, int step) const {
  // The walk stops at the live bounds, costing one step per deleted slot passed, and answers -1
  // beyond them.
  for (int64_t next = id + step; next >= FFirstRecordID && next <= FLastRecordID; next += step)
    if (!IsDeleted(next)) return next;
  return -1;
}

bool TVZMemoryRecordManager::DeleteRecord(int32_t, const TVZPageItemID& recordID) {
  const int64_t id = NumberFromRecordID(recordID);
  // Deleting twice must not count the record out twice.
  if (!IsLive(id)) return false;
  SetDeleted(id, true);
  FRecordCount--;
  // With live records left, a deleted bound moves inward to the nearest live ID, which exists
  // because every live ID lies between the bounds: with live IDs 0, 3, 4, deleting 0 moves
  // FFirstRecordID to 3.
  if (FRecordCount == 0) {
    FFirstRecordID = 0;
    FLastRecordID = 0;
  } else if (id == FFirstRecordID) {
    FFirstRecordID = NextLive(id, 1);
  } else if (id == FLastRecordID) {
    FLastRecordID = NextLive(id, -1);
  }
  // Only Empty sets this back to true, so from now on GetRecNo and SetRecNo count delete bits.
  FNoRecordsDeleted = false;
  FTableState++;
  return true;
}

const uint8_t* TVZMemoryRecordManager::FindRecord(const TVZPageItemID& recordID) const {
  const int64_t id = NumberFromRecordID(recordID);
  return IsLive(id) ? FRecordBuffer.Data() + id * FRecordBufferSize : nullptr;
}

void TVZMemoryRecordManager::GetRecordBuffer(int32_t, TVZNavigationInfo& navigationInfo) {
  using enum TVZGetRecordMode;
  using enum TVZGetRecordResult;
  TVZNavigationInfo& info = navigationInfo;
  if (FRecordCount == 0) {
    info.GetRecordResult = grrEOF;
    return;
  }
  int64_t id = -1;
  // From the first position only grmNext moves; grmPrior answers BOF and grmCurrent an error. The
  // last position mirrors this.
  if (info.FirstPosition) {
    if (info.GetRecordMode != grmNext) {
      info.GetRecordResult = info.GetRecordMode == grmPrior ? grrBOF : grrError;
      return;
    }
    id = FFirstRecordID;
  } else if (info.LastPosition) {
    if (info.GetRecordMode != grmPrior) {
      info.GetRecordResult = info.GetRecordMode == grmNext ? grrEOF : grrError;
      return;
    }
    id = FLastRecordID;
  } else {
    const int64_t current = NumberFromRecordID(info.RecordID);
    switch (info.GetRecordMode) {
      case grmNext:
        // A current ID below the first live one jumps to it; above the last, NextLive finds
        // nothing and EOF follows. With live IDs 2, 5, 7 and current 5, the deleted 6 is passed
        // over and 7 taken.
        id = current < FFirstRecordID ? FFirstRecordID : NextLive(current, 1);
        if (id < 0) {
          info.GetRecordResult = grrEOF;
          return;
        }
        break;
      case grmPrior:
        id = current > FLastRecordID ? FLastRecordID : NextLive(current, -1);
        if (id < 0) {
          info.GetRecordResult = grrBOF;
          return;
        }
        break;
      case grmCurrent:
        if (!IsLive(current)) {
          info.GetRecordResult = grrError;
          return;
        }
        id = current;
        break;
    }
  }
  if (info.RecordBuffer != nullptr) {
    std::memcpy(info.RecordBuffer, FRecordBuffer.Data() + id * FRecordBufferSize,
                static_cast<size_t>(FRecordBufferSize));
  }
  info.RecordID = RecordIDFromNumber(id);
  info.FirstPosition = false;
  info.LastPosition = false;
  info.GetRecordResult = grrOK;
}

int TVZMemoryRecordManager::CompareRecordID(const TVZPageItemID& recordID1,
                                            const TVZPageItemID& recordID2) {
  return CompareRecordNumbers(recordID1, recordID2);
}

int64_t TVZMemoryRecordManager::RecordIDToPosition(const TVZPageItemID& recordID) const {
  return NumberFromRecordID(recordID);
}

TVZPageItemID TVZMemoryRecordManager::PositionToRecordID(int64_t position) const {
  return RecordIDFromNumber(position);
}

int64_t TVZMemoryRecordManager::GetRecNo(int32_t, const TVZPageItemID& recordID) {
  const int64_t id = NumberFromRecordID(recordID);
  if (!IsLive(id)) return -1;
  // Without deletions the IDs run from 0 with no gap, so the number is the ID plus one.
  if (FNoRecordsDeleted) return id + 1;
  const uint8_t* flags = FDeleteFlagBuffer.Data();
  int64_t live = 0;
  // Whole bytes below the ID's byte are counted through FBitsTable, then the slots before it in
  // its own byte one by one: with slots 3 and 9 deleted, ID 10 counts 7 in byte 0 and 1 for slot
  // 8, giving 9.
  for (int64_t byte = 0; byte < (id >> 3); ++byte) live += FBitsTable[flags[byte]];
  for (int64_t slot = id & ~int64_t{7}; slot < id; ++slot) live += IsDeleted(slot) ? 0 : 1;
  return live + 1;
}

void TVZMemoryRecordManager::SetRecNo(int32_t, TVZPageItemID& recordID, int64_t recNo) {
  if (FRecordCount == 0) throw EVZException(20113, "Cannot set RecNo greater than RecordCount");
  // A number above the count is taken as the count, one below 1 as 1.
  const int64_t wanted = std::clamp<int64_t>(recNo, 1, FRecordCount);
  if (FNoRecordsDeleted) {
    recordID = RecordIDFromNumber(wanted - 1);
    return;
  }
  const uint8_t* flags = FDeleteFlagBuffer.Data();
  int64_t live = 0;
  int64_t byte = 0;
  // Whole bytes while the wanted record lies beyond them, then slot by slot.
  while (live + FBitsTable[flags[byte]] < wanted) live += FBitsTable[flags[byte++]];
  // With slots 3 and 9 deleted and wanted 9: byte 0 adds 7, byte 1 would reach 14, so the scan
  // starts at slot 8, counts 8 and 10, and answers ID 10. Since wanted is at most FRecordCount,
  // the slot is found at or before FLastRecordID and the loop ends.
  for (int64_t slot = byte * 8;; ++slot) {
    if (!IsDeleted(slot) && ++live == wanted) {
      recordID = RecordIDFromNumber(slot);
      return;
    }
  }
}

}  // namespace vz
