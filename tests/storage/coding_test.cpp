/*
 * Checks the fixed-width integer coding and the bounded byte reader and writer. Pointer overloads
 * store the least significant byte first. Span overloads throw std::out_of_range when the span is
 * shorter than the width, and they leave the buffer unchanged. TByteReader and TByteWriter fail a
 * read or write that passes their end, report Ok() as false from then on, and keep failing: the
 * reader returns zeros and zero-fills destinations.
 */
#include "storage/coding.h"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <stdexcept>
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
  // Only the first two bytes, 8 and 7, are read, giving 0x0708.
  EXPECT_EQ(DecodeFixed16(bytes.data()), 0x0708);
}

TEST(CodingTest, SpanOverloadsRefuseASpanShorterThanTheField) {
  std::array<uint8_t, 9> bytes{};
  const std::span<uint8_t> all(bytes);
  EncodeFixed16(all.subspan(7), 0xBEEF);
  EncodeFixed32(all.subspan(5, 4), 0x01020304);
  // The 32-bit write over bytes 5 to 8 overwrote the earlier 16-bit write at bytes 7 and 8.
  EXPECT_EQ(bytes, (std::array<uint8_t, 9>{0, 0, 0, 0, 0, 4, 3, 2, 1}));
  EXPECT_EQ(DecodeFixed16(std::span<const uint8_t>(all.subspan(7))), 0x0102);
  // The span from byte 1 holds eight bytes: four zeros, then 4, 3, 2, 1. Read low byte first, this
  // gives 0x0102030400000000.
  EXPECT_EQ(DecodeFixed64(std::span<const uint8_t>(all.subspan(1))), 0x0102030400000000ull);

  // One byte short of every width, at the end of the buffer, so a read or write that
  // slipped through would also trip the address sanitizer.
  std::vector<uint8_t> tail(bytes.begin(), bytes.end());
  const std::span<uint8_t> last(tail.data() + tail.size() - 1, 1);
  const std::span<const uint8_t> lastSeven(tail.data() + tail.size() - 7, 7);
  EXPECT_THROW(EncodeFixed16(last, 1), std::out_of_range);
  EXPECT_THROW(EncodeFixed32(last.first(0), 1), std::out_of_range);
  EXPECT_THROW(EncodeFixed64(std::span<uint8_t>(tail).last(7), 1), std::out_of_range);
  EXPECT_THROW(DecodeFixed16(std::span<const uint8_t>(last)), std::out_of_range);
  EXPECT_THROW(DecodeFixed32(lastSeven.last(3)), std::out_of_range);
  EXPECT_THROW(DecodeFixed64(lastSeven), std::out_of_range);
  EXPECT_EQ(tail, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

TEST(CodingTest, ReaderStopsAtTheEndAndStaysFailed) {
  const std::array<uint8_t, 7> bytes = {0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x1C};
  TByteReader reader(bytes);
  EXPECT_EQ(reader.ReadFixed32(), 0x33333333u);
  // Only three bytes remain, so the read returns 0 and the reader fails.
  EXPECT_EQ(reader.ReadFixed32(), 0u);  // only 3 bytes left
  EXPECT_FALSE(reader.Ok());
  EXPECT_EQ(reader.ReadUInt8(), 0);  // a failed reader reads nothing more
  std::array<uint8_t, 2> rest{9, 9};
  reader.ReadBytes(rest);
  // On a failed reader, ReadBytes zero-fills the destination.
  EXPECT_EQ(rest, (std::array<uint8_t, 2>{0, 0}));
}

TEST(CodingTest, WriterDropsWritesPastTheEnd) {
  std::array<uint8_t, 10> bytes{};
  // The writer sees 9 of the 10 bytes. The 8-byte double fits, but the 2-byte write needs bytes 8
  // and 9, so it is dropped whole and both bytes stay 0.
  TByteWriter writer(std::span<uint8_t>(bytes).first(9));
  writer.WriteDouble(7.05);
  EXPECT_TRUE(writer.Ok());
  writer.WriteFixed16(0xFFFF);
  EXPECT_FALSE(writer.Ok());
  EXPECT_EQ(bytes, (std::array<uint8_t, 10>{0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x1C, 0x40, 0, 0}));
}

}  // namespace
}  // namespace vz
