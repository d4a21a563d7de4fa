// The process's database-data objects, shared by every engine session that connects to the
// same database: one per database file and session name, plus the built-in in-memory
// ("MEMORY") and temporary ("TEMP") databases, which whoever starts the engine hands in and
// which live as long as the process.
//
//   session connects  -> Lock() -> FindMatching -> (none: Add a new disk object) -> connect
//   session leaves    -> Lock() -> disconnect -> ReleaseIfUnused (a disk object without
//                        sessions is freed, closing its file)
//
// Lock order: this list, then a database-data object's lock, then a table-data object's.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/system_files/database_data.h"

namespace vz {

inline constexpr char kMemoryDatabaseName[] = "MEMORY";
inline constexpr char kTemporaryDatabaseName[] = "TEMP";

class TVZDatabaseDataList {
 public:
  TVZDatabaseDataList() = default;
  ~TVZDatabaseDataList();
  TVZDatabaseDataList(const TVZDatabaseDataList&) = delete;
  TVZDatabaseDataList& operator=(const TVZDatabaseDataList&) = delete;

  // The list of this process.
  static TVZDatabaseDataList& Instance();

  [[nodiscard]] std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock(FLock); }

  // The built-in databases, matched by the aliases "MEMORY" and "TEMP" (exact case).
  void SetMemoryDatabase(std::unique_ptr<TVZDatabaseData> database);
  void SetTemporaryDatabase(std::unique_ptr<TVZDatabaseData> database);

  // The object a session with this alias, file and session name uses; null when a file
  // database has none yet. Files match when they are the same file, session names ignoring
  // ASCII case; session names only tell multi-user connections apart. A single-user
  // session joins the object of its file whatever its name: a second object would open the
  // file again, read-only, and keep serving pages the first one has changed since (a
  // multi-user object refuses it with 20235).
  TVZDatabaseData* FindMatching(const std::string& alias, const std::string& fileName,
                                const std::string& sessionName, bool multiUser = false);
  TVZDatabaseData& Add(std::unique_ptr<TVZDatabaseData> database);
  // Frees a listed file database no session uses any more; the built-in ones stay.
  void ReleaseIfUnused(TVZDatabaseData& database);
  bool Contains(const TVZDatabaseData& database);

 private:
  std::recursive_mutex FLock;
  std::unique_ptr<TVZDatabaseData> FMemoryDatabase;
  std::unique_ptr<TVZDatabaseData> FTemporaryDatabase;
  std::vector<std::unique_ptr<TVZDatabaseData>> FDatabases;
};

// The form of a database file's path that two names of one file share: absolute, with
// "." and ".." and symbolic links of existing folders resolved. Case is kept: two names that
// differ in case are two files here.
std::string DatabaseFileKey(const std::string& fileName);

}  // namespace vz
