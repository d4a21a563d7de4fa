// The fixed area at the start of a freshly created database, byte for byte: database
// header, crypto header, locked-bytes record and LastObjectID. Only the encrypted control
// block (random by design) and its checksum are checked by their properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "storage/checksum.h"
#include "storage/crypto/crypto_algorithm.h"
#include "support/temp_folder.h"
#include "system_files_fixture.h"

namespace vz {
namespace {

using namespace vz::test;

constexpr size_t kFixedAreaSize = 380;
constexpr size_t kControlBlockOffset = 76 + 4;
constexpr size_t kControlBlockCRCOffset = 76 + 260;

std::vector<uint8_t> FixedAreaOf(const std::string& bytes) {
  EXPECT_GE(bytes.size(), kFixedAreaSize);
  return {bytes.begin(), bytes.begin() + std::min(bytes.size(), kFixedAreaSize)};
}

// A new database of 512-byte pages, 8 pages per extent, written by creation: the two
// free-space pages and the three system files (directory, sessions, table list) in six
// pages, one commit.
std::vector<uint8_t> ExpectedFixedArea(bool encrypted) {
  std::vector<uint8_t> area(kFixedAreaSize, 0);
  const std::vector<uint8_t> header = {
      'Z',
      'I',
      'V',
      '0',
      'E',
      'V',
      'U',
      'Z',
      'O',
      'V',
      'E',
      'Z',
      'E',
      'Z',
      'U',
      'V',  // Signature
      0x4C,
      0x00,  // HeaderSize 76
      0x33,
      0x33,
      0x33,
      0x33,
      0x33,
      0x33,
      0x1C,
      0x40,  // Version 7.05
      0x00,
      0x02,  // PageSize 512
      0x08,
      0x00,  // PageCountInExtent 8
      0x06,
      0x00,
      0x00,
      0x00,  // TotalPageCount 6
      0x04,
      0x00,
      0x00,
      0x00,  // LastUsedPageNo 4
      0x01,
      0x00,
      0x00,
      0x00,                                           // State: one commit
      0x02,                                           // WriteChangesState: none running
      static_cast<uint8_t>(encrypted ? 0x01 : 0x00),  // Encrypted
  };                                                  // Reserved: 32 zero bytes
  std::copy(header.begin(), header.end(), area.begin());
  area[76] = 0x18;  // CryptoHeaderSize 280
  area[77] = 0x01;
  if (encrypted) area[78] = static_cast<uint8_t>(TVZCryptoAlgorithm::craBlowfish);
  area[356] = 0x14;  // LockedByteSize 20; the lock bytes, reserved bytes and LastObjectID 0
  return area;
}

TEST(CreatedDatabase, FixedAreaOfAPlainDatabaseIsExactlyTheLayout) {
  TTempFolder folder;
  CreateSystemDatabase(folder / "g.db", 512, 8);
  const std::string bytes = ReadWholeFile(folder / "g.db");
  EXPECT_EQ(FixedAreaOf(bytes), ExpectedFixedArea(false));
  EXPECT_EQ(bytes.size(), kFixedAreaSize + 6 * 512);
}

TEST(CreatedDatabase, EncryptedDatabaseDiffersOnlyInItsRandomControlBlock) {
  TTempFolder folder;
  const TVZPassword password{"lykilord", TVZCryptoAlgorithm::craBlowfish};
  std::vector<std::vector<uint8_t>> controlBlocks;
  for (const char* name : {"a.db", "b.db"}) {
    CreateSystemDatabase(folder / name, 512, 8, password);
    std::vector<uint8_t> area = FixedAreaOf(ReadWholeFile(folder / name));
    const auto block = area.begin() + kControlBlockOffset;
    std::vector<uint8_t> plain(block, block + 256);
    ASSERT_TRUE(DecryptBuffer(static_cast<uint8_t>(password.CryptoAlgorithm), plain.data(),
                              plain.size(), password.Password));
    // Random bytes drawn from 0..254, and the stored checksum is that of the plaintext.
    for (const uint8_t byte : plain) EXPECT_NE(byte, 0xFF);
    EXPECT_EQ(DecodeFixed32(std::span<const uint8_t>(area).subspan(kControlBlockCRCOffset)),
              PageChecksum(plain));
    controlBlocks.push_back(plain);
    std::fill(block, block + 256, 0);
    std::fill_n(area.begin() + kControlBlockCRCOffset, 4, 0);
    EXPECT_EQ(area, ExpectedFixedArea(true));
  }
  EXPECT_NE(controlBlocks[0], controlBlocks[1]);
}

}  // namespace
}  // namespace vz
