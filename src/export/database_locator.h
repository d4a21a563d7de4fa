// Where the export finds "Quillet.db": the folder argument, then the user's DataPath
// setting, then the folder of the program itself.
#pragma once

#include <string>

namespace vz {

constexpr const char* kDatabaseFileName = "Quillet.db";

// Writes "Could not find database file! " with the first candidate when it does not
// exist. The last candidate is returned untested. Raises ESettingsError when the
// settings file is malformed.
std::string LocateDatabaseFile(const std::string& dbFolder);

}  // namespace vz
