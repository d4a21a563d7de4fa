// Reading and writing the definition streams of table metadata. Every read names the
// native error code of its own site, so a damaged stream tells which field it failed on:
// a short read raises "Cannot read from stream. Position = %d, Stream size = %d, Block
// size = %d, Bytes Read = %d" with that code.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "storage/coding.h"

namespace vz {

class TVZVariant;

class TVZMetaReader {
 public:
  explicit TVZMetaReader(std::span<const uint8_t> bytes) : FBytes(bytes), FReader(bytes) {}

  uint8_t ReadUInt8(int32_t errorCode);
  int32_t ReadInt32(int32_t errorCode);
  int64_t ReadInt64(int32_t errorCode);
  bool ReadBoolean(int32_t errorCode) { return ReadUInt8(errorCode) != 0; }
  // A length byte n and n characters.
  std::string ReadShortString(int32_t errorCode);
  // A serialized value; a NULL may carry any type byte (an unknown one reads as bftUnknown).
  void ReadVariant(TVZVariant& value, int32_t errorCode);
  // A count that must leave at least `minItemSize` bytes per item in the stream, so no
  // damaged count sizes an allocation or a long loop.
  int32_t ReadCount(int32_t errorCode, int32_t minItemSize);

  size_t Position() const { return FReader.Position(); }
  size_t Remaining() const { return FReader.Remaining(); }
  [[noreturn]] void RaiseShortRead(int32_t errorCode, size_t blockSize) const;

 private:
  void Require(size_t count, int32_t errorCode) const;

  std::span<const uint8_t> FBytes;
  TByteReader FReader;
};

// Appends to a growing byte vector; nothing can run short.
class TVZMetaWriter {
 public:
  explicit TVZMetaWriter(std::vector<uint8_t>& bytes) : FBytes(bytes) {}

  void WriteUInt8(uint8_t value) { FBytes.push_back(value); }
  void WriteBoolean(bool value) { FBytes.push_back(value ? 1 : 0); }
  void WriteInt32(int32_t value);
  void WriteInt64(int64_t value);
  // Raises 10640 for a name longer than 255 characters.
  void WriteShortString(const std::string& value);
  void WriteVariant(const TVZVariant& value);
  void WriteBytes(std::span<const uint8_t> bytes) {
    FBytes.insert(FBytes.end(), bytes.begin(), bytes.end());
  }
  std::vector<uint8_t>& Bytes() { return FBytes; }

 private:
  std::vector<uint8_t>& FBytes;
};

}  // namespace vz
