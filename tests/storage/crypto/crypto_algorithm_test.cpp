/*
 * Tests the ciphers behind TVZUnitCipher and the helpers around them. Each block cipher is checked
 * against published known answers, the key derivation against RIPEMD-128 and RIPEMD-256 reference
 * digests, the wide triple DES against the same steps built from the library's plain DES, and the
 * chaining mode against a reference written here with the library's AES. Every algorithm number up
 * to craSquare must round-trip at sizes around its block size and spread a change through later
 * blocks, while a number with no cipher leaves the buffer as it was.
 */
#include "storage/crypto/crypto_algorithm.h"

#include <cryptopp/aes.h>
#include <cryptopp/des.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "storage/crypto/wide_triple_des.h"

namespace vz {
namespace {

using enum TVZCryptoAlgorithm;

// Two hex digits make one byte; a trailing odd digit is ignored.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Upper-case digits, to match the hex in the tables.
std::string ToHex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string hex;
  for (const unsigned char c : bytes) hex += {digits[c >> 4], digits[c & 15]};
  return hex;
}

uint8_t* Bytes(std::string& text) { return reinterpret_cast<uint8_t*>(text.data()); }

struct TBlockCase {
  const char* Name;
  TVZCryptoAlgorithm Algorithm;
  const char* Key;
  const char* Plain;
  const char* Cipher;
};

// Published known answers: FIPS-197 (AES), the DES textbook example, Schneier's Blowfish
// vectors, the Twofish paper's tables and the Square reference vectors.
const TBlockCase kBlockCases[] = {
    {"AES128", craRijndael_128, "000102030405060708090A0B0C0D0E0F",
     "00112233445566778899AABBCCDDEEFF", "69C4E0D86A7B0430D8CDB78070B4C55A"},
    {"AES256", craRijndael_256, "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
     "00112233445566778899AABBCCDDEEFF", "8EA2B7CA516745BFEAFC49904B496089"},
    {"DES", craDES_Single, "133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"Blowfish", craBlowfish, "0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"BlowfishOnes", craBlowfish, "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"Twofish128", craTwofish_128, "00000000000000000000000000000000",
     "00000000000000000000000000000000", "9F589F5CF6122C32B6BFEC2F2AE8C35A"},
    {"Twofish256", craTwofish_256,
     "0000000000000000000000000000000000000000000000000000000000000000",
     "00000000000000000000000000000000", "57FF739D4DC92C1BD7FC01700CC8216F"},
    {"Square", craSquare, "000102030405060708090A0B0C0D0E0F", "000102030405060708090A0B0C0D0E0F",
     "7C3491D94994E70F0EC2E7A5CCB5A14F"},
};

TEST(CryptoBlockTest, KnownAnswers) {
  for (const TBlockCase& c : kBlockCases) {
    SCOPED_TRACE(c.Name);
    // The key is given directly, so these answers test the block cipher alone, without the
    // derivation from a password.
    const auto cipher =
        TVZUnitCipher::CreateWithKey(static_cast<uint8_t>(c.Algorithm), FromHex(c.Key));
    ASSERT_NE(cipher, nullptr);
    std::string block = FromHex(c.Plain);
    // Each plaintext must be exactly one block of that cipher, 16 bytes for AES and 8 for DES.
    ASSERT_EQ(block.size(), cipher->BlockSize());
    cipher->EncryptBlock(Bytes(block));
    EXPECT_EQ(ToHex(block), c.Cipher);
    cipher->DecryptBlock(Bytes(block));
    EXPECT_EQ(ToHex(block), c.Plain);
  }
}

// The 128-bit ciphers take the RIPEMD-128 digest and the 256-bit ones and Blowfish take the
// RIPEMD-256 digest. Single DES keeps the first 8 bytes (16 hex digits), while triple DES takes
// the 16-byte digest followed by 8 zero bytes, 24 bytes in all.
TEST(CryptoKeyTest, KeysAreRipemdDigestsOfThePassword) {
  // RIPEMD-128 and RIPEMD-256 reference digests of "" and "abc".
  const std::string md128Empty = "CDF26213A150DC3ECB610F18F6B38B46";
  const std::string md128Abc = "C14A12199C66E4BA84636B0F69144C77";
  const std::string md256Empty = "02BA4C4E5F8ECD1877FC52D64D30E37A2D9774FB1E5D026380AE0168E3C5522D";
  const std::string md256Abc = "AFBD6E228B9D8CBBCEF5CA2D03E6DBA10AC0BC7DCBE4680E1E42D2E975459B65";
  EXPECT_EQ(ToHex(DeriveKey(craRijndael_128, "")), md128Empty);
  EXPECT_EQ(ToHex(DeriveKey(craRijndael_128, "abc")), md128Abc);
  EXPECT_EQ(ToHex(DeriveKey(craSquare, "abc")), md128Abc);
  EXPECT_EQ(ToHex(DeriveKey(craTwofish_128, "abc")), md128Abc);
  EXPECT_EQ(ToHex(DeriveKey(craRijndael_256, "")), md256Empty);
  EXPECT_EQ(ToHex(DeriveKey(craRijndael_256, "abc")), md256Abc);
  EXPECT_EQ(ToHex(DeriveKey(craBlowfish, "abc")), md256Abc);
  EXPECT_EQ(ToHex(DeriveKey(craTwofish_256, "abc")), md256Abc);
  EXPECT_EQ(ToHex(DeriveKey(craDES_Single, "abc")), md128Abc.substr(0, 16));
  EXPECT_EQ(ToHex(DeriveKey(craDES_Triple, "abc")), md128Abc + "0000000000000000");
}

// The wide-block triple DES, built here step by step from plain DES.
TEST(CryptoBlockTest, WideTripleDESMixesTheThreeDESBlocks) {
  // A 24-byte key holds three 8-byte DES keys, and the 24-byte block is three DES blocks processed
  // side by side.
  const std::string key = FromHex("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123");
  std::string block = FromHex("000102030405060708090A0B0C0D0E0F1011121314151617");
  std::string expected = block;
  auto each = [&](auto&& direction, std::string& bytes) {
    for (int i = 0; i < 3; ++i) direction.ProcessBlock(Bytes(bytes) + 8 * i);
  };
  // Swaps bytes 4 to 7 with bytes 8 to 11, the second half of the first DES block with the first
  // half of the second; this exchange carries bits between the three blocks.
  auto swapWords = [](std::string& bytes) {
    std::swap_ranges(bytes.begin() + 4, bytes.begin() + 8, bytes.begin() + 8);
  };
  auto keyOf = [&](int i) { return reinterpret_cast<const CryptoPP::byte*>(key.data()) + 8 * i; };
  // Encrypt with key 0, swap, decrypt with key 1, swap, encrypt with key 2; TWideTripleDES must
  // give the same bytes.
  each(CryptoPP::DES::Encryption(keyOf(0), 8), expected);
  swapWords(expected);
  each(CryptoPP::DES::Decryption(keyOf(1), 8), expected);
  swapWords(expected);
  each(CryptoPP::DES::Encryption(keyOf(2), 8), expected);

  TWideTripleDES cipher(key);
  const std::string plain = block;
  cipher.EncryptBlock(Bytes(block));
  EXPECT_EQ(ToHex(block), ToHex(expected));
  cipher.DecryptBlock(Bytes(block));
  EXPECT_EQ(ToHex(block), ToHex(plain));
}

// The chaining mode against a reference written from its definition with the library's AES.
TEST(CryptoChainingTest, MatchesTheDefinitionIncludingThePartialBlock) {
  const std::string password = "secret";
  const std::string key = DeriveKey(craRijndael_128, password);
  CryptoPP::AES::Encryption aes(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size());
  // 4056 is 253 blocks of 16 plus 8, so the chaining loop leaves an 8-byte tail.
  std::string plain(4056, '\0');
  std::mt19937 random(7);
  for (char& c : plain) c = static_cast<char>(random());

  std::string expected = plain;
  // The feedback starts as all 0xFF. Each block is xored with it before encryption, and the cipher
  // block is then xored into it, so it carries every earlier cipher block.
  uint8_t feedback[16];
  std::fill(std::begin(feedback), std::end(feedback), 0xFF);
  size_t offset = 0;
  for (; offset + 16 <= expected.size(); offset += 16) {
    uint8_t* block = Bytes(expected) + offset;
    for (int i = 0; i < 16; ++i) block[i] ^= feedback[i];
    aes.ProcessBlock(block);
    for (int i = 0; i < 16; ++i) feedback[i] ^= block[i];
  }
  ASSERT_EQ(expected.size() - offset, 8u);
  // The tail is xored with the encryption of the current feedback, so a partial block needs no
  // padding and keeps its length.
  uint8_t keyStream[16];
  aes.ProcessBlock(feedback, keyStream);
  for (size_t i = offset; i < expected.size(); ++i)
    expected[i] = static_cast<char>(expected[i] ^ keyStream[i - offset]);

  std::string coded = plain;
  ASSERT_TRUE(
      EncryptBuffer(static_cast<uint8_t>(craRijndael_128), Bytes(coded), coded.size(), password));
  EXPECT_EQ(coded, expected);
  ASSERT_TRUE(
      DecryptBuffer(static_cast<uint8_t>(craRijndael_128), Bytes(coded), coded.size(), password));
  EXPECT_EQ(coded, plain);
}

TEST(CryptoChainingTest, EveryCipherRoundTripsAndRepeatsItselfForEqualUnits) {
  for (uint8_t algorithm = 0; algorithm <= static_cast<uint8_t>(craSquare); ++algorithm) {
    SCOPED_TRACE(static_cast<int>(algorithm));
    const auto cipher = TVZUnitCipher::Create(algorithm, "pässword");
    ASSERT_NE(cipher, nullptr);
    const size_t b = cipher->BlockSize();
    for (const size_t size :
         {size_t{0}, size_t{1}, b - 1, b, b + 1, 3 * b + 5, size_t{256}, size_t{4056}}) {
      std::string plain(size, 'x');
      for (size_t i = 0; i < size; ++i) plain[i] = static_cast<char>(i * 31 + 7);
      std::string first = plain, second = plain;
      cipher->Encrypt(Bytes(first), size);
      cipher->Encrypt(Bytes(second), size);
      // Two calls on the same input must give the same output, so each call starts the feedback
      // again.
      EXPECT_EQ(first, second) << "size " << size;
      // An empty buffer cannot differ from itself, so that size is left out of this check.
      if (size > 0) {
        EXPECT_NE(first, plain) << "size " << size;
      }
      cipher->Decrypt(Bytes(first), size);
      EXPECT_EQ(first, plain) << "size " << size;
    }
    // A change in the first block reaches every later block through the feedback.
    std::string a(4 * b, 'a'), c(4 * b, 'a');
    // Only the first byte differs; through the feedback, each of the four cipher blocks must
    // differ.
    c[0] = 'c';
    cipher->Encrypt(Bytes(a), a.size());
    cipher->Encrypt(Bytes(c), c.size());
    for (size_t block = 0; block < 4; ++block)
      EXPECT_NE(a.substr(block * b, b), c.substr(block * b, b));
  }
}

TEST(CryptoChainingTest, UnknownAlgorithmLeavesTheBufferAlone) {
  std::string data = "unchanged";
  // 8 and 200 are numbers with no cipher: both calls report success and leave the bytes as they
  // were, and Create gives null.
  EXPECT_TRUE(EncryptBuffer(8, Bytes(data), data.size(), "pw"));
  EXPECT_TRUE(DecryptBuffer(200, Bytes(data), data.size(), "pw"));
  EXPECT_EQ(data, "unchanged");
  EXPECT_EQ(TVZUnitCipher::Create(8, "pw"), nullptr);
}

}  // namespace
}  // namespace vz
