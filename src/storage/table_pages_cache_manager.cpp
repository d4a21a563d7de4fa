#include "storage/table_pages_cache_manager.h"

namespace vz {

TVZDTPCTableInfo& TVZDiskTablePagesCacheManager::TableInfo(int32_t sessionID, int32_t tableID) {
  std::vector<TVZDTPCTableInfo>& tables = FSessions[sessionID].FTableInfo;
  for (TVZDTPCTableInfo& info : tables) {
    if (info.TableID == tableID) return info;
  }
  tables.push_back({tableID, 0, 0, false, -1});
  return tables.back();
}

void TVZDiskTablePagesCacheManager::ForgetIfUnlocked(TVZDTPCTableInfo& info) {
  if (info.TableSLockCount > 0 || info.TableRWLockCount > 0) return;
  info.IsMostUpdatedLoaded = false;
  info.TableState = -1;
}

void TVZDiskTablePagesCacheManager::BeginWorkWithTable(int32_t sessionID, int32_t tableID) {
  FSessions[sessionID].FWorkTableIDs.push_back(tableID);
}

void TVZDiskTablePagesCacheManager::EndWorkWithTable(int32_t sessionID) {
  std::vector<int32_t>& stack = FSessions[sessionID].FWorkTableIDs;
  if (!stack.empty()) stack.pop_back();
}

void TVZDiskTablePagesCacheManager::TableIsSLocked(int32_t sessionID, int32_t tableID) {
  TableInfo(sessionID, tableID).TableSLockCount++;
}

void TVZDiskTablePagesCacheManager::TableIsSUnlocked(int32_t sessionID, int32_t tableID) {
  TVZDTPCTableInfo& info = TableInfo(sessionID, tableID);
  if (info.TableSLockCount > 0) info.TableSLockCount--;
  ForgetIfUnlocked(info);
}

void TVZDiskTablePagesCacheManager::TableIsRWLocked(int32_t sessionID, int32_t tableID) {
  TableInfo(sessionID, tableID).TableRWLockCount++;
}

void TVZDiskTablePagesCacheManager::TableIsRWUnlocked(int32_t sessionID, int32_t tableID) {
  TVZDTPCTableInfo& info = TableInfo(sessionID, tableID);
  if (info.TableRWLockCount > 0) info.TableRWLockCount--;
  ForgetIfUnlocked(info);
}

void TVZDiskTablePagesCacheManager::SetIsMostUpdatedLoaded(int32_t sessionID, int32_t tableID, int32_t tableState) {
  TVZDTPCTableInfo& info = TableInfo(sessionID, tableID);
  if (info.IsMostUpdatedLoaded) return;
  info.IsMostUpdatedLoaded = true;
  info.TableState = tableState;
}

bool TVZDiskTablePagesCacheManager::GetWorkTableState(int32_t sessionID, int32_t& tableState) const {
  const auto session = FSessions.find(sessionID);
  if (session == FSessions.end() || session->second.FWorkTableIDs.empty()) return false;
  const int32_t tableID = session->second.FWorkTableIDs.back();
  for (const TVZDTPCTableInfo& info : session->second.FTableInfo) {
    if (info.TableID != tableID) continue;
    if ((info.TableSLockCount == 0 && info.TableRWLockCount == 0) || !info.IsMostUpdatedLoaded) return false;
    tableState = info.TableState;
    return true;
  }
  return false;
}

}  // namespace vz
