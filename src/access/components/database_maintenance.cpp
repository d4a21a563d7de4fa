// The maintenance operations of TVZDatabase: compacting, new password or settings and
// repair rewrite the closed database's file through RewriteDatabase (tables/maintenance);
// renaming and truncating work on the file as it is.
#include "access/components/database.h"
#include "access/local/local_session.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/os_file.h"
#include "storage/disk_page_manager.h"
#include "storage/exception.h"
#include "tables/maintenance/database_rewrite.h"

namespace vz {

namespace {

// Converts UTF-8 to the system code page, the form in which the engine takes passwords.
std::string Ansi(const std::string& utf8) { return UnicodeToAnsi(Utf8ToUtf16(utf8)); }

// Each line ends with CR LF, including the last. An empty log gives an empty string, which
// HandleRepairQuestion takes as nothing to show.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace

// Shared by every rewriting operation. Before runs after the closed check, and After runs only
// when the rewrite returns, so a throw skips it.
std::vector<std::string> TVZDatabase::Rewrite(const TVZMaintenanceEvents& events,
                                              const std::string& newFileName, bool salvage,
                                              const TSettingsChange& change) {
  CheckClosed();
  // The current password opens the source file; a new password applies only to the copy.
  const TVZPassword password{Ansi(FPassword), FCryptoAlgorithm};
  if (events.Before) events.Before(*this);
  TVZRewriteOptions options;
  options.Salvage = salvage;
  options.DestinationFileName = newFileName;
  if (events.OnProgress) {
    // The callback captures events and this by reference, and is used only during RewriteDatabase
    // below.
    options.Progress = [&](int percentDone) {
      bool doContinue = true;
      events.OnProgress(*this, percentDone, doContinue);
      return doContinue;
    };
  }
  // With no change requested, options.Settings stays empty and the copy keeps the file's own
  // settings.
  const bool changes = change.Password || change.CryptoAlgorithm || change.PageSize ||
                       change.PageCountInExtent || change.MaxConnections;
  std::optional<TVZDatabaseFileSettings> settings;
  if (changes) {
    // Starts from what the file holds, read with the current password, and overrides only the
    // given fields. For example, a new PageSize of 8192 keeps the file's cipher and connection
    // count.
    settings = ReadDatabaseFileSettings(FDatabaseFileName, password);
    if (change.Password) settings->Password.Password = Ansi(*change.Password);
    if (change.CryptoAlgorithm) settings->Password.CryptoAlgorithm = *change.CryptoAlgorithm;
    if (change.PageSize) settings->PageSize = *change.PageSize;
    if (change.PageCountInExtent) settings->PageCountInExtent = *change.PageCountInExtent;
    if (change.MaxConnections) settings->MaxSessionCount = *change.MaxConnections;
    options.Settings = settings;
  }
  std::vector<std::string> log = RewriteDatabase(FDatabaseFileName, password, options);
  // Properties follow the new settings only when the file itself was rewritten. With a new file
  // name the copy has them, but this component still describes the old file.
  if (settings && newFileName.empty()) {
    if (change.Password) FPassword = *change.Password;
    FCryptoAlgorithm = settings->Password.CryptoAlgorithm;
    FPageSize = settings->PageSize;
    FPageCountInExtent = settings->PageCountInExtent;
    FMaxConnections = settings->MaxSessionCount;
  }
  if (events.After) events.After(*this);
  return log;
}

void TVZDatabase::CompactDatabase() { Rewrite(FCompactEvents, {}, false, {}); }

void TVZDatabase::CompactDatabase(const std::string& newFileName) {
  Rewrite(FCompactEvents, newFileName, false, {});
}

void TVZDatabase::ChangePassword(const std::string& newPassword) {
  Rewrite(FChangePasswordEvents, {}, false, {.Password = newPassword});
}

void TVZDatabase::ChangePassword(const std::string& newPassword,
                                 TVZCryptoAlgorithm newCryptoAlgorithm) {
  Rewrite(FChangePasswordEvents, {}, false,
          {.Password = newPassword, .CryptoAlgorithm = newCryptoAlgorithm});
}

void TVZDatabase::ChangeDatabaseSettings(bool ignoreErrors, const std::string& newPassword,
                                         TVZCryptoAlgorithm newCryptoAlgorithm, int32_t newPageSize,
                                         int32_t newPageCountInExtent, int32_t newMaxConnections) {
  // ignoreErrors turns on salvage mode, the same mode repair uses.
  Rewrite(FChangeSettingsEvents, {}, ignoreErrors,
          {.Password = newPassword,
           .CryptoAlgorithm = newCryptoAlgorithm,
           .PageSize = newPageSize,
           .PageCountInExtent = newPageCountInExtent,
           .MaxConnections = newMaxConnections});
}

std::string TVZDatabase::RepairDatabase() { return RepairDatabase({}); }

void TVZDatabase::RenameDatabase(const std::string& newDatabaseFileName) {
  CheckClosed();
  // Checked first, so an existing target is refused rather than replaced by the rename.
  if (FileExists(newDatabaseFileName)) {
    DatabaseError(FormatMessage("Database file '%s' already exists", newDatabaseFileName));
  }
  if (const int error = RenameOSFile(FDatabaseFileName, newDatabaseFileName); error != 0) {
    throw EVZException(30378, "Cannot rename file '%s' to '%s' ErrorCode:%d. ErrorMessage: %s",
                       {FDatabaseFileName, newDatabaseFileName, error, OSErrorText(error)});
  }
  // The property follows the file only after the rename has succeeded.
  FDatabaseFileName = newDatabaseFileName;
}

void TVZDatabase::TruncateDatabase() {
  // When connected, this goes through the open engine's disk data; a session without disk data
  // does nothing.
  if (GetConnected()) {
    if (TVZDiskDatabaseData* disk = FHandle->GetDiskDatabaseData()) disk->TruncateDatabase();
    return;
  }
  TVZDiskPageManager pages;
  bool readOnly = false, repairNeeded = false, multiUser = false;
  // The page manager sets readOnly and repairNeeded, but only readOnly is acted on.
  pages.OpenDatabase(FDatabaseFileName, {Ansi(FPassword), FCryptoAlgorithm}, readOnly, repairNeeded,
                     true, multiUser);
  if (readOnly) DatabaseError("Cannot truncate a database file that cannot be written");
  pages.TruncateDatabase();
  pages.CloseDatabase();
}

std::string TVZDatabase::RepairDatabase(const std::string& newFileName) {
  // Repair is the only caller with salvage on and no settings change.
  return JoinLines(Rewrite(FRepairEvents, newFileName, true, {}));
}

}  // namespace vz
