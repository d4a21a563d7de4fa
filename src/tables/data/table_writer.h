// Editing a table through a cursor: a record is inserted, updated or deleted together with
// its BLOB values and every index entry, the cursor's position and counted view follow the
// edit, and the constraints (NOT NULL, CHECK, UNIQUE, PRIMARY KEY) are checked before a
// record is stored.
//
// One writer per table data (TVZTableData::Writer), used under the table's lock.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tables/data/cursor.h"

namespace vz {

class TVZTableData;

class TVZTableWriter {
 public:
  explicit TVZTableWriter(TVZTableData& table) : FTable(table) {}
  TVZTableWriter(const TVZTableWriter&) = delete;
  TVZTableWriter& operator=(const TVZTableWriter&) = delete;

  // Each stores the cursor's current record (or deletes the current one) and answers
  // whether the record manager succeeded.
  bool InsertRecord(TVZCursor& cursor);
  bool UpdateRecord(TVZCursor& cursor);
  bool DeleteRecord(TVZCursor& cursor);
  // Before an insert: the counters are reloaded (multi-user) and the auto-increment
  // fields of the cursor's current record take their next values.
  void PrepareInsert(TVZCursor& cursor);
  // Whether storing the cursor's current record (as new, or over the current record)
  // would give a unique or primary index a second entry with its key (named in
  // `indexName`).
  bool IsUniqueConstraintFailed(TVZCursor& cursor, bool insertMode, std::string& indexName);
  // Raises the error of the first constraint the cursor's current record breaks (stored as
  // new, or over the current record).
  void CheckConstraints(TVZCursor& cursor, bool insertMode);
  // Whether two entries of the index have equal keys (keys holding a NULL never collide,
  // unless the index is primary).
  bool HasDuplicateEntries(int32_t sessionID, const TVZIndexDef& index);

 private:
  // What an update or delete of a stored record does first (under the lock): checks the
  // record manager and the cursor's buffer (raising nil-pointer errors with these codes),
  // follows the cursor's session and, in multi-user mode, takes in other sessions' counters
  // and temporary-index changes; answers the session id.
  int32_t BeginStoredRecordChange(TVZCursor& cursor, int32_t noManagerCode, int32_t noBufferCode);
  bool FindRecordAfterDelete(TVZCursor& cursor, TVZPageItemID& nextID);
  // The cursor's counted view follows its own edit of the record.
  void KeepBitmap(TVZCursor& cursor, int32_t stateBefore, const TVZPageItemID& recordID,
                  const uint8_t* record);
  void TakeOwnBlobValues(int32_t sessionID, std::span<uint8_t> record, const uint8_t* storedRecord);
  // Whether storing the cursor's current record would give the unique or primary index a
  // second entry with its key.
  bool HasDuplicateKey(TVZCursor& cursor, const TVZIndexDef& index, bool insertMode);

  TVZTableData& FTable;
  // Scratch buffer of the key search (used under the lock; never shrinks).
  std::vector<uint8_t> FEntryKey;
};

}  // namespace vz
