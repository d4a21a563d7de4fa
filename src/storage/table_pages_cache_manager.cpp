/*
 * Keeps, per session, a stack of work tables and, per table, counts of held shared and read-write
 * locks plus the loaded change state. Every public method takes FLock. All of them except
 * GetWorkTableState go through TableInfo, which creates a table's entry on first mention;
 * GetWorkTableState only looks entries up. Dropping the last lock of both kinds clears the loaded
 * state, so the next SetIsMostUpdatedLoaded records a fresh one.
 */
#include "storage/table_pages_cache_manager.h"

namespace vz {

// The caller holds FLock. operator[] creates the session entry as well; a new table entry starts
// unlocked, not loaded, with state -1.
TVZDTPCTableInfo& TVZDiskTablePagesCacheManager::TableInfo(int32_t sessionID, int32_t tableID) {
  std::vector<TVZDTPCTableInfo>& tables = FSessions[sessionID].FTableInfo;
  for (TVZDTPCTableInfo& info : tables) {
    if (info.TableID == tableID) return info;
  }
  tables.push_back({tableID, 0, 0, false, -1});
  return tables.back();
}

// When both counts are back at 0 the table's state is no longer known.
void TVZDiskTablePagesCacheManager::ForgetIfUnlocked(TVZDTPCTableInfo& info) {
  if (info.TableSLockCount > 0 || info.TableRWLockCount > 0) return;
  info.IsMostUpdatedLoaded = false;
  info.TableState = -1;
}

void TVZDiskTablePagesCacheManager::BeginWorkWithTable(int32_t sessionID, int32_t tableID) {
  std::lock_guard guard(FLock);
  FSessions[sessionID].FWorkTableIDs.push_back(tableID);
}

void TVZDiskTablePagesCacheManager::EndWorkWithTable(int32_t sessionID) {
  std::lock_guard guard(FLock);
  std::vector<int32_t>& stack = FSessions[sessionID].FWorkTableIDs;
  // Ending work on an empty stack does nothing.
  if (!stack.empty()) stack.pop_back();
}

void TVZDiskTablePagesCacheManager::TableIsSLocked(int32_t sessionID, int32_t tableID) {
  std::lock_guard guard(FLock);
  TableInfo(sessionID, tableID).TableSLockCount++;
}

void TVZDiskTablePagesCacheManager::LockDropped(int32_t sessionID, int32_t tableID,
                                                int32_t TVZDTPCTableInfo::*lockCount) {
  TVZDTPCTableInfo& info = TableInfo(sessionID, tableID);
  // Counts never go below 0, and an unlock without a matching lock still forgets the state. With
  // two S locks and one RW lock, the RW count of 1 keeps the state after both S unlocks; the RW
  // unlock then clears it.
  if (info.*lockCount > 0) info.*lockCount -= 1;
  ForgetIfUnlocked(info);
}

void TVZDiskTablePagesCacheManager::TableIsSUnlocked(int32_t sessionID, int32_t tableID) {
  std::lock_guard guard(FLock);
  LockDropped(sessionID, tableID, &TVZDTPCTableInfo::TableSLockCount);
}

void TVZDiskTablePagesCacheManager::TableIsRWLocked(int32_t sessionID, int32_t tableID) {
  std::lock_guard guard(FLock);
  TableInfo(sessionID, tableID).TableRWLockCount++;
}

void TVZDiskTablePagesCacheManager::TableIsRWUnlocked(int32_t sessionID, int32_t tableID) {
  std::lock_guard guard(FLock);
  LockDropped(sessionID, tableID, &TVZDTPCTableInfo::TableRWLockCount);
}

void TVZDiskTablePagesCacheManager::SetIsMostUpdatedLoaded(int32_t sessionID, int32_t tableID,
                                                           int32_t tableState) {
  std::lock_guard guard(FLock);
  TVZDTPCTableInfo& info = TableInfo(sessionID, tableID);
  if (info.IsMostUpdatedLoaded) return;
  info.IsMostUpdatedLoaded = true;
  info.TableState = tableState;
}

bool TVZDiskTablePagesCacheManager::GetWorkTableState(int32_t sessionID, int32_t& tableID,
                                                      int32_t& tableState) const {
  std::lock_guard guard(FLock);
  const auto session = FSessions.find(sessionID);
  if (session == FSessions.end() || session->second.FWorkTableIDs.empty()) return false;
  tableID = session->second.FWorkTableIDs.back();
  for (const TVZDTPCTableInfo& info : session->second.FTableInfo) {
    if (info.TableID != tableID) continue;
    // Only the innermost work table is checked. Without a lock or a loaded state this returns
    // false, though tableID has already been set.
    if ((info.TableSLockCount == 0 && info.TableRWLockCount == 0) || !info.IsMostUpdatedLoaded)
      return false;
    tableState = info.TableState;
    return true;
  }
  return false;
}

}  // namespace vz
