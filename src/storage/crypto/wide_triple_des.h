// Triple DES over 24-byte blocks: three DES blocks coded side by side, with the second and
// third 32-bit little-endian words of the block exchanged between the stages, so that the
// three DES blocks mix. Key: K1 = bytes 0..7, K2 = 8..15, K3 = 16..23.
//
//   encrypt: E_K1 each; swap w1,w2; D_K2 each; swap w1,w2; E_K3 each
//   decrypt: D_K3 each; swap w1,w2; E_K2 each; swap w1,w2; D_K1 each
#pragma once

#include <cryptopp/des.h>

#include <array>
#include <string>

#include "storage/crypto/crypto_algorithm.h"

namespace vz {

class TWideTripleDES final : public TVZUnitCipher {
 public:
  static constexpr size_t kBlockSize = 24;
  explicit TWideTripleDES(const std::string& key);

  void EncryptBlock(uint8_t* block) const override;
  void DecryptBlock(uint8_t* block) const override;

 private:
  struct TStage {
    CryptoPP::DES::Encryption Encryption;
    CryptoPP::DES::Decryption Decryption;
  };
  std::array<TStage, 3> FStages;
};

}  // namespace vz
