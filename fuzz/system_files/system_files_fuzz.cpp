// Opens arbitrary bytes as a database and walks its system files the way a session does:
// connect (system directory, sessions file, table list), list and open the tables, read
// each table's metadata and state files, take and release a table lock, and change the
// table list. Any input must end in results or engine errors, never in a crash, a hang
// or an access outside the file's pages. The password "fuzz" opens the encrypted seeds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "storage/exception.h"
#include "storage/system_files/disk_database_data.h"

namespace {

constexpr size_t kMaxTables = 16;

void ReadTableFile(vz::TVZDiskPageManager& pageManager, int32_t startPageNo, vz::TVZPageType type) {
  try {
    vz::TVZInternalDBTransactedAccessFile file(pageManager, type);
    file.OpenFile(startPageNo);
    file.ReadContent(0);
  } catch (const vz::EVZException&) {
  }
}

void LockTable(vz::TVZDiskDatabaseData& data, int32_t sessionID, int32_t locksPageNo) {
  try {
    vz::TVZTableLocksFile locks(*data.GetPageManager());
    locks.OpenFile(locksPageNo);
    data.GetTableLockManager()->LockTable(sessionID, vz::TVZLockType::ltS, locks, 1, 0);
    data.GetTableLockManager()->UnlockTable(sessionID, vz::TVZLockType::ltS, locks);
  } catch (const vz::EVZException&) {
  }
}

void WalkSystemFiles(const std::string& path, bool multiUser) {
  vz::TVZDiskDatabaseData data(path);
  data.SetPassword({"fuzz", vz::TVZCryptoAlgorithm::craRijndael_128});
  data.SetLockRetry(1, 0);
  vz::TVZSessionConnection session;
  session.MultiUser = multiUser;
  data.ConnectSession(session);
  try {
    std::vector<std::string> names;
    data.GetTablesList(names);
    data.GetDBFileConnectionsCount();
    for (size_t i = 0; i < names.size() && i < kMaxTables; ++i) {
      const vz::TVZTableListItem table = data.OpenTable(names[i]);
      ReadTableFile(*data.GetPageManager(), table.MetaDataFilePageNo,
                    vz::TVZPageType::ptTableMetaData);
      ReadTableFile(*data.GetPageManager(), table.MostUpdatedFilePageNo,
                    vz::TVZPageType::ptTableMostUpdated);
      LockTable(data, session.SessionID, table.LocksFilePageNo);
    }
    if (!names.empty()) data.RenameTable(names.front(), "renamed");
    data.AddTable(99, "added", -1, -1, -1);
    data.RemoveTable("added");
  } catch (const vz::EVZException&) {
  }
  data.DisconnectSession(session);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int descriptor = memfd_create("vz-fuzz-sysfiles", 0);
  if (descriptor < 0) return 0;
  if (write(descriptor, data, size) == static_cast<ssize_t>(size)) {
    const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
    try {
      // The last byte chooses the mode, so both connect paths are walked.
      WalkSystemFiles(path, size > 0 && (data[size - 1] & 1) != 0);
    } catch (const vz::EVZException&) {
    }
  }
  close(descriptor);
  return 0;
}
