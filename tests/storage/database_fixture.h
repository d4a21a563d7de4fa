// Small helpers for tests on database files made by the engine itself.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "storage/coding.h"
#include "storage/disk_page_manager.h"
#include "storage/exception.h"
#include "storage/fetched_page.h"
#include "support/engine_error.h"

namespace vz::test {

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteWholeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Fills a page's data with bytes that depend on the page number and a seed.
inline void FillPageData(TVZPage& page, int seed) {
  for (int i = 0; i < page.PageDataSize(); ++i)
    page.PageData()[i] = static_cast<uint8_t>(page.GetPageNo() * 7 + i + seed);
}

inline bool PageDataMatches(const TVZPage& page, int seed) {
  for (int i = 0; i < page.PageDataSize(); ++i) {
    if (page.PageData()[i] != static_cast<uint8_t>(page.GetPageNo() * 7 + i + seed)) return false;
  }
  return true;
}

// Opens read-write, multi-user off, as the export's engine would with a fresh session.
inline void OpenForTest(TVZDiskPageManager& manager, const std::string& path,
                        const TVZPassword& password = {}, bool readOnly = false) {
  bool repairNeeded = false;
  bool multiUser = false;
  manager.OpenDatabase(path, password, readOnly, repairNeeded, false, multiUser);
}

// Creates a database with `pageCount` record pages filled by FillPageData(seed 0);
// returns their numbers.
inline std::vector<int32_t> CreateTestDatabase(const std::string& path, uint16_t pageSize,
                                               int pageCount, const TVZPassword& password = {}) {
  TVZDiskPageManager manager;
  manager.CreateAndOpenDatabase(path, password, pageSize, 8);
  std::vector<int32_t> pages;
  for (int i = 0; i < pageCount; ++i) {
    TVZPage& page = manager.AddPage(0, TVZPageType::ptTableRecord);
    FillPageData(page, 0);
    page.SetObjectID(1000 + i);
    pages.push_back(page.GetPageNo());
    manager.PutPage(page);
  }
  manager.ApplyChanges(0);
  manager.CloseDatabase();
  return pages;
}

// Overwrites bytes of a file at `offset`.
inline void PatchFile(const std::string& path, int64_t offset, const std::string& bytes) {
  std::string content = ReadWholeFile(path);
  content.replace(static_cast<size_t>(offset), bytes.size(), bytes);
  WriteWholeFile(path, content);
}

inline std::string Fixed16(uint16_t value) {
  char bytes[2];
  EncodeFixed16(reinterpret_cast<uint8_t*>(bytes), value);
  return std::string(bytes, 2);
}

inline std::string Fixed32(uint32_t value) {
  char bytes[4];
  EncodeFixed32(reinterpret_cast<uint8_t*>(bytes), value);
  return std::string(bytes, 4);
}

// Used pages of the types tables own (locks file and up): a page an operation forgets to
// free stays counted.
inline int32_t TablePageCount(TVZDiskPageManager& pageManager) {
  int32_t count = 0;
  for (int32_t pageNo = 0; pageNo < pageManager.GetPageCount(); ++pageNo) {
    TVZDatabaseFreeSpaceManager& freeSpace = pageManager.GetFreeSpaceManager();
    if (freeSpace.IsSystemPage(pageNo) || !freeSpace.GetPageUsageFromPFS(pageNo)) continue;
    TVZFetchedPage page(pageManager, 0, pageNo, TVZPageType::ptAny);
    if (page->GetPageType() >= static_cast<uint16_t>(TVZPageType::ptTableLocks)) ++count;
  }
  return count;
}

}  // namespace vz::test
