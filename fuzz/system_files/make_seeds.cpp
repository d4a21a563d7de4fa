// Writes the seed corpus of the system_files fuzz target into the folder named on the
// command line: databases made by the engine with tables whose metadata files are
// compressed (zlib, bzip2), state and locks files, an encrypted one (password "fuzz"), a
// table list spanning pages, and a fresh empty database.
#include <cstdio>
#include <string>
#include <vector>

#include "storage/system_files/disk_database_data.h"
#include "storage/system_files/internal_db_transacted_access_file.h"
#include "storage/system_files/table_locks_file.h"

namespace {

using vz::TVZCompressionAlgorithm;
// Every file write and commit below runs under the page manager's system session.
constexpr int32_t kSystemSession = vz::TVZPageManager::kSystemSessionID;

// Content is "metadata " repeated with each byte raised by i / 97, so it changes every 97 bytes:
// byte 100 is 'e' + 1, giving 'f'. The returned start page is what the table list entry records.
int32_t WriteTableFile(vz::TVZDiskPageManager& pageManager, vz::TVZPageType type, size_t size,
                       TVZCompressionAlgorithm algorithm) {
  std::vector<uint8_t> content(size);
  for (size_t i = 0; i < size; ++i) content[i] = static_cast<uint8_t>("metadata "[i % 9] + i / 97);
  vz::TVZInternalDBTransactedAccessFile file(pageManager, type);
  file.CreateFile(kSystemSession);
  file.WriteFile(kSystemSession, content.data(), static_cast<int32_t>(size), algorithm, 1);
  return file.GetStartPageNo();
}

// Each table gets a metadata file of 700 + 300 * i bytes in the chosen algorithm (the third is
// 1300), a 12-byte uncompressed state file and a locks file sized for the four sessions.
void WriteSeed(const std::string& path, int32_t pageSize, int tables,
               TVZCompressionAlgorithm algorithm, const std::string& password = {}) {
  vz::TVZDiskDatabaseData data(path);
  data.SetPageSize(pageSize);
  data.SetMaxSessionCount(4);
  data.SetPassword({password, vz::TVZCryptoAlgorithm::craRijndael_128});
  data.CreateDatabase();
  vz::TVZSessionConnection session;
  data.ConnectSession(session);
  vz::TVZDiskPageManager& pageManager = *data.GetPageManager();
  for (int i = 0; i < tables; ++i) {
    const int32_t metadata =
        WriteTableFile(pageManager, vz::TVZPageType::ptTableMetaData, 700 + 300 * i, algorithm);
    const int32_t state = WriteTableFile(pageManager, vz::TVZPageType::ptTableMostUpdated, 12,
                                         TVZCompressionAlgorithm::acaNone);
    vz::TVZTableLocksFile locks(pageManager);
    const int32_t locksPage = locks.CreateFile(data.GetMaxSessionCount());
    // The three new files are committed before the table list entry refers to their start pages.
    pageManager.ApplyChanges(kSystemSession);
    data.AddTable(data.GetNewObjectId(), "table" + std::to_string(i), metadata, state, locksPage);
  }
  data.DisconnectSession(session);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: system_files_seeds <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  try {
    // The 256-byte pages with three tables are what make the table list span pages.
    WriteSeed(folder + "/empty.db", 512, 0, TVZCompressionAlgorithm::acaNone);
    WriteSeed(folder + "/zlib_tables.db", 512, 2, TVZCompressionAlgorithm::acaZLIB);
    WriteSeed(folder + "/bzip_table.db", 1024, 1, TVZCompressionAlgorithm::acaBZIP);
    WriteSeed(folder + "/long_table_list.db", 256, 3, TVZCompressionAlgorithm::acaNone);
    // Its password "fuzz" matches the one the fuzz target sets, so this seed opens there.
    WriteSeed(folder + "/encrypted.db", 512, 1, TVZCompressionAlgorithm::acaZLIB, "fuzz");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
