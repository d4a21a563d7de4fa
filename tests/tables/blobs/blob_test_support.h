// A database file with one table-like record layout for BLOB tests: field 0 an integer,
// field 1 a memo (bftClob) and field 2 a wide memo (bftWideClob), in 25-byte memory records.
// Values are written and read the way the cursor layer does: through a BLOB stream, then
// into the record buffer, then stored.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "storage/database_fixture.h"
#include "storage/disk_page_manager.h"
#include "support/engine_error.h"
#include "support/temp_folder.h"
#include "tables/blobs/blob_reference.h"
#include "tables/blobs/disk_blob_manager.h"
#include "tables/blobs/disk_blob_page_index.h"

namespace vz::test {

inline constexpr int32_t kSession = 0;
inline constexpr int32_t kMemo = 1;
inline constexpr int32_t kWideMemo = 2;
inline constexpr size_t kRecordSize = 25;

// Text-like bytes (compressible) or noise (not), `size` of them.
inline std::vector<uint8_t> TextValue(size_t size, uint32_t seed = 1) {
  static const std::string kWords = "reminder call dentist buy milk meeting at noon ";
  std::vector<uint8_t> value(size);
  for (size_t i = 0; i < size; ++i)
    value[i] = static_cast<uint8_t>(kWords[(i + seed * 7) % kWords.size()]);
  return value;
}

inline std::vector<uint8_t> NoiseValue(size_t size, uint32_t seed = 1) {
  std::vector<uint8_t> value(size);
  uint32_t state = seed * 2654435761u + 1;
  for (uint8_t& byte : value) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return value;
}

// UTF-16LE code units of 8-bit text, as a wide memo stores them.
inline std::vector<uint8_t> Widen(const std::vector<uint8_t>& text) {
  std::vector<uint8_t> wide;
  for (const uint8_t c : text) {
    wide.push_back(c);
    wide.push_back(0);
  }
  return wide;
}

class BlobStorageTest : public testing::Test {
 protected:
  static constexpr uint16_t kPageSize = 4096;
  static constexpr int32_t kDataSize = kPageSize - 40;

  void SetUp() override {
    FPath = FFolder / "blobs.db";
    CreateDatabase();
  }
  // A new database file with an empty BLOB page index, committed.
  void CreateDatabase() {
    FPages = std::make_unique<TVZDiskPageManager>();
    FPages->CreateAndOpenDatabase(FPath, {}, kPageSize, 8);
    MakeManager();
    FManager->CreateBlobPageIndex(kSession);
    FRootPageNo = FManager->GetPageIndex().GetRootPageNo();
    FPages->ApplyChanges(kSession);
  }
  void TearDown() override {
    if (FManager) FManager->CheckCacheReleased();
  }

  TVZBlobRecordLayout Layout() const {
    TVZBlobRecordLayout layout;
    layout.FieldCount = 3;
    layout.Columns = {FMemoColumn, FWideColumn};
    return layout;
  }
  void MakeManager() {
    FManager = std::make_unique<TVZDiskBlobManager>(
        *FPages, Layout(), std::make_unique<TVZDiskBlobPageIndex>(*FPages));
    if (FRootPageNo != -1) FManager->OpenBlobPageIndex(FRootPageNo);
  }
  // The page index entries: shared page -> used bytes.
  std::map<int32_t, int32_t> IndexEntries() const {
    std::map<int32_t, int32_t> entries;
    FManager->GetPageIndex().ForEachPage(
        kSession, [&](int32_t pageNo, int32_t used) { entries.emplace(pageNo, used); });
    return entries;
  }
  // Columns compressed alike, with the given block size.
  void Compress(TVZCompressionAlgorithm algorithm, uint8_t mode, int32_t blockSize) {
    for (TVZBlobColumn* column : {&FMemoColumn, &FWideColumn}) {
      column->CompressionAlgorithm = algorithm;
      column->CompressionMode = mode;
      column->BlockSize = blockSize;
    }
    MakeManager();
  }
  // Commits, closes and opens the file again.
  void Reopen() {
    FPages->ApplyChanges(kSession);
    FManager.reset();
    FPages->CloseDatabase();
    FPages = std::make_unique<TVZDiskPageManager>();
    OpenForTest(*FPages, FPath);
    MakeManager();
  }

  static std::vector<uint8_t> NewRecord() {
    std::vector<uint8_t> record(kRecordSize);
    SetFieldNull(record, kMemo, true);
    SetFieldNull(record, kWideMemo, true);
    return record;
  }
  static TVZPageItemID Reference(const std::vector<uint8_t>& record, int32_t fieldNo) {
    return ReadBlobReference(std::span(record).subspan(fieldNo == kMemo ? 5 : 15));
  }
  void SetReference(std::vector<uint8_t>& record, int32_t fieldNo, TVZPageItemID reference) {
    WriteBlobReference(std::span(record).subspan(fieldNo == kMemo ? 5 : 15), reference);
  }

  // Writes the value through a stream and stores it; an empty value empties the field.
  void Store(std::vector<uint8_t>& record, int32_t fieldNo, const std::vector<uint8_t>& value) {
    auto stream = FManager->CreateBlobStream(kSession, record, fieldNo, TVZBLOBOpenMode::bomWrite);
    if (value.empty()) {
      stream->SetSize(0);
    } else {
      ASSERT_EQ(stream->Write(value), static_cast<int64_t>(value.size()));
    }
    FManager->CopyBlobFromStreamToRecordBuffer(record, fieldNo, *stream);
    FManager->WriteBlob(kSession, record, fieldNo);
  }
  // Reads through a stream. Where the manager reads the value without one, that read must give
  // the same bytes, or the same engine error.
  std::vector<uint8_t> Load(std::vector<uint8_t>& record, int32_t fieldNo) {
    std::string direct;
    bool directDone = false;
    const TEngineErrorSeen directError = EngineErrorOf(
        [&] { directDone = FManager->ReadSharedValue(kSession, record, fieldNo, direct); });
    const bool directTried = directDone || directError.Code != 0;
    try {
      auto stream = FManager->CreateBlobStream(kSession, record, fieldNo, TVZBLOBOpenMode::bomRead);
      std::vector<uint8_t> value(static_cast<size_t>(stream->GetSize()));
      EXPECT_EQ(stream->Read(value), static_cast<int64_t>(value.size()));
      FManager->ClearBlobInRecordBuffer(record, fieldNo, false);
      if (directTried) {
        EXPECT_EQ(directError.Code, 0) << directError.Message;
        EXPECT_TRUE(direct == std::string(value.begin(), value.end())) << "read without a stream";
      }
      return value;
    } catch (const EVZException& error) {
      if (directTried) {
        EXPECT_EQ(directError.Message, error.what()) << "read without a stream";
      }
      throw;
    }
  }

  TTempFolder FFolder;
  std::string FPath;
  std::unique_ptr<TVZDiskPageManager> FPages;
  int32_t FRootPageNo = -1;
  TVZBlobColumn FMemoColumn{kMemo, 5, TVZBaseFieldType::bftClob};
  TVZBlobColumn FWideColumn{kWideMemo, 15, TVZBaseFieldType::bftWideClob};
  std::unique_ptr<TVZDiskBlobManager> FManager;
};

// The records of a test, for emptying and verifying.
class TRecordList : public TVZBlobRecordSource {
 public:
  void ForEachRecord(int32_t,
                     const std::function<void(std::span<uint8_t> record)>& visit) override {
    for (std::vector<uint8_t>& record : Records) visit(record);
  }
  std::vector<std::vector<uint8_t>> Records;
};

}  // namespace vz::test
