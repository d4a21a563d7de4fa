// The table and record locks each session of this process holds on one database, and the
// protocol that takes and releases them in the tables' locks files.
//
// A lock is held physically once (its byte in the locks file) and counted per repeated
// request; the byte goes when the count drops to zero. In a database that no other
// process can reach (opened exclusively, or single-user, which claims every session slot)
// locks are only counted. Transactions in multi-user mode:
//   writing a table          ltXIRW (taken by the table layer)
//   AddRWLocksBeforeCommit   ltRW on every table held ltXIRW, or none of them
//   ClearTransactionLocks    ltSIRW kept on those tables; ltXIRW and ltRW released
//
// ltX has no byte in the locks file. Between processes it is taken when no other session
// holds any lock on the table, as the bytes of ltXIRW and ltRW, which keep every other
// session from reading (ltS) and writing (ltXIRW) the table and from taking ltX itself; other
// sessions may still open it (ltIS). While a session holds ltX, its other locks on that
// table need no byte of their own.
//
// Thread-safe: FCSect guards the bookkeeping and is released while waiting between tries.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "storage/page_item_id.h"
#include "storage/system_files/lock_type.h"
#include "storage/system_files/table_locks_file.h"

namespace vz {

class TVZDiskPageManager;

struct TVZTableLockItem {
  TVZLockType LockType = TVZLockType::ltIS;
  int32_t LocksFilePageNo = -1;
  int32_t Count = 0;
  bool IsPhysical = false;
  bool AllowXIRWAfterSIRW = false;
  // ltX only: the bytes it took in the locks file.
  bool HoldsXIRWByte = false;
  bool HoldsRWByte = false;
};

using TVZTableLockList = std::vector<TVZTableLockItem>;

class TVZDatabaseTableLockManager {
 public:
  TVZDatabaseTableLockManager(int32_t maxSessionCount, TVZDiskPageManager& pageManager);

  // Raises 20200 for a session beyond the file's slots, 20203 when the lock cannot be had
  // within `tryCount` attempts.
  void LockTable(int32_t sessionID, TVZLockType lockType, TVZTableLocksFile& tableLocksFile,
                 int tryCount, int delayMS, bool noThreadLock = false,
                 bool allowXIRWAfterSIRW = false);
  // Raises 20202 for a lock the session does not hold (unless `ignoreIfNoLock`) and 20204
  // when its byte cannot be released. `ignoreCount` drops every hold at once.
  void UnlockTable(int32_t sessionID, TVZLockType lockType, TVZTableLocksFile& tableLocksFile,
                   bool ignoreIfNoLock = false, bool ignoreCount = false);
  void LockRecord(int32_t sessionID, TVZTableLocksFile& tableLocksFile, TVZPageItemID recordID,
                  int tryCount, int delayMS);
  void UnlockRecord(int32_t sessionID, TVZTableLocksFile& tableLocksFile, TVZPageItemID recordID);
  bool IsRecordLocked(int32_t sessionID, TVZTableLocksFile& tableLocksFile, TVZPageItemID recordID);

  // False (with no ltRW taken) when one of the upgrades failed.
  bool AddRWLocksBeforeCommit(int32_t sessionID);
  void ClearTransactionLocks(int32_t sessionID);
  // Drops every lock of a session that leaves.
  void ReleaseSessionLocks(int32_t sessionID);
  // Drops every lock the session holds on the table of `tableLocksFile`, for a table being
  // dropped: its locks file's pages go back to the free space, and a byte left locked there
  // would stand for a lock on whatever table gets those pages next.
  void ReleaseTableLocks(int32_t sessionID, TVZTableLocksFile& tableLocksFile);

  // The attempts and waits of the commit's upgrades (100 x 900 ms unless changed).
  void SetTransactionLockRetry(int tryCount, int delayMS) {
    FTransactionTryCount = tryCount;
    FTransactionDelayMS = delayMS;
  }

  const TVZTableLockList& GetSessionLocks(int32_t sessionID) const;
  int32_t GetMaxSessionCount() const { return FMaxSessionCount; }

 private:
  bool LocksAreLocalOnly() const;
  TVZTableLockList& SessionLocks(int32_t sessionID);
  TVZTableLockItem* FindLock(int32_t sessionID, TVZLockType lockType, int32_t locksFilePageNo);
  // One attempt under the locks file's lock: true when the byte was taken.
  bool TryPhysicalLock(int32_t sessionID, TVZTableLocksFile& file, TVZTableLockItem& item);
  // One attempt at ltX (see above).
  bool TryExclusiveLock(int32_t sessionID, TVZTableLocksFile& file, TVZTableLockItem& item);
  void WaitBeforeRetry(std::unique_lock<std::recursive_mutex>& guard, int delayMS);
  // The tables (locks-file start pages) on which the session holds `lockType`.
  std::vector<int32_t> TablesHolding(int32_t sessionID, TVZLockType lockType) const;

  std::vector<TVZTableLockList> FSessionLockList;
  int32_t FMaxSessionCount;
  int FTransactionTryCount = 100;
  int FTransactionDelayMS = 900;
  std::recursive_mutex FCSect;
  TVZDiskPageManager& LPageManager;
};

}  // namespace vz
