// The seam through which a database-data object owns table-data objects that the tables
// layer defines (the storage never links upward). One table-data object exists per table
// and database file in a process, shared by every cursor on that table:
//
//   cursor opens   -> TVZDatabaseData::FindOrCreateTableData (the factory makes it
//                     once) -> the table data opens the table for the cursor
//   cursor closes  -> the table data closes the table for the cursor
//                  -> TVZDatabaseData::ReleaseTableData (freed once no cursor uses it)
//   last session disconnects -> every table-data object is freed, before the page manager
//
// The database-data lock is taken before a table-data object's own lock, never after.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vz {

class TVZDatabaseData;

// What the database data needs of a table-data object: which table it serves and
// whether a cursor still uses it.
class TVZBaseTableData {
 public:
  virtual ~TVZBaseTableData() = default;
  // The name the table was opened by; lookups compare it ignoring ASCII case.
  virtual const std::string& GetTableName() const = 0;
  // True while at least one cursor has the table open.
  virtual bool IsInUse() const = 0;
  // The end of a session's transaction that dropped its changes: what the object keeps
  // for the session (counters, temporary indexes) follows the stored table again.
  virtual void Rollback(int32_t /*sessionID*/) {}
};

class TVZTableDataFactory {
 public:
  virtual ~TVZTableDataFactory() = default;
  // A table-data object for a table of the connected database `databaseData` that has
  // none yet, never null; called under the database-data lock. It may raise (an unknown
  // table, a damaged definition): then nothing is kept.
  virtual std::unique_ptr<TVZBaseTableData> CreateTableData(TVZDatabaseData& databaseData,
                                                            const std::string& tableName) = 0;
};

}  // namespace vz
