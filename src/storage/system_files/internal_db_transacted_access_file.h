// An internal file read and written through the page cache: a chain of pages of one type
// whose changes are a session's page copies until that session commits. The system files
// use the system session (-2); table files use the session working on the table.
//
// Every chain walk stops at the first page it meets twice, so a damaged chain that loops
// ends in an engine error, never in an endless walk.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/compression/compression_error.h"
#include "storage/page_header.h"
#include "storage/page_manager.h"
#include "storage/system_files/internal_file_header.h"

namespace vz {

class TVZInternalDBTransactedAccessFile {
 public:
  TVZInternalDBTransactedAccessFile(TVZPageManager& pageManager, TVZPageType pageType);

  // Adds the start page with an empty header; 30383 if the file is open already.
  void CreateFile(int32_t sessionID);
  void OpenFile(int32_t startPageNo) { FStartPageNo = startPageNo; }
  void CloseFile() { FStartPageNo = -1; }
  // Removes every page of the chain starting at `startPageNo` (at the session's commit).
  void DeleteFile(int32_t sessionID, int32_t startPageNo);
  // Rewrites the start page's page header and an empty file header, whatever the page held.
  void InitFileHeader(int32_t sessionID);

  // The header; `fileWasChanged` tells whether the start page was just read from disk.
  TVZInternalFileHeader GetFileSize(int32_t sessionID, bool& fileWasChanged,
                                    bool synchronizeAllowed = true);
  // The content size before compression.
  int32_t GetSize(int32_t sessionID);
  // Makes room for `newSize` stored bytes (the chain only grows) and writes the header.
  void SetFileSize(int32_t sessionID, int32_t newSize, int32_t decompressedSize,
                   TVZCompressionAlgorithm compressionAlgorithm);

  // The first `count` content bytes: 30387 when the file holds fewer, 30388 when its chain
  // ends early, 20189 when compressed content does not decompress.
  void ReadFile(int32_t sessionID, void* buffer, int32_t count, bool synchronizeAllowed = true);
  // The whole content, decompressed. Memory grows with what the chain really holds, never
  // with what a (possibly damaged) header claims.
  std::vector<uint8_t> ReadContent(int32_t sessionID, bool synchronizeAllowed = true);
  // Replaces the content, compressed with `algorithm` and `compressionMode` unless acaNone.
  void WriteFile(int32_t sessionID, const void* buffer, int32_t count,
                 TVZCompressionAlgorithm algorithm = TVZCompressionAlgorithm::acaNone,
                 int compressionMode = 0);

  bool LockFile();
  bool UnlockFile();

  int32_t GetStartPageNo() const { return FStartPageNo; }
  bool IsOpened() const { return FStartPageNo != -1; }

 private:
  void RequireOpened(const char* operation) const;
  TVZPageType PageTypeID() const { return FPageTypeID; }
  // Copies stored bytes from the chain into `output` (appending), at most `count`;
  // returns how many the chain held.
  int64_t ReadStored(int32_t sessionID, int64_t count, bool synchronizeAllowed,
                     std::vector<uint8_t>& output);
  void WriteStored(int32_t sessionID, const uint8_t* data, int64_t count);
  // The page at `index` of the chain; 20300 when the chain ends or loops before it.
  int32_t ChainPageNo(int32_t sessionID, int64_t index);

  TVZPageManager& LPageManager;
  int32_t FStartPageNo = -1;
  TVZPageType FPageTypeID;
};

}  // namespace vz
