#include "storage/coding.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace vz {
namespace {

TEST(CodingTest, FixedWidthIntegersAreLittleEndian) {
  std::array<uint8_t, 8> bytes{};
  EncodeFixed16(bytes.data(), 0x1234);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 2),
            (std::vector<uint8_t>{0x34, 0x12}));
  EncodeFixed32(bytes.data(), 0xA1B2C3D4);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4),
            (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1}));
  EXPECT_EQ(DecodeFixed32(bytes.data()), 0xA1B2C3D4u);
  EncodeFixed64(bytes.data(), 0x0102030405060708ull);
  EXPECT_EQ(bytes, (std::array<uint8_t, 8>{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(DecodeFixed64(bytes.data()), 0x0102030405060708ull);
  EXPECT_EQ(DecodeFixed16(bytes.data()), 0x0708);
}

TEST(CodingTest, ReaderStopsAtTheEndAndStaysFailed) {
  const std::array<uint8_t, 7> bytes = {0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x1C};
  TByteReader reader(bytes);
  EXPECT_EQ(reader.ReadFixed32(), 0x33333333u);
  EXPECT_EQ(reader.ReadFixed32(), 0u);  // only 3 bytes left
  EXPECT_FALSE(reader.Ok());
  EXPECT_EQ(reader.ReadUInt8(), 0);  // a failed reader reads nothing more
  std::array<uint8_t, 2> rest{9, 9};
  reader.ReadBytes(rest);
  EXPECT_EQ(rest, (std::array<uint8_t, 2>{0, 0}));
}

TEST(CodingTest, WriterDropsWritesPastTheEnd) {
  std::array<uint8_t, 10> bytes{};
  TByteWriter writer(std::span<uint8_t>(bytes).first(9));
  writer.WriteDouble(7.05);
  EXPECT_TRUE(writer.Ok());
  writer.WriteFixed16(0xFFFF);
  EXPECT_FALSE(writer.Ok());
  EXPECT_EQ(bytes, (std::array<uint8_t, 10>{0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x1C, 0x40, 0, 0}));
}

}  // namespace
}  // namespace vz
