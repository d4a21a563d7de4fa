/*
 * Tests the page checksum, a CRC-32 variant, against fixed values, then page type names, the type
 * check and the bytes of a freshly initialised page header.
 */
#include "storage/page_checksum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/exception.h"
#include "storage/page_header.h"

namespace vz {
namespace {

// Register from 0, no final inversion: "123456789" gives 0x2DFD2D88, not the 0xCBF43926 of
// the common CRC-32.
TEST(PageChecksumTest, KnownValues) {
  const std::string digits = "123456789";
  EXPECT_EQ(PageChecksum(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()),
            0x2DFD2D88u);
  // An empty input leaves the register at its starting value of 0.
  EXPECT_EQ(PageChecksum(nullptr, 0), 0u);
  std::vector<uint8_t> ramp;
  // Bytes 0 .. 255 repeated sixteen times fill 4096 bytes.
  for (int i = 0; i < 4096; ++i) ramp.push_back(static_cast<uint8_t>(i));
  EXPECT_EQ(PageChecksum(ramp.data(), ramp.size()), 0x658D2093u);
}

TEST(PageHeaderTest, TypeNamesAndChecks) {
  EXPECT_EQ(PageTypeName(0), "Unknown Page");
  EXPECT_EQ(PageTypeName(4), "FileSystemDirectory Page");
  EXPECT_EQ(PageTypeName(12), "TableIndex Page");
  try {
    // 13 is one past the last named type, 12, and throws 30382.
    PageTypeName(13);
    FAIL();
  } catch (const EVZException& e) {
    EXPECT_STREQ(e.what(), "Unknown Page Type: (13) - Native error: 30382");
  }
  EXPECT_NO_THROW(CheckPageType(3, 3, 1));
  try {
    // Found type 2 against expected type 3; the third argument becomes the native error in the
    // message.
    CheckPageType(2, 3, 30424);
    FAIL();
  } catch (const EVZException& e) {
    EXPECT_STREQ(
        e.what(),
        "Wrong page type. Found 'EAM Page', but expecting: 'PFS Page' - Native error: 30424");
  }
}

TEST(PageHeaderTest, FreshHeaderBytes) {
  uint8_t header[kPageHeaderSize];
  // Filling with 0xAA first exposes any byte InitPageHeader leaves unwritten.
  std::fill(std::begin(header), std::end(header), 0xAA);
  InitPageHeader(header);
  const std::vector<uint8_t> expected = {'V',  'Z',  'S',  'P',  0,    0,    0,    0,    0,    0,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0,    0,    0,
                                         0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
  EXPECT_EQ(std::vector<uint8_t>(header, header + kPageHeaderSize), expected);
}

}  // namespace
}  // namespace vz
