/*
 * Implements the 24-byte triple DES of TWideTripleDES. Each stage codes the three 8-byte DES
 * blocks independently, and the byte exchange between the stages crosses the border between the
 * first two DES blocks. Decryption runs the stages in reverse order with each direction inverted.
 */
#include "storage/crypto/wide_triple_des.h"

#include <algorithm>

namespace vz {
namespace {

// Words are 4 bytes each, so exchanging w1 and w2 exchanges bytes 4..7 with 8..11.
void SwapMiddleWords(uint8_t* block) { std::swap_ranges(block + 4, block + 8, block + 8); }

template <typename TDirection>
void EachDESBlock(const TDirection& direction, uint8_t* block) {
  for (int i = 0; i < 3; ++i) direction.ProcessBlock(block + 8 * i);
}

}  // namespace

TWideTripleDES::TWideTripleDES(const std::string& key) : TVZUnitCipher(kBlockSize) {
  for (size_t stage = 0; stage < 3; ++stage) {
    // The stage keys sit at offsets 0, 8 and 16, so the key must hold at least 24 bytes.
    const auto* bytes = reinterpret_cast<const CryptoPP::byte*>(key.data()) + 8 * stage;
    FStages[stage].Encryption.SetKey(bytes, 8);
    FStages[stage].Decryption.SetKey(bytes, 8);
  }
}

void TWideTripleDES::EncryptBlock(uint8_t* block) const {
  EachDESBlock(FStages[0].Encryption, block);
  SwapMiddleWords(block);
  EachDESBlock(FStages[1].Decryption, block);
  SwapMiddleWords(block);
  EachDESBlock(FStages[2].Encryption, block);
}

void TWideTripleDES::DecryptBlock(uint8_t* block) const {
  EachDESBlock(FStages[2].Decryption, block);
  SwapMiddleWords(block);
  EachDESBlock(FStages[1].Encryption, block);
  SwapMiddleWords(block);
  EachDESBlock(FStages[0].Decryption, block);
}

}  // namespace vz
