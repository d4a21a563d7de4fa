#include "storage/compression/ppm_compression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "storage/compression/compression_error.h"
#include "storage/compression/ppm_test_data.h"
#include "storage/memory_manager.h"
#include "support/compression_error_text.h"

namespace vz {
namespace {

std::vector<uint8_t> Compress(int mode, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> packed;
  PPMCompressBuffer(mode, data, packed);
  return packed;
}

std::vector<uint8_t> Decompress(const std::vector<uint8_t>& packed, int64_t outSize) {
  std::vector<uint8_t> unpacked;
  PPMDecompressBuffer(packed, outSize, unpacked);
  return unpacked;
}

using test::CompressionErrorOf;

uint32_t HeaderOf(const std::vector<uint8_t>& packed) {
  return packed[0] | packed[1] << 8 | packed[2] << 16 | static_cast<uint32_t>(packed[3]) << 24;
}

TEST(PPMCompression, ModeTableClampsOutOfRangeModes) {
  const TVZPpmParameters expected[] = {{2, 2},  {3, 3},   {4, 7},    {5, 16},  {7, 22},
                                       {8, 25}, {10, 40}, {13, 100}, {16, 100}};
  for (int mode = -1; mode <= 12; ++mode) {
    const TVZPpmParameters& want = expected[std::clamp(mode, 1, 9) - 1];
    const TVZPpmParameters got = PPMParametersForMode(mode);
    EXPECT_EQ(got.Order, want.Order) << "mode " << mode;
    EXPECT_EQ(got.MemoryMiB, want.MemoryMiB) << "mode " << mode;
  }
}

// The shortest stream, worked out by hand: 'B' escapes from the start context (the binary
// context of byte 0, 2587..16384 of 2^14), is 65 of 256 among the unmasked order-0 symbols, and
// the end mark escapes from order 0 as 260 of 261 ('B' now counts 5).
TEST(PPMCompression, CodesTheStoredFormat) {
  const std::vector<uint8_t> packed = {0x11, 0x60, 0x00, 0x00, 0x5F, 0xFF, 0x3B, 0xF7};
  EXPECT_EQ(Compress(1, {0x42}), packed);
  EXPECT_EQ(Decompress(packed, 1), std::vector<uint8_t>{0x42});
}

// Every mode over every kind of input at sizes that build contexts of every order; large
// inputs, which add nothing for most modes, run through a middle and the deepest mode only.
TEST(PPMCompression, RoundTripsEveryModeOverEveryKindOfInput) {
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Data;
  };
  const TCase small[] = {
      {"one byte", {0x42}},
      {"one zero byte", {0x00}},
      {"text", ppm_test::ReminderText(30000, 1)},
      {"binary records", ppm_test::BinaryRecords(2000)},
      {"repetitive", ppm_test::Repetitive(40000)},
      {"random", ppm_test::RandomBytes(20000, 2)},
  };
  const TCase large[] = {
      {"large text", ppm_test::ReminderText(200000, 1)},
      {"large binary records", ppm_test::BinaryRecords(20000)},
      {"large repetitive", ppm_test::Repetitive(300000)},
      {"large random", ppm_test::RandomBytes(100000, 2)},
  };
  auto roundTrip = [](int mode, const TCase& c) {
    SCOPED_TRACE("mode " + std::to_string(mode) + ", " + c.Name);
    const TVZPpmParameters parameters = PPMParametersForMode(mode);
    const std::vector<uint8_t> packed = Compress(mode, c.Data);
    EXPECT_EQ(HeaderOf(packed), static_cast<uint32_t>(parameters.Order - 1) |
                                    static_cast<uint32_t>(parameters.MemoryMiB - 1) << 4 |
                                    6u << 12);
    EXPECT_EQ(Decompress(packed, static_cast<int64_t>(c.Data.size())), c.Data);
  };
  for (int mode : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12}) {
    for (const TCase& c : small) roundTrip(mode, c);
  }
  for (int mode : {4, 9}) {
    for (const TCase& c : large) roundTrip(mode, c);
  }
}

