/*
 * Builds a TVZUnitCipher for an algorithm id and codes buffers with it in the chaining mode
 * described with the class. Create derives the key from the password with RIPEMD, and
 * CreateWithKey picks the Crypto++ cipher or TWideTripleDES. Encrypt and Decrypt run the feedback
 * register over the whole blocks and finish a partial tail through EncryptTail. EncryptBuffer and
 * DecryptBuffer make a new cipher for each call and turn Crypto++ exceptions into a false result.
 */
#include "storage/crypto/crypto_algorithm.h"

#include <cryptopp/blowfish.h>
#include <cryptopp/des.h>
#include <cryptopp/rijndael.h>
#include <cryptopp/ripemd.h>
#include <cryptopp/square.h>
#include <cryptopp/twofish.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "storage/crypto/wide_triple_des.h"

namespace vz {
namespace {

constexpr size_t kWidestBlock = 24;

void XorInto(uint8_t* target, const uint8_t* source, size_t size) {
  for (size_t i = 0; i < size; ++i) target[i] ^= source[i];
}

// XOR of one whole block; every block size is a multiple of 8 bytes.
void XorBlock(uint8_t* target, const uint8_t* source, size_t blockSize) {
  // Block sizes here are 8, 16 or 24 bytes, which gives 1, 2 or 3 words; memcpy keeps unaligned
  // buffers readable.
  const size_t words = std::min(blockSize, kWidestBlock) / 8;
  for (size_t i = 0; i < words; ++i) {
    uint64_t a, b;
    std::memcpy(&a, target + 8 * i, 8);
    std::memcpy(&b, source + 8 * i, 8);
    a ^= b;
    std::memcpy(target + 8 * i, &a, 8);
  }
}

// One Crypto++ block cipher keyed in both directions.
template <typename TCipher>
class TLibraryCipher final : public TVZUnitCipher {
 public:
  explicit TLibraryCipher(const std::string& key) : TVZUnitCipher(TCipher::BLOCKSIZE) {
    const auto* bytes = reinterpret_cast<const CryptoPP::byte*>(key.data());
    // Both directions take the whole derived key. A length the cipher refuses throws a Crypto++
    // exception, which CodeBuffer turns into false.
    FEncryption.SetKey(bytes, key.size());
    FDecryption.SetKey(bytes, key.size());
  }
  void EncryptBlock(uint8_t* block) const override { FEncryption.ProcessBlock(block); }
  void DecryptBlock(uint8_t* block) const override { FDecryption.ProcessBlock(block); }
  void DecryptBlocks(const uint8_t* input, uint8_t* output, size_t count) const override {
    // Blocks decrypt independently, so the library may work on several at once.
    FDecryption.AdvancedProcessBlocks(input, nullptr, output, count * TCipher::BLOCKSIZE, 0);
  }

