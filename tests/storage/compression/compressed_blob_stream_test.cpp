/*
 * Exercises the compressed BLOB stream, which stores a value in a carrying stream as a chain of
 * compressed blocks, each led by a header whose OffsetToNextHeader leads to the next, while the
 * descriptor holds the start, block count and sizes. The parametrized fixture stores values in a
 * memory stream under three algorithms, then walks and rewrites headers directly. This checks
 * block cutting, in-place appends, cutting and extending, damage caught on read, and repair mode
 * cutting a broken chain to its sound leading blocks. The plain tests at the end cover
 * uncompressed values, the modified flag and the block size of new values.
 */
#include "storage/compression/compressed_blob_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "storage/checksum.h"
#include "storage/compression/memory_stream.h"
#include "support/engine_error.h"

namespace vz {
namespace {

using enum TVZCompressionAlgorithm;

// Values are stored by opening an existing empty value whose descriptor names this block
// size, so every algorithm cuts small blocks whatever its mode.
constexpr int32_t kBlock = 102400;

// Gives deterministic bytes drawn from 20 letters, so blocks compress but differ; the same size
// and seed always rebuild the same value, which tests use to form expected data.
std::vector<uint8_t> Value(size_t size, uint32_t seed = 1) {
  std::vector<uint8_t> data(size);
  for (auto& byte : data) {
    seed = seed * 1103515245 + 12345;
    byte = static_cast<uint8_t>('A' + (seed >> 16) % 20);
  }
  return data;
}

int64_t Write(TVZAbstractStream& stream, const std::vector<uint8_t>& data) {
  return stream.Write(data);
}

std::vector<uint8_t> ReadAll(TVZAbstractStream& stream) {
  // The buffer is sized from GetSize before rewinding, so a single Read must deliver the whole
  // value.
  std::vector<uint8_t> data(static_cast<size_t>(stream.GetSize()));
  stream.SetPosition(0);
  EXPECT_EQ(stream.Read(data), static_cast<int64_t>(data.size()));
  return data;
}

struct TAlgorithm {
  TVZCompressionAlgorithm algorithm;
  uint8_t mode;
};

std::string Name(const testing::TestParamInfo<TAlgorithm>& info) {
  // Only ZLIB and BZIP are matched; any other algorithm is labelled PPM, which fits the three
  // instantiated parameters.
  switch (info.param.algorithm) {
    case acaZLIB:
      return "ZLIB";
    case acaBZIP:
      return "BZIP";
    default:
      return "PPM";
  }
}

// One stored value in a memory carrying stream: StartPosition 0 unless the test moves it.
class CompressedBLOBStream : public testing::TestWithParam<TAlgorithm> {
 public:  // the damage table's lambdas reach in
  TVZBLOBDescriptor NewDescriptor(int64_t start = 0) const {
    TVZBLOBDescriptor descriptor;
    descriptor.CompressionAlgorithm = GetParam().algorithm;
    descriptor.CompressionMode = GetParam().mode;
    descriptor.StartPosition = start;
    return descriptor;
  }

  // Stores `data` as a new value written in pieces of `piece` bytes; returns the descriptor.
  TVZBLOBDescriptor Store(const std::vector<uint8_t>& data, size_t piece = SIZE_MAX,
                          int64_t start = 0) {
    TVZBLOBDescriptor empty = NewDescriptor(start);
    empty.BlockSize = kBlock;
    TVZCompressedBLOBStream stream(FCarrier, empty, false, false);
    // With piece SIZE_MAX the loop runs once; smaller pieces make writes continue a partly filled
    // block.
    for (size_t at = 0; at < data.size(); at += piece) {
      const size_t size = std::min(piece, data.size() - at);
      EXPECT_EQ(stream.Write(std::span(data).subspan(at, size)), static_cast<int64_t>(size));
    }
    // Read before the stream goes out of scope, after the last write has updated NumBlocks and
    // UncompressedSize.
    return stream.GetBLOBDescriptor();
  }

  TVZCompressedStreamBlockHeader HeaderAt(int64_t position) const {
    // Dereferences the decoded optional, so at least 20 bytes must lie at the position.
    return *TVZCompressedStreamBlockHeader::Decode(FCarrier.Memory().subspan(position));
  }

