/*
 * Provides bounds-checked reading and writing of the little-endian metadata stream. Each reader
 * method checks the remaining bytes before touching them. A truncated stream then raises the
 * caller's error code, reporting the position and sizes, instead of reading past the end. The
 * writer appends fixed-width integers, length-prefixed names and variants to its byte buffer.
 */
#include "tables/meta/meta_stream.h"

#include "storage/exception.h"
#include "values/variant.h"

namespace vz {

void TVZMetaReader::RaiseShortRead(int32_t errorCode, size_t blockSize) const {
  // The figure labelled "Bytes Read" is the number of bytes still remaining.
  throw EVZException(errorCode,
                     "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, "
                     "Bytes Read = %d",
                     {static_cast<int64_t>(FReader.Position()), static_cast<int64_t>(FBytes.size()),
                      static_cast<int64_t>(blockSize), static_cast<int64_t>(FReader.Remaining())});
}

void TVZMetaReader::Require(size_t count, int32_t errorCode) const {
  if (FReader.Remaining() < count) RaiseShortRead(errorCode, count);
}

uint8_t TVZMetaReader::ReadUInt8(int32_t errorCode) {
  Require(1, errorCode);
  return FReader.ReadUInt8();
}

int32_t TVZMetaReader::ReadInt32(int32_t errorCode) {
  Require(4, errorCode);
  return static_cast<int32_t>(FReader.ReadFixed32());
}

int64_t TVZMetaReader::ReadInt64(int32_t errorCode) {
  Require(8, errorCode);
  return static_cast<int64_t>(FReader.ReadFixed64());
}

std::string TVZMetaReader::ReadShortString(int32_t errorCode) {
  // The length byte comes first, then exactly that many bytes; an empty name is a single zero
  // byte.
  const uint8_t length = ReadUInt8(errorCode);
  Require(length, errorCode);
  std::string text(length, '\0');
  FReader.ReadBytes({reinterpret_cast<uint8_t*>(text.data()), text.size()});
  return text;
}

// The layout read here is a type byte, a null flag, then, for non-null values only, an Int32
// payload size and the payload. A null value consumes 2 bytes and is cleared with its type, with
// any out-of-range type becoming bftUnknown.
void TVZMetaReader::ReadVariant(TVZVariant& value, int32_t errorCode) {
  Require(2, errorCode);
  const size_t start = FReader.Position();
  const uint8_t type = FBytes[start];
  const bool isNull = FBytes[start + 1] != 0;
  if (isNull) {
    FReader.Skip(2);
    value.Clear(type < kBaseFieldTypeCount ? static_cast<TVZBaseFieldType>(type)
                                           : TVZBaseFieldType::bftUnknown);
    return;
  }
  Require(6, errorCode);
  const uint32_t size = DecodeFixed32(&FBytes[start + 2]);
  // Subtracting 6 cannot wrap because Require(6) guarantees at least 6 bytes. The reader skips the
  // 6-byte header before raising.
  if (size > FReader.Remaining() - 6) {
    FReader.Skip(6);
    RaiseShortRead(errorCode, size);
  }
  // The variant parses only its own 6 + size piece through a separate reader, and the main reader
  // then skips past that piece.
  TByteReader piece(FBytes.subspan(start, 6 + size));
  value.LoadFromStream(piece);
  FReader.Skip(6 + size);
}

int32_t TVZMetaReader::ReadCount(int32_t errorCode, int32_t minItemSize) {
  const int32_t count = ReadInt32(errorCode);
  if (count < 0 ||
      static_cast<uint64_t>(count) * static_cast<uint64_t>(minItemSize) > FReader.Remaining()) {
    RaiseShortRead(errorCode, static_cast<size_t>(static_cast<uint32_t>(count)) *
                                  static_cast<size_t>(minItemSize));
  }
  return count;
}

void TVZMetaWriter::WriteInt32(int32_t value) {
  uint8_t bytes[4];
  EncodeFixed32(bytes, static_cast<uint32_t>(value));
  WriteBytes(bytes);
}

void TVZMetaWriter::WriteInt64(int64_t value) {
  uint8_t bytes[8];
  EncodeFixed64(bytes, static_cast<uint64_t>(value));
  WriteBytes(bytes);
}

void TVZMetaWriter::WriteShortString(const std::string& value) {
  // The length must fit in one byte, so longer names raise 10640, and the message shows the first
  // 255 characters.
  if (value.size() > 255) {
    throw EVZException(10640, "Name too long: %s", {value.substr(0, 255)});
  }
  FBytes.push_back(static_cast<uint8_t>(value.size()));
  WriteBytes({reinterpret_cast<const uint8_t*>(value.data()), value.size()});
}

void TVZMetaWriter::WriteVariant(const TVZVariant& value) { value.SaveToStream(FBytes); }

}  // namespace vz
