/*
 * Keeps the per-database list of table-data objects. It finds them by name ignoring ASCII case,
 * creates them through the factory and drops them once no cursor uses them, all under the
 * recursive mutex FCSect.
 */
#include "storage/system_files/database_data.h"

#include <algorithm>
#include <stdexcept>

#include "platform/ascii_text.h"
#include "storage/retry_lock.h"

namespace vz {

TVZDatabaseData::TVZDatabaseData(std::string databaseName)
    : FDatabaseName(std::move(databaseName)), FTryCount(kLockTryCount), FDelayMS(kLockDelayMS) {}

TVZDatabaseData::~TVZDatabaseData() { ClearTableDataList(); }

std::unique_ptr<TVZBaseTableData> TVZDatabaseData::CreateTableData(const std::string& tableName,
                                                                   TVZTableDataFactory& factory) {
  return factory.CreateTableData(*this, tableName);
}

TVZBaseTableData* TVZDatabaseData::FindTableData(const std::string& tableName) {
  std::lock_guard guard(FCSect);
  for (const std::unique_ptr<TVZBaseTableData>& tableData : FTableDataList) {
    if (EqualsIgnoreAsciiCase(tableData->GetTableName(), tableName)) return tableData.get();
  }
  return nullptr;
}

TVZBaseTableData& TVZDatabaseData::FindOrCreateTableData(const std::string& tableName,
                                                         TVZTableDataFactory& factory) {
  std::lock_guard guard(FCSect);
  // FCSect is recursive, so FindTableData taking it again here does not deadlock, and other
  // threads see the find and the create as one step.
  if (TVZBaseTableData* found = FindTableData(tableName)) return *found;
  std::unique_ptr<TVZBaseTableData> created = CreateTableData(tableName, factory);
  // A null object from the factory leaves the list unchanged, and so does an exception from the
  // factory, because the push comes after it.
  if (created == nullptr) throw std::logic_error("table-data factory made no object");
  FTableDataList.push_back(std::move(created));
  return *FTableDataList.back();
}

void TVZDatabaseData::ReleaseTableData(TVZBaseTableData& tableData) {
  std::lock_guard guard(FCSect);
  if (tableData.IsInUse()) return;
  // Matched by address, not by name, so an object that is not in this list leaves the list
  // unchanged.
  std::erase_if(FTableDataList, [&](const std::unique_ptr<TVZBaseTableData>& listed) {
    return listed.get() == &tableData;
  });
}

bool TVZDatabaseData::HasSessions() {
  std::lock_guard guard(FCSect);
  return !FSessionList.empty();
}

void TVZDatabaseData::RollbackTableData(int32_t sessionID) {
  std::lock_guard guard(FCSect);
  for (const std::unique_ptr<TVZBaseTableData>& tableData : FTableDataList)
    tableData->Rollback(sessionID);
}

}  // namespace vz
