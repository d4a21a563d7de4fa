/*
 * Keeps the process's database-data objects under one recursive mutex, so a caller holding Lock()
 * may call the other members as well. A lookup matches the two aliases to the built-in objects
 * first, then the file key and, for multi-user sessions, the session name against the listed file
 * objects; a release frees a listed object only once it reports no sessions left.
 */
#include "access/local/database_data_list.h"

#include <algorithm>
#include <filesystem>

#include "platform/ascii_text.h"

namespace vz {

TVZDatabaseDataList::~TVZDatabaseDataList() {
  // File databases first: their table data may use what the built-in ones hold.
  FDatabases.clear();
}

TVZDatabaseDataList& TVZDatabaseDataList::Instance() {
  static TVZDatabaseDataList list;
  return list;
}

void TVZDatabaseDataList::SetMemoryDatabase(std::unique_ptr<TVZDatabaseData> database) {
  std::lock_guard guard(FLock);
  FMemoryDatabase = std::move(database);
}

void TVZDatabaseDataList::SetTemporaryDatabase(std::unique_ptr<TVZDatabaseData> database) {
  std::lock_guard guard(FLock);
  FTemporaryDatabase = std::move(database);
}

// Falls back to the name as given when it cannot be made absolute, and to the lexically normal
// form when resolving links fails.
std::string DatabaseFileKey(const std::string& fileName) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(fileName, error);
  if (error) return fileName;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  return (error ? path.lexically_normal() : canonical).string();
}

TVZDatabaseData* TVZDatabaseDataList::FindMatching(const std::string& alias,
                                                   const std::string& fileName,
                                                   const std::string& sessionName, bool multiUser) {
  std::lock_guard guard(FLock);
  if (alias == kMemoryDatabaseName) return FMemoryDatabase.get();
  if (alias == kTemporaryDatabaseName) return FTemporaryDatabase.get();
  // Comparing paths ignoring case would join two different files of a case-sensitive file
  // system into one database: the second session would read and write the first's file.
  const std::string key = DatabaseFileKey(fileName);
  for (const std::unique_ptr<TVZDatabaseData>& database : FDatabases) {
    if (DatabaseFileKey(database->GetDatabaseName()) != key) continue;
    // A single-user session takes the first object of the same file, whatever its session name.
    if (!multiUser || EqualsIgnoreAsciiCase(database->GetSessionName(), sessionName)) {
      return database.get();
    }
  }
  return nullptr;
}

TVZDatabaseData& TVZDatabaseDataList::Add(std::unique_ptr<TVZDatabaseData> database) {
  std::lock_guard guard(FLock);
  FDatabases.push_back(std::move(database));
  // The reference stays valid after later additions: growing the vector moves only the owning
  // pointers.
  return *FDatabases.back();
}

void TVZDatabaseDataList::ReleaseIfUnused(TVZDatabaseData& database) {
  std::lock_guard guard(FLock);
  auto listed = std::find_if(FDatabases.begin(), FDatabases.end(),
                             [&](const auto& item) { return item.get() == &database; });
  // An unlisted object, such as a built-in one, is left alone, and a listed one that still has
  // sessions is kept.
  if (listed == FDatabases.end() || !database.FreeIfNoSessionsConnected()) return;
  FDatabases.erase(listed);
}

bool TVZDatabaseDataList::Contains(const TVZDatabaseData& database) {
  std::lock_guard guard(FLock);
  return std::any_of(FDatabases.begin(), FDatabases.end(),
                     [&](const auto& item) { return item.get() == &database; });
}

}  // namespace vz
