#include "storage/compression/ppmd_range_coder.h"

#include <gtest/gtest.h>

#include <string>

#include "support/compression_error_text.h"

namespace vz {
namespace {

using test::CompressionErrorOf;

// Worked out by hand: the second interval straddles a byte boundary with a range below 2^15,
// so the range is cut to the distance to that boundary (twice in this run), then two binary
// decisions of total 2^14 follow.
struct TStep {
  uint32_t Start;
  uint32_t Size;
  uint32_t Total;  // 0: binary, total 2^14
};
constexpr TStep kSteps[] = {
    {255, 1, 256}, {0, 1, 32767}, {3, 2, 5}, {0x3000, 0x1000, 0}, {0, 0x2000, 0}};
const std::vector<uint8_t> kCode = {0xFE, 0xFF, 0xFF, 0xE6, 0x80, 0x00, 0x00};

TEST(TVZPpmdRangeCoder, CodesTheCarrylessFormat) {
  std::vector<uint8_t> code;
  TVZPpmdRangeEncoder encoder(code);
  for (const TStep& step : kSteps) {
    if (step.Total == 0)
      encoder.EncodeShift(step.Start, step.Size, 14);
    else
      encoder.Encode(step.Start, step.Size, step.Total);
  }
  encoder.Flush();
  EXPECT_EQ(code, kCode);

  TVZPpmdRangeDecoder decoder;
  ASSERT_TRUE(decoder.Init(kCode));
  for (const TStep& step : kSteps) {
    const uint32_t count =
        step.Total == 0 ? decoder.GetCountShift(14) : decoder.GetCount(step.Total);
    EXPECT_GE(count, step.Start);
    EXPECT_LT(count, step.Start + step.Size);
    decoder.Decode(step.Start, step.Size);
  }
  EXPECT_TRUE(decoder.AtExactEnd());
}

// An interval that would be empty, or a code outside the total, fails instead of coding
// nothing, dividing by zero or wandering off.
TEST(TVZPpmdRangeCoder, RefusesEmptyIntervalsAndCodesOutsideTheTotal) {
  const std::string kEncode = "PPM coder: empty interval";
  const std::string kDecode = "damaged PPM stream";
  std::vector<uint8_t> code;
  TVZPpmdRangeEncoder encoder(code);
  encoder.Encode(255, 1, 256);
  encoder.Encode(0, 1, 32767);  // the range is now 0xFF00
  EXPECT_EQ(CompressionErrorOf([&] { encoder.Encode(0, 1, 0xFF01); }), kEncode);
  EXPECT_EQ(CompressionErrorOf([&] { encoder.Encode(0, 0, 10); }), kEncode);
  EXPECT_EQ(CompressionErrorOf([&] { encoder.Encode(9, 2, 10); }), kEncode);
  EXPECT_EQ(CompressionErrorOf([&] { encoder.Encode(0, 1, 0); }), kEncode);
  EXPECT_EQ(CompressionErrorOf([&] { encoder.EncodeShift(0x4000, 1, 14); }), kEncode);
  EXPECT_EQ(CompressionErrorOf([&] { encoder.Encode(0, 1, 0xFF00); }), "");

  const std::vector<uint8_t> top = {0xFF, 0xFF, 0xFF, 0xFF};
  TVZPpmdRangeDecoder decoder;
  ASSERT_TRUE(decoder.Init(top));
  EXPECT_EQ(CompressionErrorOf([&] { decoder.GetCount(3); }), kDecode);
  ASSERT_TRUE(decoder.Init(top));
  EXPECT_EQ(CompressionErrorOf([&] { decoder.GetCount(0); }), kDecode);
  ASSERT_TRUE(decoder.Init(kCode));
  decoder.GetCount(256);
  decoder.Decode(255, 1);
  decoder.GetCount(32767);
  decoder.Decode(0, 1);
  EXPECT_EQ(CompressionErrorOf([&] { decoder.GetCount(0xFF01); }), kDecode);
  const std::vector<uint8_t> short3 = {1, 2, 3};
  EXPECT_FALSE(decoder.Init(short3));
}

}  // namespace
}  // namespace vz
