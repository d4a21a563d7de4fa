/*
 * Maps one table's table and record locks onto single lock bytes of a direct file: one row of M
 * bytes per table lock type, then one 6-byte record slot per session. Most operations first check
 * that the handle is open and throw their own error code otherwise. Table locks take or release
 * the byte in their type's row, and lock tests probe the bytes of every other session. A record
 * lock takes the session's byte in the ltU row, then writes the record's ID into the session's
 * slot, which other sessions read back when they find that byte held.
 */
#include "storage/system_files/table_locks_file.h"

#include <array>

#include "storage/coding.h"
#include "storage/exception.h"

namespace vz {
namespace {

constexpr int kTableLockRows = 6;  // ltIS .. ltU
constexpr int kBytesPerSession = 12;
constexpr int kRecordRow = static_cast<int>(TVZLockType::ltU);

}  // namespace

TVZTableLocksFile::TVZTableLocksFile(TVZDiskPageManager& pageManager)
    : FHandle(pageManager, TVZPageType::ptTableLocks) {}

void TVZTableLocksFile::RequireOpened(int32_t errorCode) const {
  if (!FHandle.IsOpened()) throw EVZException(errorCode, "Nil pointer occured");
}

int32_t TVZTableLocksFile::CreateFile(int32_t maxSessionCount) {
  FHandle.CreateFile(kBytesPerSession * maxSessionCount);
  FMaxSessionCount = maxSessionCount;
  return FHandle.GetStartPageNo();
}

void TVZTableLocksFile::OpenFile(int32_t startPageNo) {
  FHandle.OpenFile(startPageNo);
  // The slot count comes back from the file size: 120 bytes give 10 slots, and any remainder under
  // 12 is dropped.
  FMaxSessionCount = FHandle.GetSize() / kBytesPerSession;
}

void TVZTableLocksFile::CloseFile() {
  FHandle.CloseFile();
  FMaxSessionCount = 0;
}

void TVZTableLocksFile::DeleteFile() {
  RequireOpened(10483);
  FHandle.DeleteFile(FHandle.GetStartPageNo());
  FMaxSessionCount = 0;
}

// The bytes run row by row, one row per lock type and one column per session. With 4 slots, ltS
// (row 1) for session 2 is byte 1*4+2 = 6.
int32_t TVZTableLocksFile::LockByteNo(TVZLockType lockType, int32_t sessionID) const {
  return static_cast<int32_t>(lockType) * FMaxSessionCount + sessionID;
}

bool TVZTableLocksFile::LockTable(int32_t sessionID, TVZLockType lockType) {
  RequireOpened(10489);
  // ltX has no row, and a session ID outside 0..M-1 would address a byte of another row, so both
  // return false before the file is touched.
  if (lockType == TVZLockType::ltX || !IsSlot(sessionID)) return false;
  return FHandle.LockByte(LockByteNo(lockType, sessionID));
}

bool TVZTableLocksFile::UnlockTable(int32_t sessionID, TVZLockType lockType) {
  RequireOpened(10490);
  if (lockType == TVZLockType::ltX || !IsSlot(sessionID)) return false;
  return FHandle.UnlockByte(LockByteNo(lockType, sessionID));
}

bool TVZTableLocksFile::IsTableLockedByAnyOtherSession(int32_t sessionID, TVZLockType lockType) {
  RequireOpened(10491);
  if (lockType == TVZLockType::ltX) return false;
  for (int32_t other = 0; other < FMaxSessionCount; ++other) {
    if (other != sessionID && FHandle.IsByteLocked(LockByteNo(lockType, other))) return true;
  }
  return false;
}

bool TVZTableLocksFile::IsTableLockAllowed(int32_t sessionID, TVZLockType lockType,
                                           bool allowXIRWAfterSIRW) {
  // Only the six rows ltIS..ltU are tried as held types. The request fails as soon as another
  // session holds a type that AreLocksCompatible rejects, unless the ltSIRW-before-ltXIRW
  // exemption applies.
  for (int held = 0; held < kTableLockRows; ++held) {
    const auto heldType = static_cast<TVZLockType>(held);
    if (AreLocksCompatible(heldType, lockType)) continue;
    if (allowXIRWAfterSIRW && lockType == TVZLockType::ltXIRW && heldType == TVZLockType::ltSIRW)
      continue;
    if (IsTableLockedByAnyOtherSession(sessionID, heldType)) return false;
  }
  return true;
}

bool TVZTableLocksFile::LockRecord(int32_t sessionID, TVZPageItemID recordID) {
  RequireOpened(10492);
  // The byte is taken before the slot is written; if it can't be taken, the slot keeps its old ID
  // and false is returned.
  if (!IsSlot(sessionID) || !FHandle.LockByte(kRecordRow * FMaxSessionCount + sessionID))
    return false;
  std::array<uint8_t, 6> slot{};
  TByteWriter writer(slot);
  writer.WriteFixed32(static_cast<uint32_t>(recordID.PageNo));
  writer.WriteFixed16(recordID.PageItemNo);
  FHandle.WriteBuffer(slot.data(), slot.size(), RecordSlotPosition(sessionID));
  return true;
}

bool TVZTableLocksFile::UnlockRecord(int32_t sessionID, TVZPageItemID) {
  RequireOpened(10493);
  // Releases the session's byte in the record row without looking at the record ID, since each
  // session has a single record slot.
  if (!IsSlot(sessionID)) return false;
  return FHandle.UnlockByte(kRecordRow * FMaxSessionCount + sessionID);
}

bool TVZTableLocksFile::IsRecordLockedByAnyOtherSession(int32_t sessionID, TVZPageItemID recordID) {
  RequireOpened(10494);
  for (int32_t other = 0; other < FMaxSessionCount; ++other) {
    if (other == sessionID || !FHandle.IsByteLocked(kRecordRow * FMaxSessionCount + other))
      continue;
    std::array<uint8_t, 6> slot{};
    FHandle.ReadBuffer(slot.data(), slot.size(), RecordSlotPosition(other));
    TByteReader reader(slot);
    const auto pageNo = static_cast<int32_t>(reader.ReadFixed32());
    if (TVZPageItemID{pageNo, reader.ReadFixed16()} == recordID) return true;
  }
  return false;
}

bool TVZTableLocksFile::LockFile() {
  RequireOpened(10494);
  return FHandle.LockFile();
}

bool TVZTableLocksFile::UnlockFile() {
  RequireOpened(10494);
  return FHandle.UnlockFile();
}

}  // namespace vz
