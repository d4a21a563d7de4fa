/*
 * Pins the byte layout of the BLOB descriptor and of the per-block header, the mode-to-block-size
 * bands, and the in-memory header array that records each block's header and its position in the
 * carrying stream. Each encoding is checked byte for byte in both directions, and decoding a
 * buffer one byte too short must fail.
 */
#include <gtest/gtest.h>

#include <vector>

#include "storage/compression/blob_descriptor.h"
#include "storage/compression/compressed_stream_block_header.h"
#include "storage/compression/compressed_stream_block_headers_array.h"

namespace vz {
namespace {

TEST(TVZBLOBDescriptor, EncodesLittleEndianPacked) {
  TVZBLOBDescriptor descriptor;
  descriptor.BlockSize = 0x00080000;
  descriptor.NumBlocks = 0x0102030405060708;
  descriptor.UncompressedSize = -2;
  descriptor.StartPosition = 0x11;
  descriptor.CompressionAlgorithm = TVZCompressionAlgorithm::acaBZIP;
  descriptor.CompressionMode = 9;
  // Little-endian throughout: 0x00080000 becomes 00 00 08 00, and -2 in two's complement is FE
  // followed by seven FF bytes; acaBZIP is expected to encode as the byte 2.
  const std::array<uint8_t, 32> expected = {
      0x00, 0x00, 0x08, 0x00,                          // BlockSize
      0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // NumBlocks
      0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // UncompressedSize
      0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // StartPosition
      0x02, 0x09, 0x00, 0x00,                          // algorithm, mode, reserved
  };
  EXPECT_EQ(descriptor.Encode(), expected);
  EXPECT_EQ(TVZBLOBDescriptor::Decode(expected), descriptor);
  EXPECT_FALSE(TVZBLOBDescriptor::Decode(std::span(expected).first(31)));
}

TEST(TVZCompressedStreamBlockHeader, EncodesLittleEndianPacked) {
  // OffsetToNextHeader is the 20-byte header plus the compressed bytes: 20 + 0x1234 = 0x1248,
  // which is why the encoding holds 0x48 0x12.
  const TVZCompressedStreamBlockHeader header{0x1234, 0x80000, 0xDEADBEEF, 20 + 0x1234};
  const std::array<uint8_t, 20> expected = {
      0x34, 0x12, 0x00, 0x00,                          // CompressedSize
      0x00, 0x00, 0x08, 0x00,                          // UncompressedSize
      0xEF, 0xBE, 0xAD, 0xDE,                          // Crc32
      0x48, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // OffsetToNextHeader
  };
  EXPECT_EQ(header.Encode(), expected);
  EXPECT_EQ(TVZCompressedStreamBlockHeader::Decode(expected), header);
  EXPECT_FALSE(TVZCompressedStreamBlockHeader::Decode(std::span(expected).first(19)));
}

TEST(BLOBBlockSizeForMode, FollowsTheModeBands) {
  // Mode 0 alone gets 102400 bytes; modes 1 to 3, 4 to 6 and 7 to 10 get 512, 1024 and 1536 KiB.
  const int32_t expected[] = {102400,  524288,  524288,  524288,  1048576, 1048576,
                              1048576, 1572864, 1572864, 1572864, 1572864};
  for (int mode = 0; mode <= 10; ++mode)
    EXPECT_EQ(BLOBBlockSizeForMode(mode), expected[mode]) << mode;
}

TEST(TVZCompressedStreamBlockHeadersArray, GrowsInDoublingStepsAndShrinksToFit) {
  TVZCompressedStreamBlockHeadersArray headers;
  std::vector<int64_t> allocations;
  for (int i = 0; i < 200; ++i) {
    headers.AppendItem({10, 100, 0, 30}, 30 * i);
    // Records the capacity only when it changes, so the vector lists each growth once.
    if (allocations.empty() || allocations.back() != headers.AllocItemCount()) {
      allocations.push_back(headers.AllocItemCount());
    }
  }
  // AllocBy starts at 10 and doubles before each growth: 20, 40, 80, 160.
  EXPECT_EQ(allocations, (std::vector<int64_t>{20, 60, 140, 300}));
  headers.SetSize(195);  // 105 unused slots > DeAllocBy 10: shrink to fit
  EXPECT_EQ(headers.AllocItemCount(), 195);
  headers.SetSize(180);  // 15 unused slots <= DeAllocBy 20: keep
  EXPECT_EQ(headers.AllocItemCount(), 195);
  EXPECT_EQ(headers.ItemCount(), 180);
  headers.SetSize(0);
  EXPECT_EQ(headers.AllocItemCount(), 0);
}

TEST(TVZCompressedStreamBlockHeadersArray, FindsTheBlockOfAnUncompressedPosition) {
  TVZCompressedStreamBlockHeadersArray headers;
  EXPECT_EQ(headers.FindPosition(0), -1);
  // The second header field is the uncompressed size and the second argument the carrying-stream
  // position, so the blocks cover [0,100), [100,200) and [200,230).
  headers.AppendItem({5, 100, 0, 25}, 0);
  headers.AppendItem({5, 100, 0, 25}, 25);
  headers.AppendItem({5, 30, 0, 25}, 50);
  const struct {
    int64_t position;
    int64_t block;
  } cases[] = {{0, 0}, {99, 0}, {100, 1}, {199, 1}, {200, 2}, {229, 2}, {230, -1}, {-1, -1}};
  for (const auto& c : cases) EXPECT_EQ(headers.FindPosition(c.position), c.block) << c.position;
  // UncompressedStart sums the earlier blocks' sizes (100 + 100), while Position returns the
  // carrying-stream offset passed to AppendItem.
  EXPECT_EQ(headers.UncompressedStart(2), 200);
  EXPECT_EQ(headers.Position(2), 50);
}

}  // namespace
}  // namespace vz