// Noise between text fills the model memory of the first two modes (2 and 3 MiB), so their
// models restart mid-stream, with text after.
TEST(PPMCompression, RoundTripsInputsLargerThanTheModelMemory) {
  std::vector<uint8_t> text = ppm_test::ReminderText(256 << 10, 3);
  const std::vector<uint8_t> noise = ppm_test::RandomBytes(256 << 10, 4);
  const std::vector<uint8_t> more = ppm_test::ReminderText(256 << 10, 5);
  text.insert(text.end(), noise.begin(), noise.end());
  text.insert(text.end(), more.begin(), more.end());
  for (int mode = 1; mode <= 2; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    EXPECT_EQ(Decompress(Compress(mode, text), static_cast<int64_t>(text.size())), text);
  }
}

TEST(PPMCompression, CompressesTextAndRunsWell) {
  const std::vector<uint8_t> text = ppm_test::ReminderText(300000, 4);
  const std::vector<uint8_t> runs = ppm_test::Repetitive(1 << 20);
  EXPECT_LT(Compress(5, text).size(), text.size() / 4);
  EXPECT_LT(Compress(5, runs).size(), 2000u);
}

// Noise costs a little more than its own size: the escapes of a model that learns nothing.
TEST(PPMCompression, IncompressibleInputComesOutSlightlyLonger) {
  const std::vector<uint8_t> noise = ppm_test::RandomBytes(100000, 5);
  for (int mode : {1, 9}) {
    const std::vector<uint8_t> packed = Compress(mode, noise);
    EXPECT_GT(packed.size(), noise.size());
    EXPECT_LT(packed.size(), noise.size() + noise.size() / 20);
    EXPECT_EQ(Decompress(packed, static_cast<int64_t>(noise.size())), noise);
  }
}

TEST(PPMCompression, EachCallStartsFromAnEmptyModel) {
  const std::vector<uint8_t> text = ppm_test::ReminderText(50000, 6);
  const std::vector<uint8_t> first = Compress(5, text);
  const std::vector<uint8_t> other = Compress(5, ppm_test::RandomBytes(50000, 7));
  EXPECT_EQ(Compress(5, text), first);
  EXPECT_EQ(Decompress(first, static_cast<int64_t>(text.size())), text);
}

TEST(PPMCompression, KeepsTheModelMemoryForCallsOfTheSameSize) {
  const std::vector<uint8_t> text = ppm_test::ReminderText(1000, 8);
  Compress(3, text);
  const int64_t allocations = VZMemoryManager().GetMemCallCount();
  const std::vector<uint8_t> packed = Compress(3, text);
  Decompress(packed, static_cast<int64_t>(text.size()));
  EXPECT_EQ(VZMemoryManager().GetMemCallCount(), allocations);
  Compress(4, text);
  EXPECT_EQ(VZMemoryManager().GetMemCallCount(), allocations + 1);
}

// Memory the engine's limit refuses is the call's own error, and the next call recovers.
TEST(PPMCompression, RefusedModelMemoryFailsTheCall) {
  const std::vector<uint8_t> text = ppm_test::ReminderText(1000, 12);
  const auto size = static_cast<int64_t>(text.size());
  const std::vector<uint8_t> packed = Compress(9, text);
  Compress(1, text);  // the kept model memory is now the small one
  TVZMemoryManager& memory = VZMemoryManager();
  const int64_t limit = memory.GetMaxMemorySize();
  memory.SetMaxMemorySize(memory.TotalMemAllocated() + (8 << 20));
  EXPECT_EQ(CompressionErrorOf([&] { Compress(9, text); }), "PPM Compression error");
  EXPECT_EQ(CompressionErrorOf([&] { Decompress(packed, size); }), "PPM Decompression error");
  memory.SetMaxMemorySize(limit);
  EXPECT_EQ(Decompress(packed, size), text);
}

TEST(PPMCompression, CallsFromSeveralThreadsDoNotMix) {
  const std::vector<uint8_t> text = ppm_test::ReminderText(40000, 9);
  const std::vector<uint8_t> records = ppm_test::BinaryRecords(3000);
  auto work = [](const std::vector<uint8_t>& data, int mode, bool& ok) {
    ok = true;
    for (int round = 0; round < 8; ++round) {
      ok = ok && Decompress(Compress(mode, data), static_cast<int64_t>(data.size())) == data;
    }
  };
  bool textOk = false;
  bool recordsOk = false;
  std::thread one(work, std::cref(text), 2, std::ref(textOk));
  std::thread two(work, std::cref(records), 6, std::ref(recordsOk));
  one.join();
  two.join();
  EXPECT_TRUE(textOk);
  EXPECT_TRUE(recordsOk);
}