  // The header positions of the stored chain, found by walking it.
  std::vector<int64_t> Chain(const TVZBLOBDescriptor& descriptor) const {
    std::vector<int64_t> positions;
    int64_t position = descriptor.StartPosition;
    // Follows exactly NumBlocks headers; with compressed sizes 300 and 200 from start 0 the
    // headers sit at 0 and 320 and the chain ends at 540.
    for (int64_t i = 0; i < descriptor.NumBlocks; ++i) {
      positions.push_back(position);
      position += HeaderAt(position).OffsetToNextHeader;
    }
    EXPECT_EQ(position, FCarrier.GetSize()) << "the chain ends the carrying stream";
    return positions;
  }

  void PutHeader(int64_t position, const TVZCompressedStreamBlockHeader& header) {
    // Overwrites the 20 header bytes where they stand, leaving the compressed data after them as
    // it was.
    FCarrier.SetPosition(position);
    FCarrier.Write(header.Encode());
  }

  TVZMemoryStream FCarrier;
};

TEST_P(CompressedBLOBStream, BlockBoundaries) {
  const struct {
    int64_t size;
    int64_t blocks;
    size_t piece;  // written in pieces of this many bytes
  } cases[] = {
      {1, 1, SIZE_MAX},          {kBlock - 1, 1, SIZE_MAX}, {kBlock, 1, SIZE_MAX},
      {kBlock + 1, 2, SIZE_MAX}, {3 * kBlock, 3, SIZE_MAX}, {3 * kBlock + 7, 4, SIZE_MAX},
      {3 * kBlock, 3, 40000},    {2 * kBlock + 1, 3, 1000},
  };
  // Each case empties the carrier first so that Chain's end-of-stream check sees only this value.
  for (const auto& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + " piece " + std::to_string(c.piece));
    FCarrier.SetSize(0);
    const std::vector<uint8_t> data = Value(static_cast<size_t>(c.size));
    const TVZBLOBDescriptor descriptor = Store(data, c.piece);
    EXPECT_EQ(descriptor.NumBlocks, c.blocks);
    EXPECT_EQ(descriptor.UncompressedSize, c.size);
    const std::vector<int64_t> chain = Chain(descriptor);
    for (size_t k = 0; k < chain.size(); ++k) {
      const auto header = HeaderAt(chain[k]);
      // Every block holds kBlock bytes except the last: for 3 * kBlock + 7 block 3 holds 7.
      // Writing 2 * kBlock + 1 in 1000-byte pieces still gives 3 blocks, so short writes top up
      // the open block.
      const int64_t expected = std::min<int64_t>(kBlock, c.size - static_cast<int64_t>(k) * kBlock);
      EXPECT_EQ(header.UncompressedSize, expected) << "block " << k;
      // The checksum covers the block's uncompressed bytes.
      EXPECT_EQ(header.Crc32, PageChecksum(std::span(data).subspan(k * kBlock, expected)));
    }
    TVZCompressedBLOBStream reopened(FCarrier, descriptor, false, false);
    EXPECT_EQ(reopened.GetSize(), c.size);
    EXPECT_TRUE(ReadAll(reopened) == data);
  }
}

TEST_P(CompressedBLOBStream, ReadAcrossBlocksAndAtTheEnd) {
  const std::vector<uint8_t> data = Value(2 * kBlock + 50);
  TVZCompressedBLOBStream stream(FCarrier, Store(data), false, false);
  std::vector<uint8_t> buffer(10);
  // The 10 bytes from kBlock - 5 come 5 from block 0 and 5 from block 1, leaving the position at
  // kBlock + 5.
  EXPECT_EQ(stream.Seek(kBlock - 5, TVZSeekOrigin::soBeginning), kBlock - 5);
  ASSERT_EQ(stream.Read(buffer), 10);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), data.begin() + kBlock - 5));
  EXPECT_EQ(stream.GetPosition(), kBlock + 5);
  stream.Seek(-4, TVZSeekOrigin::soEnd);
  // Only 4 bytes remain, so the 10-byte buffer is filled in part, and the next read at the end
  // returns 0.
  EXPECT_EQ(stream.Read(buffer), 4);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 4, data.end() - 4));
  EXPECT_EQ(stream.Read(buffer), 0);
  // The reads left the position at the end, so a refused seek that keeps the position reports
  // GetSize.
  EXPECT_EQ(stream.Seek(-1, TVZSeekOrigin::soBeginning), stream.GetSize())
      << "a seek before 0 is refused";
}

