// The engine's abstract session: one connection of a program to a database. The data
// access layer implements it (TVZLocalSession); cursors carry it so that every storage call
// goes with its session id. It also keeps the connection's named objects, among them the
// last auto-increment value it handed out per field (TVZSequenceValues).
//
// Connecting: the implementation passes FConnection to TVZDatabaseData::ConnectSession and
// copies SessionID, MultiUser and RepairNeeded back into FSessionID, FMultiUser and
// FRepairNeeded; FConnection stays listed there until DisconnectSession.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/system_files/database_data.h"
#include "tables/meta/sequence_values.h"

namespace vz {

class TVZSessionNamedObject {
 public:
  virtual ~TVZSessionNamedObject() = default;
  int32_t FObjectID = -1;
  std::string FName;
};

class TVZSessionNamedObjectSequenceValue : public TVZSessionNamedObject {
 public:
  int64_t FValue = 0;
};

class TVZBaseSession : public TVZSequenceValues {
 public:
  TVZBaseSession() = default;
  ~TVZBaseSession() override = default;
  TVZBaseSession(const TVZBaseSession&) = delete;
  TVZBaseSession& operator=(const TVZBaseSession&) = delete;

  virtual bool GetConnected() const = 0;
  virtual void SetConnected(bool value) = 0;
  virtual bool GetSuppressDBHeaderErrors() const { return false; }
  virtual void SetSuppressDBHeaderErrors(bool /*value*/) {}
  virtual void CreateDatabase() = 0;
  virtual void DeleteDatabase() {}
  virtual void RenameDatabase(const std::string& /*newDatabaseName*/) {}
  virtual void GetTablesList(std::vector<std::string>& list) = 0;
  virtual bool TableExists(const std::string& tableName) = 0;
  // Replaces the object with the same identifier, or with the same name when the
  // identifier is -1; otherwise adds it.
  virtual void SetObject(std::unique_ptr<TVZSessionNamedObject> value);
  // Case-insensitive; null when absent.
  virtual TVZSessionNamedObject* GetObjectByName(const std::string& objectName) const;
  virtual TVZSessionNamedObject* GetObjectByID(int32_t objectID) const;
  virtual void DeleteObject(int32_t objectID);
  virtual void StartTransaction() = 0;
  virtual void Commit(bool doFlushBuffers) = 0;
  virtual void Rollback() = 0;
  virtual void FlushBuffers() = 0;

  // TVZSequenceValues: the last auto-increment value per field object id.
  bool GetMultiUser() const override { return FMultiUser; }
  bool GetSequenceLastValue(int32_t objectID, int64_t& value) const override;
  void SetSequenceLastValue(int32_t objectID, int64_t value) override;

  std::string FDatabaseName;
  std::string FDatabaseFileName;
  int32_t FSessionID = -1;
  bool FInTransaction = false;
  bool FReadOnly = false;
  bool FExclusive = false;
  bool FInMemory = false;
  bool FLogin = false;
  void* FSessionHandle = nullptr;
  // Sorted by object identifier.
  std::vector<std::unique_ptr<TVZSessionNamedObject>> FSessionNamedObjectList;
  int32_t FMaxSessionCount = 0;
  bool FRepairNeeded = false;
  bool FMultiUser = false;
  std::string FSessionName;
  TVZSessionConnection FConnection;
};

}  // namespace vz
