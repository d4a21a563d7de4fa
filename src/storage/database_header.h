// The fixed area at the start of a database (at header offset H, normally 0):
//
//   OFFSET            SIZE  DESCRIPTION
//   H                 76    TVZDBHeader
//   H+HeaderSize      280   TVZCryptoHeader
//   ...+280           20    TVZLockedBytes (bytes 2, 3, 4 are lock targets)
//   ...+LockedByteSize 4    LastObjectID, Int32 (its first byte is a lock target)
//   ...+4                   page 0, page 1, ...
//
// TVZDBHeader:
//   0   16  Signature "ZIV0EVUZOVEZEZUV"      30  4  TotalPageCount Int32
//   16  2   HeaderSize Int16 (76)              34  4  LastUsedPageNo Int32 (-1: none)
//   18  8   Version Double (7.05)              38  4  State Int32 (+1 per commit)
//   26  2   PageSize UInt16                    42  1  WriteChangesState (1 writing, 2 idle)
//   28  2   PageCountInExtent UInt16           43  1  Encrypted; 44 32 Reserved
//
// TVZCryptoHeader:
//   0  2  CryptoHeaderSize Int16 (280)   4    256  ControlBlock (encrypted with the password)
//   2  1  CryptoAlgorithm                 260  4    ControlBlockCRC (page checksum of the
//   plaintext) 3  1  CryptoMode (0)                  264  16   Reserverd
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace vz {

inline constexpr char kDBSignature[] = "ZIV0EVUZOVEZEZUV";
inline constexpr int16_t kDBHeaderSize = 76;
inline constexpr int16_t kCryptoHeaderSize = 280;
inline constexpr int16_t kLockedBytesSize = 20;
inline constexpr double kDBVersion = 7.05;
inline constexpr uint8_t kWriteChangesInProgress = 1;
inline constexpr uint8_t kWriteChangesDone = 2;

struct TVZDBHeader {
  std::array<uint8_t, 16> Signature{};
  int16_t HeaderSize = 0;
  double Version = 0;
  uint16_t PageSize = 0;
  uint16_t PageCountInExtent = 0;
  int32_t TotalPageCount = 0;
  int32_t LastUsedPageNo = 0;
  int32_t State = 0;
  uint8_t WriteChangesState = 0;
  bool Encrypted = false;

  void Encode(std::span<uint8_t, kDBHeaderSize> bytes) const;
  static TVZDBHeader Decode(std::span<const uint8_t, kDBHeaderSize> bytes);
  bool HasSignature() const;
};

struct TVZCryptoHeader {
  int16_t CryptoHeaderSize = 0;
  uint8_t CryptoAlgorithm = 0;
  uint8_t CryptoMode = 0;
  std::array<uint8_t, 256> ControlBlock{};
  uint32_t ControlBlockCRC = 0;

  void Encode(std::span<uint8_t, kCryptoHeaderSize> bytes) const;
  static TVZCryptoHeader Decode(std::span<const uint8_t, kCryptoHeaderSize> bytes);
};

// Only the size is ever read; the byte values are written as zero and never interpreted.
struct TVZLockedBytes {
  static constexpr int kFSMByte = 2;
  static constexpr int kTablesByte = 3;
  static constexpr int kDBHeaderByte = 4;
  int16_t LockedByteSize = 0;

  void Encode(std::span<uint8_t, kLockedBytesSize> bytes) const;
};

}  // namespace vz
