// The in-process engine session: one connection of a database component to a database.
// Connecting binds it to the process's shared database-data object of its file (created by
// the first connection, freed after the last); everything else forwards to that object.
//
// Before connecting, set the alias (FDatabaseName), the file (FDatabaseFileName), the
// password, FReadOnly, FExclusive, FMultiUser, FSessionName and, for a new file, the page
// size, pages per extent and FMaxSessionCount. After connecting, FReadOnly, FRepairNeeded,
// FMultiUser, FSessionID and the file's settings hold what the file and the other
// connections of this process allow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "access/local/database_data_list.h"
#include "storage/crypto/crypto_algorithm.h"
#include "storage/system_files/disk_database_data.h"
#include "tables/data/base_session.h"

namespace vz {

class TVZLocalSession : public TVZBaseSession {
 public:
  // Sessions of `databases` (the process's list by default).
  explicit TVZLocalSession(TVZDatabaseDataList& databases = TVZDatabaseDataList::Instance());
  ~TVZLocalSession() override;

  bool GetConnected() const override { return FDatabaseData != nullptr; }
  // Connecting raises 20235 (single- and multi-user connections of one file), 20298 (a
  // password other than the one the file was opened with) and what the storage raises;
  // the session then stays unconnected. Disconnecting rolls back an open transaction.
  void SetConnected(bool value) override;
  // 20092 while a session of this process has the database open.
  void CreateDatabase() override;
  void GetTablesList(std::vector<std::string>& list) override;
  bool TableExists(const std::string& tableName) override;
  void StartTransaction() override { FInTransaction = true; }
  // Both raise 20229 outside a transaction.
  void Commit(bool doFlushBuffers) override;
  void Rollback() override;
  void FlushBuffers() override;

  TVZDatabaseData* GetDatabaseData() const { return FDatabaseData; }
  // The file's database data while connected to a file; null otherwise.
  TVZDiskDatabaseData* GetDiskDatabaseData() const;
  TVZDatabaseDataList& GetDatabaseDataList() const { return LDatabases; }

  TVZPassword FPassword;
  int32_t FPageSize = kDefaultPageSize;
  int32_t FPageCountInExtent = kDefaultPageCountInExtent;

 private:
  void Connect();
  void Disconnect();
  std::unique_ptr<TVZDiskDatabaseData> NewDiskDatabaseData() const;
  // Runs `action` on this session's database data, connecting for the time of the call
  // when the session is not connected.
  template <typename TAction>
  void WithDatabaseData(TAction action);

  TVZDatabaseDataList& LDatabases;
  TVZDatabaseData* FDatabaseData = nullptr;
};

}  // namespace vz
