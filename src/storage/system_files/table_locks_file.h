// One table's locks file: a direct file of page type 7, 12 x M bytes for M session slots.
//
//   CONTENT BYTES                 MEANING
//   t*M + s, t = 0..5             lock target: session s holds table lock type t
//                                 (ltIS, ltS, ltSIRW, ltXIRW, ltRW, ltU)
//   5*M + s                       lock target: session s holds a record lock (the ltU row)
//   6*M + 6*s .. +5               TVZPageItemID of the record session s has locked
//
// ltX has no byte: locking, unlocking or testing it here does nothing and reports false.
// Tests of other sessions' locks try their bytes, so they see other processes and, since a
// handle refuses to lock what it holds, other sessions of this process too.
#pragma once

#include <cstdint>

#include "storage/page_item_id.h"
#include "storage/system_files/internal_db_direct_access_file.h"
#include "storage/system_files/lock_type.h"

namespace vz {

class TVZTableLocksFile {
 public:
  explicit TVZTableLocksFile(TVZDiskPageManager& pageManager);

  // Creates the file for `maxSessionCount` slots; returns its start page.
  int32_t CreateFile(int32_t maxSessionCount);
  void OpenFile(int32_t startPageNo);
  void CloseFile();
  void DeleteFile();
  int32_t StartPageNo() const { return FHandle.GetStartPageNo(); }
  int32_t GetMaxSessionCount() const { return FMaxSessionCount; }

  bool LockTable(int32_t sessionID, TVZLockType lockType);
  bool UnlockTable(int32_t sessionID, TVZLockType lockType);
  bool IsTableLockedByAnyOtherSession(int32_t sessionID, TVZLockType lockType);
  // Whether no other session holds a lock that forbids `lockType` (with
  // `allowXIRWAfterSIRW`, another session's ltSIRW does not forbid ltXIRW).
  bool IsTableLockAllowed(int32_t sessionID, TVZLockType lockType, bool allowXIRWAfterSIRW);

  bool LockRecord(int32_t sessionID, TVZPageItemID recordID);
  bool UnlockRecord(int32_t sessionID, TVZPageItemID recordID);
  bool IsRecordLockedByAnyOtherSession(int32_t sessionID, TVZPageItemID recordID);

  bool LockFile();
  bool UnlockFile();

 private:
  void RequireOpened(int32_t errorCode) const;
  bool IsSlot(int32_t sessionID) const { return sessionID >= 0 && sessionID < FMaxSessionCount; }
  int32_t LockByteNo(TVZLockType lockType, int32_t sessionID) const;
  int32_t RecordSlotPosition(int32_t sessionID) const {
    return 6 * FMaxSessionCount + 6 * sessionID;
  }

  TVZInternalDBDirectAccessFile FHandle;
  int32_t FMaxSessionCount = 0;
};

}  // namespace vz
