#include "storage/checksum.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace vz {
namespace {

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Literal values of the raw register (start 0, no final inversion); the common CRC-32 of
// "123456789" would be 0xCBF43926.
TEST(PageChecksum, MatchesTheRawReflectedRegister) {
  std::vector<uint8_t> pattern;
  for (int round = 0; round < 4; ++round) {
    for (int value = 0; value < 256; ++value) pattern.push_back(static_cast<uint8_t>(value));
  }
  struct Case {
    std::vector<uint8_t> data;
    uint32_t expected;
  };
  const Case cases[] = {
      {{}, 0},
      {{0x01}, 0x77073096},
      {std::vector<uint8_t>(4096, 0), 0},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0xDEBB20E3},
      {Bytes("123456789"), 0x2DFD2D88},
      {pattern, 0x58BEE308},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PageChecksum(c.data), c.expected) << c.data.size() << " bytes";
}

}  // namespace
}  // namespace vz
