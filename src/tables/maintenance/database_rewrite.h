// Rewriting a database file as a copy of itself (TVZDatabaseCopy): compacting, a new
// password, cipher, page size, extent size or session count, and repairing.
//
//   1. the source is opened (exclusively when it is to be replaced, so nobody changes it
//      meanwhile); 20303 when its folder has less room than the file takes;
//   2. a new file is created beside the destination under a temporary name and every table
//      copied into it; its buffers are flushed;
//   3. the new file is renamed over the destination, and the folder flushed.
//
// Any failure before step 3 (a write error, a full disk, a table that cannot be read, an
// aborted progress) removes the temporary file and leaves the source as it was; the error
// passes on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/os_file.h"
#include "storage/crypto/crypto_algorithm.h"
#include "tables/maintenance/database_copy.h"

namespace vz {

// The settings of a database file that only a rewrite can change.
struct TVZDatabaseFileSettings {
  TVZPassword Password;  // an empty password: not encrypted
  int32_t PageSize = 4096;
  int32_t PageCountInExtent = 8;
  int32_t MaxSessionCount = 500;
};

struct TVZRewriteOptions {
  // The new file's settings; without them the source's own.
  std::optional<TVZDatabaseFileSettings> Settings;
  // Keep what reads and log what is lost (TVZDatabaseCopy's salvage) instead of failing.
  bool Salvage = false;
  // Where the new file goes; empty for the source's own place.
  std::string DestinationFileName;
  TVZDatabaseCopy::TProgress Progress;
  // Opens the new file (tests put faults in); the default opener when null.
  TOSFileOpener* Opener = nullptr;
};

// The settings `fileName` has; raises what opening it raises.
TVZDatabaseFileSettings ReadDatabaseFileSettings(const std::string& fileName,
                                                 const TVZPassword& password);

// Rewrites the file; answers the salvage log (empty without salvage).
std::vector<std::string> RewriteDatabase(const std::string& fileName, const TVZPassword& password,
                                         const TVZRewriteOptions& options);

}  // namespace vz