// A stream shorter than expected decodes (the caller compares sizes); one that would run past
// the expected size, or holds nothing, or is not one whole stream, fails.
TEST(PPMCompression, DecodesUpToTheExpectedSizeAndRejectsTheRest) {
  const std::string kBad = "PPM Decompression error";
  const std::vector<uint8_t> text = ppm_test::ReminderText(5000, 10);
  const auto size = static_cast<int64_t>(text.size());
  const std::vector<uint8_t> packed = Compress(4, text);
  auto withHeader = [&](uint32_t header) {
    std::vector<uint8_t> changed = packed;
    for (int i = 0; i < 4; ++i) changed[i] = static_cast<uint8_t>(header >> (8 * i));
    return changed;
  };
  const uint32_t header = HeaderOf(packed);
  std::vector<uint8_t> trailing = packed;
  trailing.push_back(0);

  struct TCase {
    const char* Name;
    std::vector<uint8_t> Stream;
    int64_t OutSize;
    std::string Error;
  };
  const TCase cases[] = {
      {"no expected size", packed, 0, "PPM DecpmpressBuf: OutSize must be set"},
      {"negative expected size", packed, -1, "PPM DecpmpressBuf: OutSize must be set"},
      {"expected size one short", packed, size - 1, kBad},
      {"nothing but the end mark", Compress(4, {}), size, kBad},
      {"variant H", withHeader((header & 0xFFF) | 7u << 12), size, kBad},
      {"bits above the variant", withHeader(header | 1u << 16), size, kBad},
      {"order 1", withHeader(header & ~0xFu), size, kBad},
      {"empty", {}, size, kBad},
      {"header only", {packed.begin(), packed.begin() + 4}, size, kBad},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(CompressionErrorOf([&] { Decompress(c.Stream, c.OutSize); }), c.Error);
  }
  EXPECT_EQ(Decompress(packed, size + 1), text);
  EXPECT_EQ(Decompress(trailing, size), text);  // bytes after the code are not read
  EXPECT_EQ(Decompress(packed, size + 100000), text);
  for (size_t cut = 4; cut < packed.size(); cut += 7) {
    const std::vector<uint8_t> truncated(packed.begin(),
                                         packed.begin() + static_cast<ptrdiff_t>(cut));
    EXPECT_EQ(CompressionErrorOf([&] { Decompress(truncated, size); }), kBad) << "cut at " << cut;
  }
}

// Damaged or made-up code must end in the error or in at most the expected size, never in a
// crash, a hang or a longer output (the sanitizers watch the memory).
TEST(PPMCompression, SurvivesDamagedAndRandomCode) {
  const std::vector<uint8_t> text = ppm_test::ReminderText(4000, 11);
  const auto size = static_cast<int64_t>(text.size());
  const std::vector<uint8_t> packed = Compress(9, text);
  int rejected = 0;
  int trials = 0;
  auto tryDecode = [&](const std::vector<uint8_t>& stream, int64_t outSize) {
    std::vector<uint8_t> unpacked;
    trials++;
    try {
      PPMDecompressBuffer(stream, outSize, unpacked);
      EXPECT_FALSE(unpacked.empty());
      EXPECT_LE(static_cast<int64_t>(unpacked.size()), outSize);
    } catch (const ECompressionError&) {
      rejected++;
    }
  };
  for (size_t at = 4; at < packed.size(); at += 5) {
    std::vector<uint8_t> damaged = packed;
    damaged[at] ^= static_cast<uint8_t>(1u << (at % 8));
    tryDecode(damaged, size);
  }
  for (uint32_t seed = 0; seed < 200; ++seed) {
    std::vector<uint8_t> noise = ppm_test::RandomBytes(64 + seed * 13, seed);
    noise[0] = static_cast<uint8_t>(seed);
    noise[1] = static_cast<uint8_t>(0x60 | (seed & 0x0F));  // variant G, small memory
    noise[2] = noise[3] = 0;
    tryDecode(noise, 1 + seed * 97);
  }
  // Noise that happens to reach the end symbol decodes to a short output (the callers' size and
  // checksum checks reject it); most damage must still be caught by the decoder itself.
  EXPECT_GT(rejected, trials * 2 / 3);
}

}  // namespace
}  // namespace vz
