/*
 * Tests the buffer compression entry points: CompressBuffer over zlib and bzip2 back ends and
 * their mode values, DecompressBuffer with expected sizes, output bounds and damaged input, and
 * the lookup of an algorithm by name. The inputs come from two seeded generators, so every run
 * compresses the same bytes. Every failure case checks both the returned flag and that the output
 * vector was emptied.
 */
#include "storage/compression/compression.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vz {
namespace {

using enum TVZCompressionAlgorithm;

// A linear congruential generator with a fixed seed; bits 16 and up, taken mod 8, pick one of the
// letters 'a' to 'h', so the output repeats letters without forming long runs.
std::vector<uint8_t> Text(size_t size) {
  std::vector<uint8_t> data(size);
  uint32_t state = 12345;
  for (auto& byte : data) {
    state = state * 1103515245 + 12345;
    byte = static_cast<uint8_t>('a' + (state >> 16) % 8);  // compressible, not trivial
  }
  return data;
}

// Xorshift64 with a fixed nonzero seed, since a zero state would stay zero forever; the low byte
// of each state gives input that barely compresses, so the packed output may be longer than the
// input.
std::vector<uint8_t> Noise(size_t size) {
  std::vector<uint8_t> data(size);
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (auto& byte : data) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    byte = static_cast<uint8_t>(state);
  }
  return data;
}

// The mode is passed unchanged to CompressBuffer; the failure cases below show zlib accepting 0 to
// 9 and bzip2 only 1 to 9.
struct TBackEnd {
  TVZCompressionAlgorithm algorithm;
  int mode;
};

TEST(CompressBuffer, RoundTripsWithEveryExpectedSize) {
  const TBackEnd backEnds[] = {{acaZLIB, 0}, {acaZLIB, 1}, {acaZLIB, 6},
                               {acaZLIB, 9}, {acaBZIP, 1}, {acaBZIP, 9}};
  // One byte, short and long text, noise, and 1 MiB of zeros, so both tiny and very compressible
  // values are covered.
  const std::vector<uint8_t> inputs[] = {
      {42}, Text(1000), Text(300000), Noise(70000), std::vector<uint8_t>(1 << 20)};
  for (const auto& backEnd : backEnds) {
    for (const auto& input : inputs) {
      SCOPED_TRACE(std::to_string(static_cast<int>(backEnd.algorithm)) + "/" +
                   std::to_string(backEnd.mode) + " size " + std::to_string(input.size()));
      std::vector<uint8_t> compressed;
      ASSERT_TRUE(CompressBuffer(backEnd.algorithm, backEnd.mode, input, compressed));
      ASSERT_FALSE(compressed.empty());
      // Unknown, exact and far too small expected sizes all give the whole value.
      for (const int64_t expected : {int64_t{0}, static_cast<int64_t>(input.size()), int64_t{1}}) {
        // outSize is in and out: it carries the expected size in and the real size back.
        int64_t outSize = expected;
        // Prefilled so the check proves the output is replaced rather than appended to.
        std::vector<uint8_t> output{7, 7};
        ASSERT_TRUE(DecompressBuffer(backEnd.algorithm, compressed, outSize, output)) << expected;
        EXPECT_EQ(outSize, static_cast<int64_t>(input.size()));
        EXPECT_TRUE(output == input) << "expected size " << expected;
      }
    }
  }
}

