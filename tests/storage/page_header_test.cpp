#include "storage/page_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/exception.h"

namespace vz {
namespace {

TEST(PageHeaderTest, TypeNamesAndChecks) {
  EXPECT_EQ(PageTypeName(0), "Unknown Page");
  EXPECT_EQ(PageTypeName(4), "FileSystemDirectory Page");
  EXPECT_EQ(PageTypeName(12), "TableIndex Page");
  try {
    PageTypeName(13);
    FAIL();
  } catch (const EVZException& e) {
    EXPECT_STREQ(e.what(), "Unknown Page Type: (13) - Native error: 30382");
  }
  EXPECT_NO_THROW(CheckPageType(3, TVZPageType::ptPFS, 1));
  try {
    CheckPageType(2, TVZPageType::ptPFS, 30424);
    FAIL();
  } catch (const EVZException& e) {
    EXPECT_STREQ(
        e.what(),
        "Wrong page type. Found 'EAM Page', but expecting: 'PFS Page' - Native error: 30424");
  }
}

TEST(PageHeaderTest, FreshHeaderBytes) {
  uint8_t header[kPageHeaderSize];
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
