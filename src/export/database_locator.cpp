/*
 * Picks the database file from three candidate folders in turn, and checks only the first two for
 * existence.
 */
#include "export/database_locator.h"

#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/settings.h"

namespace vz {

std::string LocateDatabaseFile(const std::string& dbFolder) {
  const std::string given = JoinPath(dbFolder, kDatabaseFileName);
  if (FileExists(given)) return given;
  WriteOut("Could not find database file! " + given);

  // A missing DataPath setting joins the file name to empty text.
  const std::string fromSettings =
      JoinPath(UserSettings().DataPath.value_or(""), kDatabaseFileName);
  if (FileExists(fromSettings)) return fromSettings;

  return JoinPath(ExecutableFolder(), kDatabaseFileName);
}

}  // namespace vz
