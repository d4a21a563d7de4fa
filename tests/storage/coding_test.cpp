#include "storage/coding.h"

#include <gtest/gtest.h>

#include <vector>

namespace vz {
namespace {

TEST(Coding, FixedWidthIsLittleEndian) {
  uint8_t bytes[8];
  EncodeFixed16(bytes, 0x0102);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 2), (std::vector<uint8_t>{0x02, 0x01}));
  EncodeFixed32(bytes, 0x01020304);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01}));
  EXPECT_EQ(DecodeFixed32(bytes), 0x01020304u);
  EncodeFixed64(bytes, 0x0102030405060708ull);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(DecodeFixed64(bytes), 0x0102030405060708ull);
  EXPECT_EQ(DecodeFixed16(bytes), 0x0708u);
}

TEST(Coding, ReaderStopsAtTheEnd) {
  const std::vector<uint8_t> bytes = {0xff, 0x34, 0x12, 0xfe, 0xff, 0xff, 0xff, 9};
  TByteReader reader(bytes);
  uint8_t u8 = 0;
  uint16_t u16 = 0;
  int32_t i32 = 0;
  uint64_t u64 = 0;
  ASSERT_TRUE(reader.ReadU8(u8));
  ASSERT_TRUE(reader.ReadU16(u16));
  ASSERT_TRUE(reader.ReadI32(i32));
  EXPECT_EQ(u8, 0xff);
  EXPECT_EQ(u16, 0x1234);
  EXPECT_EQ(i32, -2);
  EXPECT_FALSE(reader.ReadU64(u64));
  EXPECT_EQ(reader.Position(), 7u) << "a failed read does not move";
  std::span<const uint8_t> rest;
  EXPECT_FALSE(reader.ReadBytes(2, rest));
  ASSERT_TRUE(reader.ReadBytes(1, rest));
  EXPECT_EQ(rest[0], 9);
  EXPECT_EQ(reader.Remaining(), 0u);
}

TEST(Coding, WriterStopsAtTheEnd) {
  std::vector<uint8_t> bytes(7, 0);
  TByteWriter writer(bytes);
  EXPECT_TRUE(writer.WriteU16(0xabcd));
  EXPECT_TRUE(writer.WriteI32(-1));
  EXPECT_FALSE(writer.WriteU32(1));
  const uint8_t tail[] = {5, 6};
  EXPECT_FALSE(writer.WriteBytes(tail));
  EXPECT_TRUE(writer.WriteU8(7));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xcd, 0xab, 0xff, 0xff, 0xff, 0xff, 7}));
}

}  // namespace
}  // namespace vz