TEST_P(CompressedBLOBStream, AppendingFillsThePartialLastBlockInPlace) {
  std::vector<uint8_t> data = Value(kBlock + 100);
  TVZCompressedBLOBStream stream(FCarrier, Store(data), false, false);
  // With kBlock + 100 bytes the last block holds 100; its header position is kept to show that
  // appends rewrite that block in place.
  const int64_t lastHeader = Chain(stream.GetBLOBDescriptor())[1];

  stream.Seek(0, TVZSeekOrigin::soEnd);
  ASSERT_EQ(stream.Write(std::vector<uint8_t>{'!'}), 1);
  data.push_back('!');
  EXPECT_EQ(stream.GetBLOBDescriptor().NumBlocks, 2);
  EXPECT_EQ(HeaderAt(lastHeader).UncompressedSize, 101);
  EXPECT_EQ(Chain(stream.GetBLOBDescriptor())[1], lastHeader);

  // Filling the block up and going on starts one new block.
  const std::vector<uint8_t> more = Value(kBlock, 7);
  // kBlock - 101 bytes top the last block up to kBlock; the remaining 101 form the third block.
  ASSERT_EQ(Write(stream, more), kBlock);
  data.insert(data.end(), more.begin(), more.end());
  EXPECT_EQ(stream.GetBLOBDescriptor().NumBlocks, 3);
  EXPECT_EQ(HeaderAt(lastHeader).UncompressedSize, kBlock);

  TVZCompressedBLOBStream reopened(FCarrier, stream.GetBLOBDescriptor(), false, false);
  EXPECT_TRUE(ReadAll(reopened) == data);
}

TEST_P(CompressedBLOBStream, WritesOnlyAppend) {
  const std::vector<uint8_t> data = Value(1000);
  TVZCompressedBLOBStream stream(FCarrier, Store(data), false, false);
  const int64_t carried = FCarrier.GetSize();
  stream.SetPosition(500);
  EXPECT_EQ(Write(stream, Value(10, 3)), 0) << "a write inside the value stores nothing";
  EXPECT_EQ(FCarrier.GetSize(), carried);

  // Writing at 1500 of a 1000-byte value leaves a gap that reads back as zeros, giving 1503 bytes.
  stream.SetPosition(1500);
  ASSERT_EQ(Write(stream, std::vector<uint8_t>{1, 2, 3}), 3);
  std::vector<uint8_t> expected = data;
  expected.resize(1500, 0);
  expected.insert(expected.end(), {1, 2, 3});
  EXPECT_EQ(stream.GetSize(), 1503);
  EXPECT_TRUE(ReadAll(stream) == expected);
}

TEST_P(CompressedBLOBStream, SetSizeCutsOrExtends) {
  const std::vector<uint8_t> data = Value(3 * kBlock + 10);
  const struct {
    int64_t size;
    int64_t blocks;
  } cases[] = {{2 * kBlock + 100, 3}, {kBlock, 1},        {kBlock - 1, 1}, {0, 0},
               {3 * kBlock + 10, 4},  {4 * kBlock + 1, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    FCarrier.SetSize(0);
    TVZCompressedBLOBStream stream(FCarrier, Store(data), false, false);
    stream.SetSize(c.size);
    EXPECT_EQ(stream.GetSize(), c.size);
    EXPECT_EQ(stream.GetBLOBDescriptor().NumBlocks, c.blocks);
    // Walking the chain checks that a cut also shortens the carrier, so the chain still ends it.
    Chain(stream.GetBLOBDescriptor());
    std::vector<uint8_t> expected = data;
    // resize keeps the prefix when cutting and pads with zeros when growing, matching what the
    // stream must return.
    expected.resize(static_cast<size_t>(c.size), 0);
    TVZCompressedBLOBStream reopened(FCarrier, stream.GetBLOBDescriptor(), false, false);
    EXPECT_TRUE(ReadAll(reopened) == expected);
  }
}

TEST_P(CompressedBLOBStream, ValueAfterOtherBytesOfTheCarryingStream) {
  const std::vector<uint8_t> prefix = Value(77, 9);
  FCarrier.Write(prefix);
  const std::vector<uint8_t> data = Value(kBlock + 3);
  // Start 77 places the first header right after the foreign bytes.
  const TVZBLOBDescriptor descriptor = Store(data, SIZE_MAX, 77);
  EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), FCarrier.Memory().begin()));
  TVZCompressedBLOBStream reopened(FCarrier, descriptor, false, false);
  EXPECT_TRUE(ReadAll(reopened) == data);
  // Cutting the value shortens only its own blocks and leaves the prefix intact.
  reopened.SetSize(10);
  EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), FCarrier.Memory().begin()));
  EXPECT_EQ(ReadAll(reopened), std::vector<uint8_t>(data.begin(), data.begin() + 10));
}

