/*
 * Backs the shell's database file. ReadFileName gives the real file once it exists; until then it
 * makes, a single time, a temporary folder with an empty database, which the destructor deletes.
 * Create and Discard make and remove the real file.
 */
#include "shell_database.h"

#include <filesystem>

#include "platform/guid.h"
#include "storage/system_files/disk_database_data.h"

namespace vz {

// The error_code overload collects failures instead of throwing, so a folder that cannot be
// removed never fails destruction.
TVzdbShellDatabase::~TVzdbShellDatabase() {
  if (FStandInFolder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(FStandInFolder, ignored);
}

bool TVzdbShellDatabase::Exists() const {
  std::error_code ignored;
  // A dangling link is no database, but making one through it would surprise.
  return std::filesystem::exists(std::filesystem::symlink_status(FFileName, ignored));
}

std::string TVzdbShellDatabase::ReadFileName() {
  if (Exists()) return FFileName;
  if (FStandInFolder.empty()) {
    FStandInFolder = (std::filesystem::temp_directory_path() / ("vzdb-" + NewGuidText())).string();
    std::filesystem::create_directory(FStandInFolder);
    TVZDiskDatabaseData(FStandInFolder + "/empty.db").CreateDatabase();
  }
  return FStandInFolder + "/empty.db";
}

bool TVzdbShellDatabase::Create() {
  // Exists looks at the link itself, so a dangling link also makes Create refuse.
  if (Exists()) return false;
  TVZDiskDatabaseData(FFileName).CreateDatabase();
  return true;
}

void TVzdbShellDatabase::Discard() {
  std::error_code ignored;
  std::filesystem::remove(FFileName, ignored);
}

}  // namespace vz
