/*
 * Opens a database file, decides the new file's settings (the caller's, or the source's own),
 * checks that the destination folder has room for the whole source, writes a full copy under a
 * unique temporary name beside the destination and renames it over the destination. A scope guard
 * deletes the temporary file on any exception before the rename succeeds, and another disconnects
 * the copy's session if the copy throws. The returned log holds any settings line first, then the
 * copy's salvage lines. ReadDatabaseFileSettings shares the opening and settings code but always
 * opens read-only, and an unreadable sessions file raises instead of being logged.
 */
#include "tables/maintenance/database_rewrite.h"

#include <algorithm>
#include <filesystem>

#include "platform/guid.h"
#include "platform/scope_guard.h"
#include "storage/disk_page_manager.h"
#include "storage/exception.h"
#include "storage/system_files/active_sessions_file.h"
#include "storage/system_files/system_directory.h"

namespace vz {

namespace {

std::string FolderOf(const std::string& fileName) {
  const std::string folder = std::filesystem::path(fileName).parent_path().string();
  // A bare name such as "db.vzd" has an empty parent path, so "." stands for the current folder,
  // which RequireRoom and FlushFolder then get.
  return folder.empty() ? "." : folder;
}

// A name beside `fileName` that nothing else uses.
std::string TemporaryNameBeside(const std::string& fileName) {
  std::string unique = NewGuidText();
  // With braces and hyphens removed, the name has the form "<fileName>.~<guid>.tmp".
  std::erase_if(unique, [](char c) { return c == '{' || c == '}' || c == '-'; });
  return fileName + ".~" + unique + ".tmp";
}

void OpenSource(TVZDiskPageManager& source, const std::string& fileName,
                const TVZPassword& password, bool replace) {
  // The source is opened read-only unless it is to be replaced; readOnly is read back after the
  // call, so when replacing, a file that could only be opened read-only is refused with 20308.
  bool readOnly = !replace, repairNeeded = false, multiUser = false;
  source.OpenDatabase(fileName, password, readOnly, repairNeeded, replace, multiUser);
  if (replace && readOnly) {
    throw EVZException(20308, "Cannot rewrite database file '%s': it cannot be written",
                       {fileName});
  }
}

// The source's settings; with `log`, a sessions file that cannot be read gives the default
// session count and a line in the log instead of failing.
TVZDatabaseFileSettings SettingsOf(TVZDiskPageManager& source, std::vector<std::string>* log) {
  TVZDatabaseFileSettings settings;
  settings.Password = source.GetPassword();
  // An unencrypted source hands on an empty password, which the settings take to mean the new file
  // is not encrypted either.
  if (!source.GetEncrypted()) settings.Password = {};
  settings.PageSize = source.GetPageSize();
  settings.PageCountInExtent = source.CopyDBHeader().PageCountInExtent;
  try {
    TVZSystemDirectory directory(source);
    directory.LoadDirectory();
    TVZActiveSessionsFile sessions(source);
    sessions.OpenFile(directory.GetFileFirstPageNo(TVZDBFileType::dbftActiveSessionsList));
    settings.MaxSessionCount = sessions.GetMaxSessionCount();
  } catch (const EVZException& error) {
    // Without a log (ReadDatabaseFileSettings, or a rewrite without salvage), the sessions error
    // passes on unchanged.
    if (log == nullptr) throw;
    settings.MaxSessionCount = kDefaultMaxSessionCount;
    log->push_back(std::string("sessions file cannot be read, made anew for ") +
                   std::to_string(kDefaultMaxSessionCount) + " connections (" + error.what() + ")");
  }
  return settings;
}

void RequireRoom(const std::string& folder, int64_t bytes) {
  int64_t available = 0;
  // The check applies only when the free-space query succeeds (0); otherwise the rewrite goes on
  // unchecked. For example, a 100 MB source with 80 MB free raises 20303, even if the compacted
  // copy would be smaller.
  if (AvailableDiskSpace(folder, available) == 0 && available < bytes) {
    throw EVZException(20303,
                       "There is not enough free space on drive to perform required operation "
                       "with the database file.");
  }
}

// The new file takes the permissions (and, where allowed, the owner) of the file whose
// rows it gets, before any row is in it.
void TakeAccessOf(const std::string& fileName, const std::string& temporaryName) {
  if (const int error = CopyOSFileAccess(fileName, temporaryName); error != 0) {
    throw EVZException(20309,
                       "Cannot give file '%s' the permissions of '%s' ErrorCode:%d. "
                       "ErrorMessage: %s",
                       {temporaryName, fileName, error, OSErrorText(error)});
  }
}

// Writes the copy of `fileName` into `temporaryName`; the file is complete and flushed on
// return.
std::vector<std::string> WriteCopy(TVZDiskPageManager& source, const std::string& fileName,
                                   const std::string& temporaryName,
                                   const TVZDatabaseFileSettings& settings,
                                   const TVZRewriteOptions& options) {
  TVZDiskDatabaseData target(temporaryName,
                             options.Opener != nullptr ? *options.Opener : DefaultFileOpener());
  target.SetPassword(settings.Password);
  target.SetPageSize(settings.PageSize);
  target.SetPageCountInExtent(settings.PageCountInExtent);
  target.SetMaxSessionCount(settings.MaxSessionCount);
  target.CreateDatabase();
  TakeAccessOf(fileName, temporaryName);
  TVZSessionConnection session;
  target.ConnectSession(session);
  // If anything below throws, the guard disconnects the session; Dismiss further down hands that
  // job to the plain disconnect, so it runs once.
  TScopeGuard disconnect(Quietly([&] { target.DisconnectSession(session); }));
  // Nobody opens the new file before the flush at its end.
  target.GetPageManager()->SetFlushOnCommit(false);
  TVZDatabaseCopy copy(source, target, session.SessionID, options.Salvage);
  copy.CopyTables(options.Progress);
  // The growth steps leave pages past the last one used: the copy ends with its last page.
  target.TruncateDatabase();
  target.FlushBuffers();
  disconnect.Dismiss();
  target.DisconnectSession(session);
  return copy.GetLog();
}

}  // namespace

TVZDatabaseFileSettings ReadDatabaseFileSettings(const std::string& fileName,
                                                 const TVZPassword& password) {
  TVZDiskPageManager source;
  OpenSource(source, fileName, password, false);
  return SettingsOf(source, nullptr);
}

std::vector<std::string> RewriteDatabase(const std::string& fileName, const TVZPassword& password,
                                         const TVZRewriteOptions& options) {
  const std::string destination =
      options.DestinationFileName.empty() ? fileName : options.DestinationFileName;
  // The comparison is on the text of the names, so only an identical name replaces the source.
  const bool replace = destination == fileName;
  TVZDiskPageManager source;
  OpenSource(source, fileName, password, replace);
  std::vector<std::string> log;
  const TVZDatabaseFileSettings settings =
      options.Settings ? *options.Settings : SettingsOf(source, options.Salvage ? &log : nullptr);
  const std::string folder = FolderOf(destination);
  RequireRoom(folder, source.GetDatabaseFile().GetSize());

  const std::string temporaryName = TemporaryNameBeside(destination);
  // Any exception from WriteCopy or the rename deletes the temporary file; the destination is
  // untouched until the rename succeeds.
  TScopeGuard removeTemporary([&] { DeleteOSFile(temporaryName); });
  for (std::string& line : WriteCopy(source, fileName, temporaryName, settings, options)) {
    log.push_back(std::move(line));
  }
  if (const int error = RenameOSFile(temporaryName, destination); error != 0) {
    throw EVZException(30378, "Cannot rename file '%s' to '%s' ErrorCode:%d. ErrorMessage: %s",
                       {temporaryName, destination, error, OSErrorText(error)});
  }
  removeTemporary.Dismiss();
  // Flushed after the rename, so the folder's entry for the new file is flushed as well.
  FlushFolder(folder);
  // The source stays open until the new file is in place.
  source.CloseDatabase();
  return log;
}

}  // namespace vz
