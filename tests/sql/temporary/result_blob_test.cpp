// BLOB values of temporary and in-memory tables: written through streams into record
// buffers, kept in the table's store (a stream of headed values, or one block per value),
// read back unchanged; empty values are NULL; slots that name no value are refused.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sql/temporary/private_tmpdir.h"
#include "sql/temporary/result_blob_manager.h"
#include "support/engine_error.h"
#include "tables/blobs/blob_reference.h"

namespace vz::test {
namespace {

// Every manager call in this file passes kBlobField, and Layout puts the CLOB column at that index
// in a layout of two fields.
constexpr int32_t kBlobField = 1;
constexpr size_t kRecordSize = 1 + 4 + 10;  // null bitmap, an integer, the BLOB field

// Builds the same record shape for every store case, so only the compression algorithm varies. The
// column's second value, 5, equals where the BLOB field starts in a kRecordSize record (1 + 4).
TVZBlobRecordLayout Layout(TVZCompressionAlgorithm algorithm) {
  TVZBlobRecordLayout layout;
  layout.FieldCount = 2;
  layout.Columns.push_back({kBlobField, 5, TVZBaseFieldType::bftClob, algorithm, 6, 4096});
  return layout;
}

std::string Value(size_t size, int seed) {
  std::string value;
  for (size_t i = 0; value.size() < size; ++i)
    value += "line " + std::to_string(i * 7919 + static_cast<size_t>(seed)) + " of a memo\r\n";
  value.resize(size);
  return value;
}

// Opens a write stream on a fresh zeroed record and then copies the stream into that record's BLOB
// field. The returned record is what later reads and releases are given.
std::vector<uint8_t> WriteValue(TVZResultBlobManager& manager, const std::string& value) {
  std::vector<uint8_t> record(kRecordSize, 0);
  auto stream = manager.CreateBlobStream(record, kBlobField, TVZBLOBOpenMode::bomWrite);
  stream->Write({reinterpret_cast<const uint8_t*>(value.data()), value.size()});
  stream->SetModified(true);
  manager.CopyBlobFromStreamToRecordBuffer(record, kBlobField, *stream);
  return record;
}

// The result is sized from GetSize, and one Read must fill it completely. For the empty value this
// is a zero-length read giving "".
std::string ReadValue(TVZResultBlobManager& manager, const std::vector<uint8_t>& record) {
  auto stream = manager.CreateBlobStream(record, kBlobField, TVZBLOBOpenMode::bomRead);
  std::string value(static_cast<size_t>(stream->GetSize()), '\0');
  EXPECT_EQ(stream->Read({reinterpret_cast<uint8_t*>(value.data()), value.size()}),
            static_cast<int64_t>(value.size()));
  return value;
}

// Each parameter holds a name used as the test suffix, a factory that makes a fresh store for each
// test, and the algorithm handed to Layout.
struct TStoreCase {
  const char* Name;
  std::function<std::unique_ptr<TVZResultBlobStore>()> Make;
  TVZCompressionAlgorithm Algorithm;
};

class ResultBlobs : public ::testing::TestWithParam<TStoreCase> {
 protected:
  TPrivateTmpDir FTmp;
};

TEST_P(ResultBlobs, ValuesReadBackUnchangedAndEmptyOnesAreNull) {
  TVZResultBlobManager manager(Layout(GetParam().Algorithm), GetParam().Make(), false);
  // The values are one byte, 5000 compressible bytes, the empty value, 3 MiB (3 << 20) and exactly
  // 4096 bytes.
  const std::vector<std::string> values = {"x", Value(5000, 1), "", Value(3 << 20, 2),
                                           Value(4096, 3)};
  std::vector<std::vector<uint8_t>> records;
  for (const std::string& value : values) records.push_back(WriteValue(manager, value));
  for (size_t i = 0; i < values.size(); ++i) {
    // Writing an empty value must leave the field NULL, and every non-empty value must leave it
    // non-null. Streaming i names the failing value.
    EXPECT_EQ(IsFieldNull(records[i], kBlobField), values[i].empty()) << i;
    EXPECT_EQ(ReadValue(manager, records[i]), values[i]) << i;
  }

  // Copied between tables as stored bytes, without decompressing.
  TVZResultBlobManager other(Layout(GetParam().Algorithm), std::make_unique<TVZMemoryBlobStore>(),
                             false);
  std::vector<uint8_t> data;
  TVZPartialTemporaryBLOBDescriptor descriptor;
  // Hands out the stored bytes and descriptor of records[1]. The compressed size must match the
  // bytes returned whether or not the algorithm shrank them, and the uncompressed size must be
  // 5000.
  manager.GetDirectBlobInfoFromRecordBuffer(records[1], data, descriptor, kBlobField);
  EXPECT_EQ(descriptor.UncompressedSize, 5000);
  EXPECT_EQ(descriptor.CompressedSize, static_cast<int64_t>(data.size()));
  std::vector<uint8_t> copy(kRecordSize, 0);
  // Placing those bytes into a zeroed record of a second manager, which uses a memory store, must
  // read back the original text.
  other.SetDirectBlobInfoFromRecordBuffer(copy, data, descriptor, kBlobField);
  EXPECT_EQ(ReadValue(other, copy), values[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, ResultBlobs,
    ::testing::Values(
        TStoreCase{"FileRaw", [] { return std::make_unique<TVZTemporaryBlobFile>(false); },
                   TVZCompressionAlgorithm::acaNone},
        TStoreCase{"FileZlib", [] { return std::make_unique<TVZTemporaryBlobFile>(false); },
                   TVZCompressionAlgorithm::acaZLIB},
        TStoreCase{"MemoryOnlyFile", [] { return std::make_unique<TVZTemporaryBlobFile>(true); },
                   TVZCompressionAlgorithm::acaZLIB},
        TStoreCase{"MemoryBlocks", [] { return std::make_unique<TVZMemoryBlobStore>(); },
                   TVZCompressionAlgorithm::acaZLIB}),
    [](const auto& info) { return std::string(info.param.Name); });

// One 40-byte value goes in first and lands at slot 0. Every other probed slot is negative, in the
// middle, beyond, or far beyond (1 << 40); each must raise 30626, and slot 0 must stay readable
// afterwards.
TEST(ResultBlobStores, SlotsThatNameNoValueAreRefused) {
  TPrivateTmpDir tmp;
  TVZTemporaryBlobFile file(false);
  TVZPartialTemporaryBLOBDescriptor descriptor{0, 40, 40};
  const int64_t first = file.Store(descriptor, std::vector<uint8_t>(40, 0xFF));
  EXPECT_EQ(first, 0);
  std::vector<uint8_t> data;
  for (const int64_t slot :
       {int64_t{-1}, int64_t{20}, int64_t{41}, int64_t{60}, int64_t{1} << 40}) {
    EXPECT_EQ(ErrorCodeOf([&] { file.Load(slot, descriptor, data); }), 30626) << slot;
  }
  file.Load(first, descriptor, data);
  EXPECT_EQ(data, std::vector<uint8_t>(40, 0xFF));

  // The block store's handle is whatever Store returned. handle + 1 names no block, and once
  // Release has run the released handle is refused with the same code.
  TVZMemoryBlobStore blocks;
  const int64_t handle = blocks.Store(descriptor, data);
  EXPECT_EQ(ErrorCodeOf([&] { blocks.Load(handle + 1, descriptor, data); }), 30626);
  blocks.Release(handle);
  EXPECT_EQ(blocks.GetValueCount(), 0u);
  EXPECT_EQ(ErrorCodeOf([&] { blocks.Load(handle, descriptor, data); }), 30626);
}

TEST(ResultBlobManager, InMemoryValuesGoWithTheRecordsThatLetThemGo) {
  auto store = std::make_unique<TVZMemoryBlobStore>();
  TVZMemoryBlobStore& blocks = *store;
  // blocks stays usable after the move because the manager now owns that same object.
  TVZResultBlobManager manager(Layout(TVZCompressionAlgorithm::acaNone), std::move(store), true);
  const std::vector<uint8_t> first = WriteValue(manager, "first");
  const std::vector<uint8_t> second = WriteValue(manager, "second");
  EXPECT_EQ(blocks.GetValueCount(), 2u);
  // ReleaseReplacedBlobs frees the old record's value only when the new record names a different
  // one.
  manager.ReleaseReplacedBlobs(first, first);  // unchanged: kept
  EXPECT_EQ(blocks.GetValueCount(), 2u);
  manager.ReleaseReplacedBlobs(first, second);  // replaced: the old value goes
  EXPECT_EQ(blocks.GetValueCount(), 1u);
  EXPECT_EQ(ReadValue(manager, second), "second");
  manager.ReleaseBlobs(second);
  EXPECT_EQ(blocks.GetValueCount(), 0u);
  // Once the record's value is released, opening a read stream on it raises 30628.
  EXPECT_EQ(ErrorCodeOf([&] { manager.CreateBlobStream(second, 0, TVZBLOBOpenMode::bomRead); }),
            30628);
}

}  // namespace
}  // namespace vz::test
