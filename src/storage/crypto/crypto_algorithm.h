// Page encryption: the offered ciphers, the key derived from the password, and the
// engine's chaining mode. Each coded unit (one page's data, or the crypto control block)
// starts with a feedback register F of B bytes 0xFF (B = the cipher's block size):
//
//   full block, encrypting:  C := E(P xor F);  F := C xor F
//   full block, decrypting:  P := D(C) xor F;  F := C xor F
//   final n < B bytes:       K := E(F); out := in xor K[0..n); F := K xor F
//
// so equal plaintext units give equal ciphertext, and the unit keeps its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vz {

enum class TVZCryptoAlgorithm : uint8_t {
  craRijndael_128 = 0,
  craRijndael_256 = 1,
  craDES_Single = 2,
  craDES_Triple = 3,
  craBlowfish = 4,
  craTwofish_128 = 5,
  craTwofish_256 = 6,
  craSquare = 7,
};

struct TVZPassword {
  std::string Password;  // 8-bit text; empty means no encryption
  TVZCryptoAlgorithm CryptoAlgorithm = TVZCryptoAlgorithm::craRijndael_128;
};

// One block cipher keyed once from a password, coding units in the chaining mode above.
// Holds its key schedule; not shared between threads.
class TVZUnitCipher {
 public:
  virtual ~TVZUnitCipher() = default;
  // Null for an id that names no cipher.
  static std::unique_ptr<TVZUnitCipher> Create(uint8_t cryptoAlgorithm,
                                               const std::string& password);
  // The same with the key bytes given directly (as many as the algorithm uses).
  static std::unique_ptr<TVZUnitCipher> CreateWithKey(uint8_t cryptoAlgorithm,
                                                      const std::string& key);

  void Encrypt(uint8_t* buffer, size_t size) const;
  void Decrypt(uint8_t* buffer, size_t size) const;
  size_t BlockSize() const { return FBlockSize; }

  // The raw block functions (`BlockSize()` bytes, in place); exposed for known-answer tests.
  virtual void EncryptBlock(uint8_t* block) const = 0;
  virtual void DecryptBlock(uint8_t* block) const = 0;

 protected:
  static constexpr size_t kMaxBlockSize = 24;
  explicit TVZUnitCipher(size_t blockSize) : FBlockSize(blockSize) {}
  // Decrypts `count` whole blocks from `input` to `output` (which do not overlap).
  virtual void DecryptBlocks(const uint8_t* input, uint8_t* output, size_t count) const;

 private:
  void EncryptTail(uint8_t* tail, size_t size, uint8_t* feedback) const;

  size_t FBlockSize;
  mutable std::vector<uint8_t> FScratch;
};

// The key bytes for an algorithm: the leading bytes of the RIPEMD-128 or RIPEMD-256
// digest of the password (triple DES: 16 bytes zero-padded to 24).
std::string DeriveKey(TVZCryptoAlgorithm algorithm, const std::string& password);

// Code `size` bytes in place with a cipher set up for this call. An unknown id leaves the
// buffer unchanged and returns true; a cipher error returns false.
bool EncryptBuffer(uint8_t cryptoAlgorithm, uint8_t* buffer, size_t size,
                   const std::string& password);
bool DecryptBuffer(uint8_t cryptoAlgorithm, uint8_t* buffer, size_t size,
                   const std::string& password);

}  // namespace vz