 private:
  typename TCipher::Encryption FEncryption;
  typename TCipher::Decryption FDecryption;
};

template <typename THash>
std::string Digest(const std::string& password) {
  std::string digest(THash::DIGESTSIZE, '\0');
  THash().CalculateDigest(reinterpret_cast<CryptoPP::byte*>(digest.data()),
                          reinterpret_cast<const CryptoPP::byte*>(password.data()),
                          password.size());
  return digest;
}

}  // namespace

std::string DeriveKey(TVZCryptoAlgorithm algorithm, const std::string& password) {
  using enum TVZCryptoAlgorithm;
  switch (algorithm) {
    // RIPEMD-128 gives the 16 key bytes for the 128-bit ciphers and Square; RIPEMD-256 gives the
    // 32 bytes for the 256-bit ciphers and Blowfish.
    case craRijndael_128:
    case craTwofish_128:
    case craSquare:
      return Digest<CryptoPP::RIPEMD128>(password);
    case craRijndael_256:
    case craBlowfish:
    case craTwofish_256:
      return Digest<CryptoPP::RIPEMD256>(password);
    case craDES_Single:
      // DES keeps the first 8 digest bytes. Triple DES gets the 16 digest bytes followed by 8 zero
      // bytes, which are the 24 that TWideTripleDES reads as three 8-byte keys.
      return Digest<CryptoPP::RIPEMD128>(password).substr(0, 8);
    case craDES_Triple:
      return Digest<CryptoPP::RIPEMD128>(password) + std::string(8, '\0');
  }
  return {};
}

std::unique_ptr<TVZUnitCipher> TVZUnitCipher::Create(uint8_t cryptoAlgorithm,
                                                     const std::string& password) {
  // Ids above craSquare (7) give null before any key is derived.
  if (cryptoAlgorithm > static_cast<uint8_t>(TVZCryptoAlgorithm::craSquare)) return nullptr;
  return CreateWithKey(cryptoAlgorithm,
                       DeriveKey(static_cast<TVZCryptoAlgorithm>(cryptoAlgorithm), password));
}

std::unique_ptr<TVZUnitCipher> TVZUnitCipher::CreateWithKey(uint8_t cryptoAlgorithm,
                                                            const std::string& key) {
  using enum TVZCryptoAlgorithm;
  switch (static_cast<TVZCryptoAlgorithm>(cryptoAlgorithm)) {
    case craRijndael_128:
    case craRijndael_256:
      return std::make_unique<TLibraryCipher<CryptoPP::Rijndael>>(key);
    case craDES_Single:
      return std::make_unique<TLibraryCipher<CryptoPP::DES>>(key);
    case craDES_Triple:
      return std::make_unique<TWideTripleDES>(key);
    case craBlowfish:
      return std::make_unique<TLibraryCipher<CryptoPP::Blowfish>>(key);
    case craTwofish_128:
    case craTwofish_256:
      return std::make_unique<TLibraryCipher<CryptoPP::Twofish>>(key);
    case craSquare:
      return std::make_unique<TLibraryCipher<CryptoPP::Square>>(key);
  }
  return nullptr;
}

void TVZUnitCipher::DecryptBlocks(const uint8_t* input, uint8_t* output, size_t count) const {
  for (size_t i = 0; i < count; ++i) {
    // Fallback for ciphers without batch decryption: each block is copied to output and decrypted
    // there.
    std::memcpy(output + i * FBlockSize, input + i * FBlockSize, FBlockSize);
    DecryptBlock(output + i * FBlockSize);
  }
}

void TVZUnitCipher::Encrypt(uint8_t* buffer, size_t size) const {
  std::array<uint8_t, kMaxBlockSize> feedback;
  // Only the first FBlockSize bytes of the 24-byte register are used. Example with 16-byte blocks
  // and 40 bytes: the blocks at 0 and 16 are chained, and the last 8 bytes go through EncryptTail.
  std::memset(feedback.data(), 0xFF, FBlockSize);
  size_t offset = 0;
  for (; offset + FBlockSize <= size; offset += FBlockSize) {
    uint8_t* block = buffer + offset;
    XorBlock(block, feedback.data(), FBlockSize);
    EncryptBlock(block);
    // Uses the block after encryption, so the input to the next block depends on every ciphertext
    // block so far.
    XorBlock(feedback.data(), block, FBlockSize);
  }
  EncryptTail(buffer + offset, size - offset, feedback.data());
}

void TVZUnitCipher::Decrypt(uint8_t* buffer, size_t size) const {
  std::array<uint8_t, kMaxBlockSize> feedback;
  std::memset(feedback.data(), 0xFF, FBlockSize);
  const size_t blockCount = size / FBlockSize;
  // FScratch is reused across calls and resized to the whole-block part of this unit.
  FScratch.resize(blockCount * FBlockSize);
  // All whole blocks are decrypted in one call before the register pass, because D(C) does not
  // depend on F.
  DecryptBlocks(buffer, FScratch.data(), blockCount);
  // Every block size is a multiple of 8 bytes, so the register is coded in 64-bit words.
  for (size_t offset = 0; offset < blockCount * FBlockSize; offset += FBlockSize) {
    uint8_t* block = buffer + offset;
    for (size_t i = 0; i < FBlockSize; i += 8) {
      uint64_t cipherWord, decrypted, feedbackWord;
      std::memcpy(&cipherWord, block + i, 8);
      std::memcpy(&decrypted, FScratch.data() + offset + i, 8);
      std::memcpy(&feedbackWord, feedback.data() + i, 8);
      decrypted ^= feedbackWord;
      feedbackWord ^= cipherWord;  // F moves on with the ciphertext the plaintext replaces
      std::memcpy(block + i, &decrypted, 8);
      std::memcpy(feedback.data() + i, &feedbackWord, 8);
    }
  }
  // The tail is decoded by the same keystream XOR that encrypted it, using the register left by
  // the last whole block.
  EncryptTail(buffer + blockCount * FBlockSize, size - blockCount * FBlockSize, feedback.data());
}

// The final partial block is coded alike in both directions: XOR with E(F).
void TVZUnitCipher::EncryptTail(uint8_t* tail, size_t size, uint8_t* feedback) const {
  // A unit whose length is a multiple of the block size has no tail and keeps F as the last whole
  // block left it.
  if (size == 0) return;
  std::array<uint8_t, kMaxBlockSize> keyStream;
  std::memcpy(keyStream.data(), feedback, FBlockSize);
  EncryptBlock(keyStream.data());
  XorInto(tail, keyStream.data(), size);
  XorBlock(feedback, keyStream.data(), FBlockSize);
}

namespace {

bool CodeBuffer(bool encrypt, uint8_t cryptoAlgorithm, uint8_t* buffer, size_t size,
                const std::string& password) {
  try {
    const std::unique_ptr<TVZUnitCipher> cipher = TVZUnitCipher::Create(cryptoAlgorithm, password);
    if (cipher == nullptr) return true;
    if (encrypt) {
      cipher->Encrypt(buffer, size);
    } else {
      cipher->Decrypt(buffer, size);
    }
    return true;
  } catch (const CryptoPP::Exception&) {
    return false;
  }
}

}  // namespace

bool EncryptBuffer(uint8_t cryptoAlgorithm, uint8_t* buffer, size_t size,
                   const std::string& password) {
  return CodeBuffer(true, cryptoAlgorithm, buffer, size, password);
}

bool DecryptBuffer(uint8_t cryptoAlgorithm, uint8_t* buffer, size_t size,
                   const std::string& password) {
  return CodeBuffer(false, cryptoAlgorithm, buffer, size, password);
}

}  // namespace vz