TEST_P(CompressedBLOBStream, CompressionRateOfTheStoredBlocks) {
  const TVZBLOBDescriptor descriptor = Store(std::vector<uint8_t>(2 * kBlock, 0));
  TVZCompressedBLOBStream stream(FCarrier, descriptor, false, false);
  const auto chain = Chain(descriptor);
  // Only the CompressedSize fields are summed; the 20-byte headers do not count as compressed
  // size.
  const int64_t compressed = HeaderAt(chain[0]).CompressedSize + HeaderAt(chain[1]).CompressedSize;
  EXPECT_EQ(stream.GetCompressedSize(), compressed);
  // Rate is the saved share in percent: 2048 compressed bytes of 204800 would give (1 - 0.01) *
  // 100 = 99.
  EXPECT_DOUBLE_EQ(stream.GetCompressionRate(), (1.0 - compressed / (2.0 * kBlock)) * 100);
  EXPECT_GT(stream.GetCompressionRate(), 99);
}

// Damaged blocks are caught by the size and checksum checks before any byte is returned.
TEST_P(CompressedBLOBStream, DamagedBlockRaisesOnRead) {
  const std::vector<uint8_t> data = Value(2 * kBlock);
  const struct {
    const char* name;
    std::function<TVZCompressedStreamBlockHeader(TVZCompressedStreamBlockHeader)> change;
    int32_t code;
  } cases[] = {
      {"checksum", [](auto h) { return h.Crc32 ^= 1, h; }, 10089},
      {"size larger than the data give", [](auto h) { return h.UncompressedSize += 1, h; }, 10088},
      {"size smaller than the data give", [](auto h) { return h.UncompressedSize -= 1, h; }, 10087},
      {"data cut short", [](auto h) { return h.CompressedSize -= 8, h.OffsetToNextHeader -= 8, h; },
       10087},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FCarrier.SetSize(0);
    TVZBLOBDescriptor descriptor = Store(data);
    // Only the second block is damaged, so the first still reads before the error.
    const int64_t second = Chain(descriptor)[1];
    // In the cut-short case both fields shrink by 8, so the header stays self-consistent and only
    // the block's data ends early.
    const auto header = c.change(HeaderAt(second));
    PutHeader(second, header);
    // Matching the total to the changed header lets opening succeed, so the fault surfaces on
    // read.
    descriptor.UncompressedSize = kBlock + header.UncompressedSize;
    TVZCompressedBLOBStream stream(FCarrier, descriptor, false, false);
    std::vector<uint8_t> buffer(kBlock + 10, 0xEE);
    // Reading kBlock + 10 bytes from 0 crosses into the damaged block.
    EXPECT_EQ(test::ErrorCodeOf([&] { stream.Read(buffer); }), c.code);
    stream.SetPosition(kBlock);
    EXPECT_EQ(test::ErrorCodeOf([&] { stream.Read(std::span(buffer).first(1)); }), c.code);
    // 0xEE is the fill value and byte kBlock is the first byte the damaged block would supply.
    EXPECT_EQ(buffer[kBlock], 0xEE) << "nothing of the damaged block was delivered";
  }
}

