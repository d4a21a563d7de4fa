// Multi-user validity of cached pages. The table layer reports, per session, which table
// it is working on (a stack), the shared and read-write locks it holds on tables and the
// table's change state as loaded from disk. A cached page is valid for a session when the
// table state recorded on the page for that session equals the current one.
//
// Thread-safe with a lock of its own: table data objects of different tables report here
// under their own locks while the page manager asks under its page lock. The lock is a
// leaf: nothing else is taken while it is held.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace vz {

struct TVZDTPCTableInfo {
  int32_t TableID = 0;
  int32_t TableSLockCount = 0;
  int32_t TableRWLockCount = 0;
  bool IsMostUpdatedLoaded = false;
  int32_t TableState = -1;
};

struct TVZDTPCSessionInfo {
  std::vector<TVZDTPCTableInfo> FTableInfo;
  std::vector<int32_t> FWorkTableIDs;
};

class TVZDiskTablePagesCacheManager {
 public:
  void BeginWorkWithTable(int32_t sessionID, int32_t tableID);
  void EndWorkWithTable(int32_t sessionID);
  void TableIsSLocked(int32_t sessionID, int32_t tableID);
  void TableIsSUnlocked(int32_t sessionID, int32_t tableID);
  void TableIsRWLocked(int32_t sessionID, int32_t tableID);
  void TableIsRWUnlocked(int32_t sessionID, int32_t tableID);
  // Keeps the first state given until the table's locks are all dropped.
  void SetIsMostUpdatedLoaded(int32_t sessionID, int32_t tableID, int32_t tableState);
  // The innermost work table and its state, when the session holds a lock on it and its
  // state is loaded.
  bool GetWorkTableState(int32_t sessionID, int32_t& tableID, int32_t& tableState) const;

 private:
  TVZDTPCTableInfo& TableInfo(int32_t sessionID, int32_t tableID);
  void ForgetIfUnlocked(TVZDTPCTableInfo& info);
  void LockDropped(int32_t sessionID, int32_t tableID, int32_t TVZDTPCTableInfo::*lockCount);

  mutable std::mutex FLock;
  std::map<int32_t, TVZDTPCSessionInfo> FSessions;
};

}  // namespace vz
