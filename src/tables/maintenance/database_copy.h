// Copies every table of a database file into a new, empty database file: definitions (columns,
// indexes, constraints), the rows in storage order, their BLOB values, the index entries and
// the auto-increment counters. The new file gets pages only as the copy needs them, so it has
// no free pages; its password, cipher and page geometry are those it was created with.
//
// Two ways of reading the source:
//   exact   (compacting, changing settings): every table must read whole; anything that
//           cannot be read, or a table whose rows do not add up to its record count, raises
//           and the copy stops.
//   salvage (repairing): what can be read is kept and every loss goes to the log. The
//           records are taken from every page that carries the table's id and passes the
//           record page check (marked used, or listed by the record page index), so a
//           damaged page index loses nothing; a row whose BLOB value cannot be read is left
//           out (kept without it, it would be a row that never was); a row that would give a
//           unique index a second equal key goes to a table of its own, "<table>_duplicates".
//           Every loss leaves a log line; a row that reads whole is never lost.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "storage/disk_page_manager.h"
#include "storage/system_files/disk_database_data.h"

namespace vz {

class TVZDatabaseCopy {
 public:
  // Called with the percentage done (0..100); answering false stops the copy with 20304.
  using TProgress = std::function<bool(int percentDone)>;

  // `source` is open (read-only is enough); `target` is a new database with a session
  // connected as `targetSessionID`.
  TVZDatabaseCopy(TVZDiskPageManager& source, TVZDiskDatabaseData& target, int32_t targetSessionID,
                  bool salvage);

  // Copies every table in the order of the source's table list and commits the target
  // with its buffers flushed.
  void CopyTables(const TProgress& progress = nullptr);

  // Salvage: one line per loss or repair, in the order found.
  const std::vector<std::string>& GetLog() const { return FLog; }

 private:
  class TTableCopy;

  // Salvage: the pages marked used that carry the record page type, found in one pass over
  // the file and sorted to the table whose id they carry, and the used pages that cannot be
  // read, with the reason.
  struct TRecordPageScan {
    struct TPage {
      int32_t PageNo;
      int32_t State;  // the page header's
    };
    std::map<int32_t, std::vector<TPage>> PagesOfTable;  // ascending page numbers
    std::map<int32_t, std::string> Unreadable;
  };
  // Made at the first call.
  const TRecordPageScan& RecordPageScan();

  void Log(std::string line) { FLog.push_back(std::move(line)); }

  TVZDiskPageManager& LSource;
  TVZDiskDatabaseData& LTarget;
  int32_t FTargetSessionID;
  bool FSalvage;
  // Salvaging a file a commit stopped in the middle of: rows caught half-changed are left out.
  bool FInterruptedCommit;
  std::vector<std::string> FLog;
  std::optional<TRecordPageScan> FRecordPageScan;
};

}  // namespace vz