TEST_P(CompressedBLOBStream, DamagedChainRaisesOrIsCutInRepairMode) {
  const std::vector<uint8_t> data = Value(3 * kBlock);
  const struct {
    const char* name;
    std::function<void(CompressedBLOBStream&, TVZBLOBDescriptor&, const std::vector<int64_t>&)>
        damage;
    int32_t code;
    int64_t repairedBlocks;
  } cases[] = {
      {"stream ends inside the last block's data",
       [](auto& t, auto&, auto&) { t.FCarrier.SetSize(t.FCarrier.GetSize() - 1); }, 10082, 2},
      {"stream ends inside the last header",
       [](auto& t, auto&, auto& chain) { t.FCarrier.SetSize(chain[2] + 19); }, 10082, 2},
      {"more blocks promised than stored", [](auto&, auto& d, auto&) { d.NumBlocks = 5; }, 10082,
       3},
      {"next-header offset off by one",
       [](auto& t, auto&, auto& chain) {
         // The offset no longer equals 20 plus CompressedSize, so block 1 itself is rejected and
         // repair keeps only block 0.
         auto h = t.HeaderAt(chain[1]);
         h.OffsetToNextHeader += 1;
         t.PutHeader(chain[1], h);
       },
       10083, 1},
      {"negative compressed size",
       [](auto& t, auto&, auto& chain) {
         auto h = t.HeaderAt(chain[1]);
         h.CompressedSize = -20;
         // 0 equals 20 + (-20), so the offset agrees with the size and the negative size alone
         // must be caught.
         h.OffsetToNextHeader = 0;
         t.PutHeader(chain[1], h);
       },
       10082, 1},
      {"compressed size beyond the stream",
       [](auto& t, auto&, auto& chain) {
         auto h = t.HeaderAt(chain[0]);
         h.CompressedSize = INT32_MAX - 20;
         // INT32_MAX equals 20 + (INT32_MAX - 20); the header is self-consistent but its data
         // would run far past the carrier, so not even block 0 survives.
         h.OffsetToNextHeader = INT32_MAX;
         t.PutHeader(chain[0], h);
       },
       10082, 0},
      {"empty block",
       [](auto& t, auto&, auto& chain) {
         auto h = t.HeaderAt(chain[0]);
         // The first block claims no bytes, which raises the size code and leaves nothing for
         // repair.
         h.UncompressedSize = 0;
         t.PutHeader(chain[0], h);
       },
       10088, 0},
      {"negative block count", [](auto&, auto& d, auto&) { d.NumBlocks = -1; }, 10082, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FCarrier.SetSize(0);
    TVZBLOBDescriptor descriptor = Store(data);
    const std::vector<int64_t> chain = Chain(descriptor);
    c.damage(*this, descriptor, chain);
    EXPECT_EQ(
        test::ErrorCodeOf([&] { TVZCompressedBLOBStream(FCarrier, descriptor, false, false); }),
        c.code);

    // With the fourth argument true the stream keeps the leading blocks that check out and
    // rewrites NumBlocks and UncompressedSize to match: when the carrier ends inside block 2, 2
    // blocks and 2 * kBlock bytes.
    TVZCompressedBLOBStream repaired(FCarrier, descriptor, false, true);
    EXPECT_EQ(repaired.GetBLOBDescriptor().NumBlocks, c.repairedBlocks);
    EXPECT_EQ(repaired.GetSize(), c.repairedBlocks * kBlock);
    EXPECT_EQ(repaired.GetBLOBDescriptor().UncompressedSize, c.repairedBlocks * kBlock);
    EXPECT_EQ(ReadAll(repaired),
              std::vector<uint8_t>(data.begin(), data.begin() + c.repairedBlocks * kBlock));
  }
}

TEST_P(CompressedBLOBStream, StartOutsideTheStream) {
  // Start -1 lies before the carrier and is refused.
  const TVZBLOBDescriptor descriptor = NewDescriptor(-1);
  EXPECT_EQ(test::ErrorCodeOf([&] { TVZCompressedBLOBStream(FCarrier, descriptor, true, false); }),
            10103);
  FCarrier.Write(Value(999));
  const TVZBLOBDescriptor beyond = NewDescriptor(1000);
  EXPECT_EQ(test::ErrorCodeOf([&] { TVZCompressedBLOBStream(FCarrier, beyond, true, false); }),
            10103);
  // Start 1000 is past the 999 carried bytes, and repair mode refuses it as well.
  EXPECT_EQ(test::ErrorCodeOf([&] { TVZCompressedBLOBStream(FCarrier, beyond, false, true); }),
            10103);
  // Start 999 is exactly at the end, where an empty new value fits, but a descriptor there
  // claiming one block has no header to read.
  TVZBLOBDescriptor atTheEnd = NewDescriptor(999);
  EXPECT_EQ(test::ErrorCodeOf([&] { TVZCompressedBLOBStream(FCarrier, atTheEnd, true, false); }),
            0);
  atTheEnd.NumBlocks = 1;
  EXPECT_EQ(test::ErrorCodeOf([&] { TVZCompressedBLOBStream(FCarrier, atTheEnd, false, false); }),
            10082);
}

// A chain written with another block size than the descriptor names (a descriptor built from
// a column's setting) still reads; appends fill up to the descriptor's block size.
TEST_P(CompressedBLOBStream, ChainOfAnotherBlockSizeStillReads) {
  std::vector<uint8_t> data = Value(3 * kBlock + 5);
  TVZBLOBDescriptor descriptor = Store(data);
  // The chain was cut at kBlock while the descriptor now names 4096; reading follows each header's
  // own sizes.
  descriptor.BlockSize = 4096;
  TVZCompressedBLOBStream stream(FCarrier, descriptor, false, false);
  EXPECT_TRUE(ReadAll(stream) == data);
  stream.Seek(0, TVZSeekOrigin::soEnd);
  const std::vector<uint8_t> more = Value(5000, 4);
  ASSERT_EQ(Write(stream, more), 5000);
  data.insert(data.end(), more.begin(), more.end());
  // The stored last block holds 5 bytes; 4091 appended bytes fill it to 4096 and the remaining 909
  // start a fifth block.
  EXPECT_EQ(stream.GetBLOBDescriptor().NumBlocks, 5)
      << "the last block was already larger than 4096";
  TVZCompressedBLOBStream reopened(FCarrier, stream.GetBLOBDescriptor(), false, false);
  EXPECT_TRUE(ReadAll(reopened) == data);
}

// Each algorithm runs with a nonzero mode; BZIP with mode 0 is covered by the next test.
INSTANTIATE_TEST_SUITE_P(Algorithms, CompressedBLOBStream,
                         testing::Values(TAlgorithm{acaZLIB, 6}, TAlgorithm{acaBZIP, 1},
                                         TAlgorithm{acaPPM, 5}),
                         Name);

TEST(CompressedBLOBStream, BZIPModeZeroCannotCompress) {
  TVZMemoryStream carrier;
  TVZBLOBDescriptor descriptor;
  descriptor.CompressionAlgorithm = acaBZIP;
  // Opening succeeds; the error is raised only when the first write has to compress.
  TVZCompressedBLOBStream stream(carrier, descriptor, true, false);
  EXPECT_EQ(test::ErrorCodeOf([&] { stream.Write(Value(10)); }), 10085);
}

TEST(CompressedBLOBStream, UncompressedValueIsTheCarriedBytes) {
  TVZMemoryStream carrier;
  carrier.Write(Value(5, 2));
  TVZBLOBDescriptor descriptor;
  descriptor.StartPosition = 5;
  TVZCompressedBLOBStream stream(carrier, descriptor, true, false);
  const std::vector<uint8_t> data = Value(3000);
  // With no algorithm set, the bytes follow the 5 prefix bytes as they are, so the carrier grows
  // to 3005 and no block is formed.
  ASSERT_EQ(Write(stream, data), 3000);
  EXPECT_EQ(stream.GetSize(), 3000);
  EXPECT_EQ(carrier.GetSize(), 3005);
  EXPECT_EQ(stream.GetBLOBDescriptor().NumBlocks, 0);
  EXPECT_EQ(stream.GetCompressionRate(), 0);

  descriptor = stream.GetBLOBDescriptor();
  TVZCompressedBLOBStream reopened(carrier, descriptor, false, false);
  EXPECT_TRUE(ReadAll(reopened) == data);
  // Cutting to 10 shortens the carrier to start + 10 = 15.
  reopened.SetSize(10);
  EXPECT_EQ(carrier.GetSize(), 15);

  descriptor.UncompressedSize = 4;
  TVZCompressedBLOBStream shorter(carrier, descriptor, false, false);
  std::vector<uint8_t> buffer(100);
  EXPECT_EQ(shorter.Read(buffer), 4) << "reads end with the value, not with the carrying stream";
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 4, buffer.begin()));

  // 11 claims one byte more than the 10 held after the start; repair mode caps the size at 10.
  descriptor.UncompressedSize = 11;
  EXPECT_EQ(test::ErrorCodeOf([&] { TVZCompressedBLOBStream(carrier, descriptor, false, false); }),
            10081);
  TVZCompressedBLOBStream repaired(carrier, descriptor, false, true);
  EXPECT_EQ(repaired.GetSize(), 10);
  descriptor.UncompressedSize = -1;
  EXPECT_EQ(test::ErrorCodeOf([&] { TVZCompressedBLOBStream(carrier, descriptor, false, false); }),
            10081);
}

