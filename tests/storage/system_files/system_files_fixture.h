// Databases for the system-file tests, made by the engine itself, and the raw page edits
// the corruption tests need.
#pragma once

#include <string>

#include "storage/database_fixture.h"
#include "storage/system_files/disk_database_data.h"

namespace vz::test {

inline void CreateSystemDatabase(const std::string& path, int32_t pageSize = 512,
                                 int32_t maxSessions = 8, const TVZPassword& password = {}) {
  TVZDiskDatabaseData database(path);
  database.SetPageSize(pageSize);
  database.SetMaxSessionCount(maxSessions);
  database.SetPassword(password);
  database.CreateDatabase();
}

// File offset of a page in a database whose header starts the file.
inline int64_t RawPageOffset(int64_t pageNo, int32_t pageSize) {
  return kDBHeaderSize + kCryptoHeaderSize + kLockedBytesSize + 4 + pageNo * pageSize;
}

inline void PatchNextPageNo(const std::string& path, int32_t pageNo, int32_t pageSize,
                            int32_t nextPageNo) {
  PatchFile(path, RawPageOffset(pageNo, pageSize) + TVZPageHeaderOffsets::kNextPageNo,
            Fixed32(static_cast<uint32_t>(nextPageNo)));
}

}  // namespace vz::test
