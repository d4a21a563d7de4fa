/*
 * Keeps each session's table locks as a list of counted items. In multi-user, non-exclusive mode
 * it mirrors them as byte locks in the table's locks file, taken under that file's short-term
 * lock. Locking the same type on the same table again only raises the count; the byte is set on
 * the first lock and freed when the count reaches zero. An X lock is held physically as the XIRW
 * and RW bytes. The commit helpers add RW next to each XIRW, and afterwards trade XIRW for SIRW
 * and drop RW.
 */
#include "storage/system_files/database_table_lock_manager.h"

#include <algorithm>

#include "platform/random_source.h"
#include "platform/scope_guard.h"
#include "storage/disk_page_manager.h"
#include "storage/exception.h"

namespace vz {
namespace {

[[noreturn]] void RaiseNoSessionSlot() {
  throw EVZException(20200,
                     "Cannot set table lock. Try to repair database or to increase number of "
                     "allowed connections");
}

}  // namespace

// Keeps at least one list, so session 0 has a place even when maxSessionCount is zero;
// SessionLocks checks every id against this size.
TVZDatabaseTableLockManager::TVZDatabaseTableLockManager(int32_t maxSessionCount,
                                                         TVZDiskPageManager& pageManager)
    : FSessionLockList(static_cast<size_t>(std::max(maxSessionCount, 1))),
      FMaxSessionCount(maxSessionCount),
      LPageManager(pageManager) {}

bool TVZDatabaseTableLockManager::LocksAreLocalOnly() const {
  // With exclusive or single-user access, table locks are only counted in the list and record
  // locks are skipped.
  return LPageManager.GetExclusive() || !LPageManager.GetMultiUser();
}

TVZTableLockList& TVZDatabaseTableLockManager::SessionLocks(int32_t sessionID) {
  if (sessionID < 0 || sessionID >= static_cast<int32_t>(FSessionLockList.size()))
    RaiseNoSessionSlot();
  return FSessionLockList[static_cast<size_t>(sessionID)];
}

const TVZTableLockList& TVZDatabaseTableLockManager::GetSessionLocks(int32_t sessionID) const {
  return const_cast<TVZDatabaseTableLockManager*>(this)->SessionLocks(sessionID);
}

TVZTableLockItem* TVZDatabaseTableLockManager::FindLock(int32_t sessionID, TVZLockType lockType,
                                                        int32_t locksFilePageNo) {
  for (TVZTableLockItem& item : SessionLocks(sessionID)) {
    if (item.LocksFilePageNo == locksFilePageNo && item.LockType == lockType) return &item;
  }
  return nullptr;
}

bool TVZDatabaseTableLockManager::TryPhysicalLock(int32_t sessionID, TVZTableLocksFile& file,
                                                  TVZTableLockItem& item) {
  if (!file.LockFile()) return false;
  TScopeGuard release([&file] { file.UnlockFile(); });
  if (item.LockType == TVZLockType::ltX) return TryExclusiveLock(sessionID, file, item);
  if (!file.IsTableLockAllowed(sessionID, item.LockType, item.AllowXIRWAfterSIRW)) return false;
  // The check above passed under the same short-term lock, so failing to set the byte is raised as
  // an error instead of leading to a retry.
  if (!file.LockTable(sessionID, item.LockType)) throw EVZException(20203, "Cannot set table lock");
  return true;
}

bool TVZDatabaseTableLockManager::TryExclusiveLock(int32_t sessionID, TVZTableLocksFile& file,
                                                   TVZTableLockItem& item) {
  for (const TVZLockType other : {TVZLockType::ltIS, TVZLockType::ltS, TVZLockType::ltSIRW,
                                  TVZLockType::ltXIRW, TVZLockType::ltRW, TVZLockType::ltU}) {
    // Any of these six types held by another session blocks X; another session's X shows up here
    // through its XIRW and RW bytes.
    if (file.IsTableLockedByAnyOtherSession(sessionID, other)) return false;
  }
  const auto holdsByte = [&](TVZLockType lockType) {
    const TVZTableLockItem* held = FindLock(sessionID, lockType, item.LocksFilePageNo);
    return held != nullptr && held->IsPhysical;
  };
  // A byte the session already holds through its own physical XIRW or RW item is not taken again,
  // and these flags tell UnlockTable which bytes belong to the X item: with XIRW held, only RW is
  // locked, and later only RW is freed.
  item.HoldsXIRWByte = !holdsByte(TVZLockType::ltXIRW);
  item.HoldsRWByte = !holdsByte(TVZLockType::ltRW);
  if (item.HoldsXIRWByte && !file.LockTable(sessionID, TVZLockType::ltXIRW))
    throw EVZException(20203, "Cannot set table lock");
  if (item.HoldsRWByte && !file.LockTable(sessionID, TVZLockType::ltRW)) {
    // Gives back the XIRW byte just taken, so a failed X leaves nothing physical behind.
    if (item.HoldsXIRWByte) file.UnlockTable(sessionID, TVZLockType::ltXIRW);
    throw EVZException(20203, "Cannot set table lock");
  }
  return true;
}

void TVZDatabaseTableLockManager::WaitBeforeRetry(std::unique_lock<std::recursive_mutex>& guard,
                                                  int delayMS) {
  // The mutex is given up during the sleep only when this guard took it; with noThreadLock the
  // caller's hold stays in place.
  const bool held = guard.owns_lock();
  if (held) guard.unlock();
  // Waits half the delay plus a random part of up to another half, so a delay of 100 waits at
  // least 50 ms.
  SleepMilliseconds(delayMS / 2 + RandomInRange(0, delayMS / 2 - 1));
  if (held) guard.lock();
}

void TVZDatabaseTableLockManager::LockTable(int32_t sessionID, TVZLockType lockType,
                                            TVZTableLocksFile& tableLocksFile, int tryCount,
                                            int delayMS, bool noThreadLock,
                                            bool allowXIRWAfterSIRW) {
  std::unique_lock guard(FCSect, std::defer_lock);
  if (!noThreadLock) guard.lock();
  const int32_t locksFilePageNo = tableLocksFile.StartPageNo();
  // Same session, type and table: only the count rises and nothing is locked again.
  if (TVZTableLockItem* held = FindLock(sessionID, lockType, locksFilePageNo)) {
    held->Count++;
    return;
  }
  TVZTableLockItem item{lockType, locksFilePageNo, 1, false, allowXIRWAfterSIRW};
  // A session that holds X on the table needs no further physical lock there, so weaker locks are
  // only counted.
  if (LocksAreLocalOnly() || (lockType != TVZLockType::ltX &&
                              FindLock(sessionID, TVZLockType::ltX, locksFilePageNo) != nullptr)) {
    SessionLocks(sessionID).push_back(item);
    return;
  }
  // The file has no byte for a session id at or beyond its own slot count.
  if (sessionID >= tableLocksFile.GetMaxSessionCount()) RaiseNoSessionSlot();
  // Makes at least one attempt even when tryCount is zero or negative.
  for (int attempt = 0; attempt < std::max(tryCount, 1); ++attempt) {
    if (attempt > 0) WaitBeforeRetry(guard, delayMS);
    if (TryPhysicalLock(sessionID, tableLocksFile, item)) {
      item.IsPhysical = true;
      SessionLocks(sessionID).push_back(item);
      return;
    }
  }
  throw EVZException(20203, "Cannot set table lock");
}

void TVZDatabaseTableLockManager::UnlockTable(int32_t sessionID, TVZLockType lockType,
                                              TVZTableLocksFile& tableLocksFile,
                                              bool ignoreIfNoLock, bool ignoreCount) {
  std::lock_guard guard(FCSect);
  TVZTableLockList& locks = SessionLocks(sessionID);
  TVZTableLockItem* found = FindLock(sessionID, lockType, tableLocksFile.StartPageNo());
  if (found == nullptr) {
    if (ignoreIfNoLock) return;
    throw EVZException(20202, "Cannot remove table lock. Lock not found");
  }
  // FindLock scans this same vector, so the pointer's offset from data() gives the iterator to
  // erase.
  auto item = locks.begin() + (found - locks.data());
  // With ignoreCount the lock goes whatever its count; otherwise a count of 2 becomes 1 and the
  // lock stays.
  item->Count = ignoreCount ? 0 : item->Count - 1;
  if (item->Count > 0) return;
  // Copied before erase invalidates the item, because its byte flags are needed below.
  const TVZTableLockItem released = *item;
  locks.erase(item);
  if (!released.IsPhysical) return;
  if (!LPageManager.RetryFileLock([&] { return tableLocksFile.LockFile(); }))
    throw EVZException(20204, "Cannot unlock table");
  bool unlocked = true;
  // Both bytes are tried even when the first unlock fails, and the file is unlocked before the
  // combined failure is raised.
  if (lockType == TVZLockType::ltX) {
    if (released.HoldsXIRWByte)
      unlocked = tableLocksFile.UnlockTable(sessionID, TVZLockType::ltXIRW);
    if (released.HoldsRWByte)
      unlocked = tableLocksFile.UnlockTable(sessionID, TVZLockType::ltRW) && unlocked;
  } else {
    unlocked = tableLocksFile.UnlockTable(sessionID, lockType);
  }
  tableLocksFile.UnlockFile();
  if (!unlocked) throw EVZException(20204, "Cannot unlock table");
}

void TVZDatabaseTableLockManager::LockRecord(int32_t sessionID, TVZTableLocksFile& tableLocksFile,
                                             TVZPageItemID recordID, int tryCount, int delayMS) {
  std::unique_lock guard(FCSect);
  if (LocksAreLocalOnly()) return;
  for (int attempt = 0; attempt < std::max(tryCount, 1); ++attempt) {
    if (attempt > 0) WaitBeforeRetry(guard, delayMS);
    // Failing to get the short-term lock counts as a failed attempt.
    if (!tableLocksFile.LockFile()) continue;
    // Tested and set under one short-term lock, so no other session can lock the record in
    // between.
    const bool locked = !tableLocksFile.IsRecordLockedByAnyOtherSession(sessionID, recordID) &&
                        tableLocksFile.LockRecord(sessionID, recordID);
    tableLocksFile.UnlockFile();
    if (locked) return;
  }
  throw EVZException(20205, "Cannot lock record");
}

void TVZDatabaseTableLockManager::UnlockRecord(int32_t sessionID, TVZTableLocksFile& tableLocksFile,
                                               TVZPageItemID recordID) {
  std::lock_guard guard(FCSect);
  if (LocksAreLocalOnly()) return;
  if (!tableLocksFile.UnlockRecord(sessionID, recordID))
    throw EVZException(20206, "Cannot unlock record");
}

bool TVZDatabaseTableLockManager::IsRecordLocked(int32_t sessionID,
                                                 TVZTableLocksFile& tableLocksFile,
                                                 TVZPageItemID recordID) {
  std::lock_guard guard(FCSect);
  if (LocksAreLocalOnly()) return false;
  return tableLocksFile.IsRecordLockedByAnyOtherSession(sessionID, recordID);
}

std::vector<int32_t> TVZDatabaseTableLockManager::TablesHolding(int32_t sessionID,
                                                                TVZLockType lockType) const {
  // The page numbers are copied out, so callers may lock and unlock while walking them.
  std::vector<int32_t> tables;
  for (const TVZTableLockItem& item : GetSessionLocks(sessionID)) {
    if (item.LockType == lockType) tables.push_back(item.LocksFilePageNo);
  }
  return tables;
}

bool TVZDatabaseTableLockManager::AddRWLocksBeforeCommit(int32_t sessionID) {
  std::unique_lock guard(FCSect);
  std::vector<int32_t> taken;
  // Covers only tables with XIRW and no RW yet; RW is taken with the transaction try count and
  // delay, without locking the mutex again, since it is held here.
  for (const int32_t locksFilePageNo : TablesHolding(sessionID, TVZLockType::ltXIRW)) {
    if (FindLock(sessionID, TVZLockType::ltRW, locksFilePageNo) != nullptr) continue;
    TVZTableLocksFile file(LPageManager);
    file.OpenFile(locksFilePageNo);
    try {
      LockTable(sessionID, TVZLockType::ltRW, file, FTransactionTryCount, FTransactionDelayMS,
                true);
      taken.push_back(locksFilePageNo);
    } catch (const EVZException&) {
      // Frees only the RW locks this call took; any RW held before the call stays.
      for (const int32_t undo : taken) {
        TVZTableLocksFile undoFile(LPageManager);
        undoFile.OpenFile(undo);
        UnlockTable(sessionID, TVZLockType::ltRW, undoFile, true, true);
        // A lock still listed after a forced release raises 20234 instead of returning false.
        if (FindLock(sessionID, TVZLockType::ltRW, undo) != nullptr)
          throw EVZException(20234, "Some table locks still exist");
      }
      return false;
    }
  }
  return true;
}

void TVZDatabaseTableLockManager::ClearTransactionLocks(int32_t sessionID) {
  std::unique_lock guard(FCSect);
  for (const int32_t locksFilePageNo : TablesHolding(sessionID, TVZLockType::ltXIRW)) {
    TVZTableLocksFile file(LPageManager);
    file.OpenFile(locksFilePageNo);
    // SIRW is set before XIRW and RW go, so the session keeps a lock on the table throughout;
    // allowXIRWAfterSIRW is passed as true.
    if (FindLock(sessionID, TVZLockType::ltSIRW, locksFilePageNo) == nullptr) {
      LockTable(sessionID, TVZLockType::ltSIRW, file, FTransactionTryCount, FTransactionDelayMS,
                true, true);
    }
    UnlockTable(sessionID, TVZLockType::ltXIRW, file, true, true);
    UnlockTable(sessionID, TVZLockType::ltRW, file, true, true);
  }
  for (const int32_t locksFilePageNo : TablesHolding(sessionID, TVZLockType::ltRW)) {
    TVZTableLocksFile file(LPageManager);
    file.OpenFile(locksFilePageNo);
    UnlockTable(sessionID, TVZLockType::ltRW, file, true, true);
  }
}

void TVZDatabaseTableLockManager::ReleaseTableLocks(int32_t sessionID,
                                                    TVZTableLocksFile& tableLocksFile) {
  std::unique_lock guard(FCSect);
  // A copy, since each UnlockTable erases from the session's list.
  const TVZTableLockList locks = GetSessionLocks(sessionID);
  for (const TVZTableLockItem& item : locks) {
    if (item.LocksFilePageNo == tableLocksFile.StartPageNo())
      UnlockTable(sessionID, item.LockType, tableLocksFile, true, true);
  }
}

void TVZDatabaseTableLockManager::ReleaseSessionLocks(int32_t sessionID) {
  std::unique_lock guard(FCSect);
  const TVZTableLockList locks = GetSessionLocks(sessionID);
  for (const TVZTableLockItem& item : locks) {
    TVZTableLocksFile file(LPageManager);
    file.OpenFile(item.LocksFilePageNo);
    UnlockTable(sessionID, item.LockType, file, true, true);
  }
}

}  // namespace vz
