// TVZDatabase: one connection to one database file, known inside its session by a
// database name (an alias such as "QL") through which datasets find it.
//
// Closed or connected: connected exactly while it holds an engine session (a
// TVZLocalSession). Open and Close change that; datasets open and close it through their
// session's OpenDatabase and CloseDatabase. Opening runs under the session lock; a failed
// Open leaves the database closed.
//
// Opening asks for a password when the file's is wrong or missing (the OnPassword handler,
// else the process-wide interaction unless SilentMode is on) and asks whether to repair a
// file that was not closed correctly. A read-only open never writes to the file: the
// repair and conversion questions are not asked then.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/components/component.h"
#include "storage/crypto/crypto_algorithm.h"

namespace vz {

class TVZDataSet;
class TVZLocalSession;
class TVZSession;

class TVZDatabase : public TVZComponent {
 public:
  using TVZPasswordEvent = std::function<void(TVZDatabase& sender, bool& doContinue)>;
  using TVZOnNeedRepairEvent = std::function<void(TVZDatabase& sender, bool& doRepair)>;

  explicit TVZDatabase(TVZComponent* owner = nullptr);
  // Closes the database and removes it from its session.
  ~TVZDatabase() override;

  void Open();
  void Close();
  bool GetConnected() const { return FHandle != nullptr; }
  void SetConnected(bool connected);

  // Creates the database file (the database must be closed); the file's settings come from
  // PageSize, PageCountInExtent, MaxConnections, Password and CryptoAlgorithm.
  void CreateDatabase();
  // Deletes the database file (the database must be closed).
  void DeleteDatabase();
  // Moves the database file to the new name, which then becomes DatabaseFileName (the
  // database must be closed); a file already there is never replaced.
  void RenameDatabase(const std::string& newDatabaseFileName);
  // Gives the pages past the last one in use back to the file system: through the open
  // connection, or, closed, by opening the file exclusively for the time of the call.
  void TruncateDatabase();

  // Closes every dataset that uses this database.
  void CloseDataSets();
  // "Duplicate database name '%s'" when another database of the session has the name.
  void ValidateName(const std::string& name);
  std::vector<std::string> GetTablesList();
  bool TableExists(const std::string& tableName);
  void StartTransaction();
  void Commit(bool doFlushBuffers = true);
  void Rollback();
  bool GetInTransaction() const;
  void FlushBuffers();