// Whoever stores the value afterwards relies on the flag: an unmarked change is dropped.
TEST(CompressedBLOBStream, ChangesMarkTheStreamModified) {
  // acaNone is included so that the flag holds for values stored as they are too.
  for (const auto algorithm : {acaNone, acaZLIB, acaBZIP, acaPPM}) {
    SCOPED_TRACE(static_cast<int>(algorithm));
    TVZMemoryStream carrier;
    TVZBLOBDescriptor descriptor;
    descriptor.CompressionAlgorithm = algorithm;
    descriptor.CompressionMode = 1;
    TVZCompressedBLOBStream written(carrier, descriptor, true, false);
    EXPECT_FALSE(written.GetModified());
    std::vector<uint8_t> buffer(10);
    written.Read(buffer);
    EXPECT_FALSE(written.GetModified()) << "reading changes nothing";
    ASSERT_EQ(Write(written, Value(100)), 100);
    EXPECT_TRUE(written.GetModified());

    // A freshly opened stream is unmodified even though the value has content.
    TVZCompressedBLOBStream resized(carrier, written.GetBLOBDescriptor(), false, false);
    EXPECT_TRUE(ReadAll(resized) == Value(100));
    EXPECT_FALSE(resized.GetModified());
    resized.SetSize(50);
    EXPECT_TRUE(resized.GetModified());
  }
}