// The mode reaches the back end: zlib's header records the level class, bzip2's the block size.
TEST(CompressBuffer, ModeReachesTheBackEnd) {
  struct Case {
    TBackEnd backEnd;
    std::vector<uint8_t> prefix;
  };
  // Levels 1, 5, 6 and 9 fall in different zlib level classes, so each gives a distinct second
  // header byte; bzip2 streams start with "BZh" and the block size digit.
  const Case cases[] = {
      {{acaZLIB, 1}, {0x78, 0x01}},         {{acaZLIB, 5}, {0x78, 0x5E}},
      {{acaZLIB, 6}, {0x78, 0x9C}},         {{acaZLIB, 9}, {0x78, 0xDA}},
      {{acaBZIP, 1}, {'B', 'Z', 'h', '1'}}, {{acaBZIP, 9}, {'B', 'Z', 'h', '9'}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> compressed;
    ASSERT_TRUE(CompressBuffer(c.backEnd.algorithm, c.backEnd.mode, Text(5000), compressed));
    EXPECT_EQ(std::vector<uint8_t>(compressed.begin(), compressed.begin() + c.prefix.size()),
              c.prefix)
        << c.backEnd.mode;
  }
}

TEST(CompressBuffer, FailsWithoutInputAlgorithmOrValidMode) {
  const std::vector<uint8_t> input = Text(100);
  const struct {
    TVZCompressionAlgorithm algorithm;
    int mode;
    std::vector<uint8_t> input;
  } cases[] = {
      {acaZLIB, 6, {}},
      {acaBZIP, 9, {}},
      {acaPPM, 1, {}},
      {acaNone, 6, input},
      {static_cast<TVZCompressionAlgorithm>(4), 6, input},
      {acaZLIB, 10, input},
      {acaBZIP, 0, input},
      {acaBZIP, 10, input},
  };
  for (const auto& c : cases) {
    // Prefilled so the check proves a failing call clears the output.
    std::vector<uint8_t> output{1, 2, 3};
    EXPECT_FALSE(CompressBuffer(c.algorithm, c.mode, c.input, output))
        << static_cast<int>(c.algorithm) << "/" << c.mode << " size " << c.input.size();
    EXPECT_TRUE(output.empty());
  }
}

TEST(DecompressBuffer, FailsOnMissingOrDamagedData) {
  std::vector<uint8_t> zlib;
  std::vector<uint8_t> bzip;
  ASSERT_TRUE(CompressBuffer(acaZLIB, 6, Text(20000), zlib));
  ASSERT_TRUE(CompressBuffer(acaBZIP, 1, Text(20000), bzip));
  // Takes the vector by value and flips bits with 0x55, so the source stream stays intact for the
  // other cases.
  auto damaged = [](std::vector<uint8_t> data, size_t at) {
    data[at] ^= 0x55;
    return data;
  };
  // Keeps only the first keep bytes, which drops the end of the stream.
  auto cut = [](const std::vector<uint8_t>& data, size_t keep) {
    return std::vector<uint8_t>(data.begin(), data.begin() + keep);
  };
  const struct {
    const char* name;
    TVZCompressionAlgorithm algorithm;
    std::vector<uint8_t> input;
  } cases[] = {
      {"empty zlib", acaZLIB, {}},
      {"empty bzip", acaBZIP, {}},
      {"algorithm 0", acaNone, zlib},
      {"unknown algorithm", static_cast<TVZCompressionAlgorithm>(9), zlib},
      {"zlib garbage", acaZLIB, Noise(500)},
      {"bzip garbage", acaBZIP, Noise(500)},
      {"zlib wrong algorithm", acaZLIB, bzip},
      {"zlib damaged body", acaZLIB, damaged(zlib, zlib.size() / 2)},
      {"zlib damaged checksum", acaZLIB, damaged(zlib, zlib.size() - 1)},
      {"bzip damaged body", acaBZIP, damaged(bzip, bzip.size() / 2)},
      {"zlib truncated", acaZLIB, cut(zlib, zlib.size() - 5)},
      {"bzip truncated", acaBZIP, cut(bzip, bzip.size() - 5)},
      {"bzip header only", acaBZIP, {'B', 'Z', 'h', '9'}},
      // A preset dictionary is never used by the engine: the stream cannot be decoded.
      {"zlib preset dictionary", acaZLIB, {0x78, 0xBB, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00}},
  };
  for (const auto& c : cases) {
    int64_t outSize = 0;
    std::vector<uint8_t> output{1, 2, 3};
    EXPECT_FALSE(DecompressBuffer(c.algorithm, c.input, outSize, output)) << c.name;
    EXPECT_TRUE(output.empty()) << c.name;
  }
}

TEST(DecompressBuffer, BoundStopsOutputBeyondIt) {
  const std::vector<uint8_t> input = Text(100000);
  for (const auto algorithm : {acaZLIB, acaBZIP}) {
    std::vector<uint8_t> compressed;
    ASSERT_TRUE(CompressBuffer(algorithm, 1, input, compressed));
    std::vector<uint8_t> output;
    int64_t outSize = 1000;
    // The fifth argument caps the output: a cap one byte below the true length fails, even though
    // the expected size given is small.
    EXPECT_FALSE(DecompressBuffer(algorithm, compressed, outSize, output, 99999));
    outSize = 100000;
    // A cap equal to the length succeeds, so the bound is inclusive.
    EXPECT_TRUE(DecompressBuffer(algorithm, compressed, outSize, output, 100000));
    EXPECT_TRUE(output == input);
  }
}

TEST(CompressionAlgorithmFromName, MatchesTheFourNamesInAnyCase) {
  const struct {
    const char* text;
    TVZCompressionAlgorithm expected;
  } cases[] = {
      {"NONE", acaNone}, {"zlib", acaZLIB},  {"ZLib", acaZLIB}, {"BZIP", acaBZIP},
      {"bZiP", acaBZIP}, {"ppm", acaPPM},    {"PPMd", acaNone}, {" ZLIB", acaNone},
      {"", acaNone},     {"BZIP2", acaNone},
  };
  // A name matches only as a whole string, in any case; padding, extra characters, an empty string
  // or an unknown name all give acaNone.
  for (const auto& c : cases) EXPECT_EQ(CompressionAlgorithmFromName(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace vz