  const std::string& GetCurrentVersion() const { return FCurrentVersion; }
  const std::string& GetDatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& databaseName);
  const std::string& GetDatabaseFileName() const { return FDatabaseFileName; }
  void SetDatabaseFileName(const std::string& databaseFileName);
  const std::string& GetSessionName() const { return FSessionName; }
  void SetSessionName(const std::string& sessionName);
  // UTF-8 text; the engine gets it in the system code page.
  const std::string& GetPassword() const { return FPassword; }
  void SetPassword(const std::string& password) { FPassword = password; }
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }
  bool GetExclusive() const { return FExclusive; }
  void SetExclusive(bool exclusive) { FExclusive = exclusive; }
  bool GetMultiUser() const { return FMultiUser; }
  void SetMultiUser(bool multiUser) { FMultiUser = multiUser; }
  bool GetHandleShared() const { return FHandleShared; }
  void SetHandleShared(bool handleShared) { FHandleShared = handleShared; }
  bool GetKeepConnection() const { return FKeepConnection; }
  void SetKeepConnection(bool keepConnection);
  bool GetSilentMode() const { return FSilentMode; }
  void SetSilentMode(bool silentMode) { FSilentMode = silentMode; }
  bool GetNoRequestAutoRepair() const { return FNoRequestAutoRepair; }
  void SetNoRequestAutoRepair(bool value) { FNoRequestAutoRepair = value; }
  bool GetDisableTempFiles() const { return FDisableTempFiles; }
  void SetDisableTempFiles(bool value) { FDisableTempFiles = value; }
  TVZCryptoAlgorithm GetCryptoAlgorithm() const { return FCryptoAlgorithm; }
  void SetCryptoAlgorithm(TVZCryptoAlgorithm value) { FCryptoAlgorithm = value; }
  int32_t GetPageSize() const { return FPageSize; }
  void SetPageSize(int32_t value) { FPageSize = value; }
  int32_t GetPageCountInExtent() const { return FPageCountInExtent; }
  void SetPageCountInExtent(int32_t value) { FPageCountInExtent = value; }
  int32_t GetMaxConnections() const { return FMaxConnections; }
  void SetMaxConnections(int32_t value) { FMaxConnections = value; }
  bool IsTemporary() const { return FTemporary; }
  int32_t GetRefCount() const { return FRefCount; }

  void SetOnPassword(TVZPasswordEvent handler) { FOnPassword = std::move(handler); }
  void SetOnNeedRepair(TVZOnNeedRepairEvent handler) { FOnNeedRepair = std::move(handler); }

  // The engine session while connected.
  TVZLocalSession* GetHandle() const { return FHandle; }
  TVZSession& GetSession() const { return *LSession; }
  int32_t GetDataSetCount() const { return static_cast<int32_t>(FDataSets.size()); }
  TVZDataSet& GetDataSet(int32_t index) const { return *FDataSets.at(index); }

  // Used by datasets and sessions.
  void AddDataSet(TVZDataSet& dataSet);
  void RemoveDataSet(TVZDataSet& dataSet);
  void AddRef() { FRefCount++; }
  void Release() {
    if (FRefCount > 0) FRefCount--;
  }
  void MarkTemporary() { FTemporary = true; }
  bool IsClosing() const { return FClosing; }
  // Its session goes away: the database is left without one until it opens again.
  void DetachFromSession();

  // Maintenance of the file (the database must be closed; database_maintenance.cpp). Each
  // rewrites the file as a copy of itself beside it and puts the copy in its place only
  // once it is complete and flushed: a failure part way leaves the file as it was. 20303
  // when the folder has less room than the file takes; the password is the Password
  // property. Each calls its Before event, its progress event (answering false stops it
  // with 20304) and its After event.
  //
  // A copy without free pages; with a new file name the file itself stays as it is.
  void CompactDatabase();
  void CompactDatabase(const std::string& newFileName);
  // Re-encrypts with a new password (empty: not encrypted) and the current, or a new,
  // cipher; Password and CryptoAlgorithm take the new values.
  void ChangePassword(const std::string& newPassword);
  void ChangePassword(const std::string& newPassword, TVZCryptoAlgorithm newCryptoAlgorithm);
  // Any of the file's settings; with `ignoreErrors` what cannot be read is left behind as a
  // repair would, instead of failing. The properties take the new values.
  void ChangeDatabaseSettings(bool ignoreErrors, const std::string& newPassword,
                              TVZCryptoAlgorithm newCryptoAlgorithm, int32_t newPageSize,
                              int32_t newPageCountInExtent, int32_t newMaxConnections);

  using TVZNotifyEvent = std::function<void(TVZDatabase& sender)>;
  using TVZProgressEvent =
      std::function<void(TVZDatabase& sender, int percentDone, bool& doContinue)>;
  struct TVZMaintenanceEvents {
    TVZNotifyEvent Before;
    TVZProgressEvent OnProgress;
    TVZNotifyEvent After;
  };
  TVZMaintenanceEvents& RepairEvents() { return FRepairEvents; }
  TVZMaintenanceEvents& CompactEvents() { return FCompactEvents; }
  TVZMaintenanceEvents& ChangePasswordEvents() { return FChangePasswordEvents; }
  TVZMaintenanceEvents& ChangeDatabaseSettingsEvents() { return FChangeSettingsEvents; }

  // Rewrites a damaged file keeping every row that reads (see TVZDatabaseCopy's salvage);
  // returns the log of what was lost or mended, one line each, empty when nothing was.
  // With a new file name the repaired copy goes there and the file stays as it is.
  std::string RepairDatabase();
  std::string RepairDatabase(const std::string& newFileName);

 private:
  void AttachToSession();
  // An unconnected engine session with the current settings.
  std::unique_ptr<TVZLocalSession> NewEngineSession() const;
  // Creates and connects an engine session; a failed connect frees it.
  std::unique_ptr<TVZLocalSession> ConnectEngineSession();
  void HandleRepairQuestion(std::unique_ptr<TVZLocalSession>& session);
  bool AskForPassword(int attempt);
  // What a rewrite changes; what is not given stays as the file has it.
  struct TSettingsChange {
    std::optional<std::string> Password;  // UTF-8
    std::optional<TVZCryptoAlgorithm> CryptoAlgorithm;
    std::optional<int32_t> PageSize;
    std::optional<int32_t> PageCountInExtent;
    std::optional<int32_t> MaxConnections;
  };
  // The rewrite behind the maintenance operations; answers the salvage log.
  std::vector<std::string> Rewrite(const TVZMaintenanceEvents& events,
                                   const std::string& newFileName, bool salvage,
                                   const TSettingsChange& change);
  void CheckClosed() const;
  void CheckConnected() const;
  void ReleaseHandle();

  std::string FCurrentVersion = "7.05 ";
  std::vector<TVZDataSet*> FDataSets;
  bool FKeepConnection = true;
  bool FTemporary = false;
  bool FHandleShared = false;
  bool FReadOnly = false;
  bool FExclusive = false;
  int32_t FRefCount = 0;
  bool FClosing = false;
  TVZLocalSession* FHandle = nullptr;
  std::unique_ptr<TVZLocalSession> FOwnHandle;  // empty while a shared session is borrowed
  TVZSession* LSession = nullptr;
  std::string FSessionName;
  std::string FDatabaseName;
  std::string FDatabaseFileName;
  std::string FPassword;
  TVZCryptoAlgorithm FCryptoAlgorithm = TVZCryptoAlgorithm::craRijndael_128;
  int32_t FPageSize = 4096;
  int32_t FPageCountInExtent = 8;
  bool FNoRequestAutoRepair = false;
  bool FSilentMode = false;
  bool FMultiUser = false;
  int32_t FMaxConnections = 500;
  bool FDisableTempFiles = false;
  TVZPasswordEvent FOnPassword;
  TVZOnNeedRepairEvent FOnNeedRepair;
  TVZMaintenanceEvents FRepairEvents;
  TVZMaintenanceEvents FCompactEvents;
  TVZMaintenanceEvents FChangePasswordEvents;
  TVZMaintenanceEvents FChangeSettingsEvents;
};

}  // namespace vz
