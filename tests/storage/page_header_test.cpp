/*
 * Tests page header helpers: names of page types and the check that throws when a found type
 * differs from the expected one. It also checks the bytes of a fresh header, and reading and
 * writing the type and next-page fields of a raw header span, including spans too short to hold
 * them.
 */
#include "storage/page_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/coding.h"
#include "support/engine_error.h"

namespace vz {
namespace {

TEST(PageHeaderTest, TypeNamesAndChecks) {
  EXPECT_EQ(PageTypeName(0), "Unknown Page");
  EXPECT_EQ(PageTypeName(4), "FileSystemDirectory Page");
  EXPECT_EQ(PageTypeName(12), "TableIndex Page");
  EXPECT_EQ(test::ErrorMessageOf([] { PageTypeName(13); }),
            "Unknown Page Type: (13) - Native error: 30382");
  // A matching type passes, whatever error code is given.
  EXPECT_NO_THROW(CheckPageType(3, TVZPageType::ptPFS, 1));
  EXPECT_EQ(test::ErrorMessageOf([] { CheckPageType(2, TVZPageType::ptPFS, 30424); }),
            "Wrong page type. Found 'EAM Page', but expecting: 'PFS Page' - Native error: 30424");
}

TEST(PageHeaderTest, FreshHeaderBytes) {
  uint8_t header[kPageHeaderSize];
  // Filling with 0xAA first exposes any byte InitPageHeader does not write.
  std::fill(std::begin(header), std::end(header), 0xAA);
  InitPageHeader(header);
  const std::vector<uint8_t> expected = {'V',  'Z',  'S',  'P',  0,    0,    0,    0,    0,    0,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0,    0,    0,
                                         0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
  EXPECT_EQ(std::vector<uint8_t>(header, header + kPageHeaderSize), expected);
}

TEST(PageHeaderTest, ChainWalkFieldsOfARawHeader) {
  uint8_t header[kPageHeaderSize];
  InitPageHeader(header);
  const std::span<uint8_t> bytes(header);
  // ptTableLocks reads back as the raw number 7.
  SetPageTypeInHeader(bytes, TVZPageType::ptTableLocks);
  EXPECT_EQ(PageTypeInHeader(bytes), 7);
  // A fresh header's next-page field reads -1.
  EXPECT_EQ(NextPageNoInHeader(bytes), -1);
  // The value written at the next-page offset is the one NextPageNoInHeader reads back.
  EncodeFixed32(bytes.subspan(TVZPageHeaderOffsets::kNextPageNo), 0x01020304);
  EXPECT_EQ(NextPageNoInHeader(bytes), 0x01020304);
  // A header cut short reads as zeros instead of past its end.
  EXPECT_EQ(PageTypeInHeader(bytes.first(kPageHeaderSize - 1)), 0);
  // Writing into a span one byte short is skipped, so the full header still reads 7 and not
  // ptEmpty.
  SetPageTypeInHeader(bytes.first(kPageHeaderSize - 1), TVZPageType::ptEmpty);
  EXPECT_EQ(PageTypeInHeader(bytes), 7);
  // The first 12 bytes do not hold the whole next-page field, so it reads 0.
  EXPECT_EQ(NextPageNoInHeader(bytes.first(12)), 0);
}

}  // namespace
}  // namespace vz
