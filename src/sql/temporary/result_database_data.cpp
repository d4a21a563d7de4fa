/*
 * Implements what the TEMP and MEMORY databases share: session bookkeeping, listing and finding
 * created tables, the object counter, commit and rollback, and the memory budgets for new tables.
 * The two subclasses differ only in which table-data class MakeTableData builds. Most methods hold
 * the database lock for their whole body.
 */
#include "sql/temporary/result_database_data.h"

#include <algorithm>

#include "sql/temporary/result_table_data.h"

namespace vz {

TVZResultDatabaseData::TVZResultDatabaseData(std::string databaseName)
    : TVZDatabaseData(std::move(databaseName)) {}

TVZResultDatabaseData::~TVZResultDatabaseData() {
  // Every remaining table goes with the database, its temporary files included.
  ClearTableDataList();
}

void TVZResultDatabaseData::ConnectSession(TVZSessionConnection& session) {
  auto lock = Lock();
  // A session that connects twice is listed once. Connecting also clears the session's
  // RepairNeeded flag.
  if (std::find(FSessionList.begin(), FSessionList.end(), &session) == FSessionList.end())
    FSessionList.push_back(&session);
  session.RepairNeeded = false;
}

void TVZResultDatabaseData::DisconnectSession(TVZSessionConnection& session) {
  auto lock = Lock();
  std::erase(FSessionList, &session);
}

void TVZResultDatabaseData::GetTablesList(std::vector<std::string>& list) {
  auto lock = Lock();
  list.clear();
  for (const auto& tableData : FTableDataList) {
    const auto* table = dynamic_cast<const TVZResultTableData*>(tableData.get());
    // Table-data objects made for a name but never created, or already deleted, are left out, as
    // are objects of other classes.
    if (table != nullptr && table->GetCreated()) list.push_back(table->GetTableName());
  }
}

bool TVZResultDatabaseData::TableExists(const std::string& tableName) {
  auto lock = Lock();
  const auto* table = dynamic_cast<const TVZResultTableData*>(FindTableData(tableName));
  return table != nullptr && table->GetCreated();
}

std::unique_ptr<TVZBaseTableData> TVZResultDatabaseData::CreateTableData(
    const std::string& tableName, TVZTableDataFactory&) {
  // The factory is not used: the subclass alone decides the table class.
  return MakeTableData(tableName);
}

int32_t TVZResultDatabaseData::GetNewObjectId() {
  auto lock = Lock();
  return ++FLastObjectID;
}

void TVZResultDatabaseData::Commit(int32_t sessionID, bool) {
  auto lock = Lock();
  for (const auto& tableData : FTableDataList) {
    // doFlushBuffers is ignored. Each table writes the session's pending index page changes.
    if (auto* table = dynamic_cast<TVZResultTableData*>(tableData.get()))
      table->ApplyChanges(sessionID, false);
  }
}

void TVZResultDatabaseData::Rollback(int32_t sessionID) {
  auto lock = Lock();
  for (const auto& tableData : FTableDataList) {
    if (auto* table = dynamic_cast<TVZResultTableData*>(tableData.get()))
      table->CancelChanges(sessionID, false);
  }
  // Each table's pending page changes are cancelled before the base class rolls back its table
  // data.
  RollbackTableData(sessionID);
}

void TVZResultDatabaseData::SetLimits(std::optional<TVZTemporaryLimits> limits) {
  auto lock = Lock();
  FLimits = limits;
}

TVZTemporaryLimits TVZResultDatabaseData::LimitsForNewTable() {
  auto lock = Lock();
  // Without set limits, free memory is measured anew on each call, so each table gets its budget
  // from what is free when it is made.
  return FLimits ? *FLimits : TVZTemporaryLimits::FromFreeMemory();
}

std::unique_ptr<TVZBaseTableData> TVZTemporaryDatabaseData::MakeTableData(
    const std::string& tableName) {
  return std::make_unique<TVZTemporaryTableData>(this, tableName, LimitsForNewTable());
}

std::unique_ptr<TVZBaseTableData> TVZMemoryDatabaseData::MakeTableData(
    const std::string& tableName) {
  return std::make_unique<TVZMemoryTableData>(this, tableName, LimitsForNewTable());
}

}  // namespace vz