// A column's block size is kept; a value without one (block size 0) takes its mode's.
TEST(CompressedBLOBStream, NewValueBlockSize) {
  TVZMemoryStream carrier;
  // Block size 0 takes the mode's band: 524288 for mode 1, 1048576 for 5, 1572864 for 9.
  for (const auto& [mode, blockSize] : {std::pair{1, 524288}, {5, 1048576}, {9, 1572864}}) {
    TVZBLOBDescriptor descriptor;
    descriptor.CompressionAlgorithm = acaZLIB;
    descriptor.CompressionMode = static_cast<uint8_t>(mode);
    TVZCompressedBLOBStream byMode(carrier, descriptor, true, false);
    EXPECT_EQ(byMode.GetBLOBDescriptor().BlockSize, blockSize) << mode;
    descriptor.BlockSize = 4096;
    TVZCompressedBLOBStream byColumn(carrier, descriptor, true, false);
    ASSERT_EQ(byColumn.GetBLOBDescriptor().BlockSize, 4096) << mode;
    ASSERT_EQ(Write(byColumn, Value(10000)), 10000);
    // 10000 bytes in 4096-byte blocks give 4096 + 4096 + 1808, three blocks.
    EXPECT_EQ(byColumn.GetBLOBDescriptor().NumBlocks, 3) << mode;
    // Empties the shared carrier so that each mode starts from zero bytes.
    carrier.SetSize(0);
  }
}

}  // namespace
}  // namespace vz
