// The active-sessions file: a direct file of page type 5 with one byte per session slot
// (the maximum connections given when the database was created). The byte values are not
// used: byte s is the lock target of slot s, held by the process whose session has it.
//
//   multi-user:   a session locks the first free slot byte; its index is the session id
//   single-user:  the first session of a process locks every byte, so it succeeds only
//                 while no other process has a session
//
// Connecting and disconnecting run under the file's own short-term lock (the first byte
// of its start page).
#pragma once

#include <cstdint>

#include "storage/system_files/internal_db_direct_access_file.h"

namespace vz {

class TVZActiveSessionsFile {
 public:
  explicit TVZActiveSessionsFile(TVZDiskPageManager& pageManager);

  // Creates the file with `maxSessionCount` slots; returns its start page.
  int32_t CreateFile(int32_t maxSessionCount);
  void OpenFile(int32_t startPageNo);
  void CloseFile();

  // The first free slot, now held; 20094 when every slot is taken.
  int32_t MultiUserConnect();
  void MultiUserDisconnect(int32_t sessionID);
  // Holds every slot when none is taken; false otherwise.
  bool SingleUserConnect();
  void SingleUserDisconnect();
  // Slots held by anyone, this process included.
  int32_t GetDBFileConnectionsCount();

  int32_t GetMaxSessionCount() const { return FMaxSessionCount; }
  int32_t GetStartPageNo() const { return FHandle.GetStartPageNo(); }

 private:
  class TFileLock;

  TVZDiskPageManager& LPageManager;
  TVZInternalDBDirectAccessFile FHandle;
  int32_t FMaxSessionCount = 0;
};

}  // namespace vz
