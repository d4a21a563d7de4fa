/*
 * Gives a BLOB value a stream interface over its stored form, which is either raw bytes or a chain
 * of compressed blocks in a carrying stream. The constructor checks the start, then loads and
 * validates the block headers into FHeaders, summing FUncompressedSize and FCompressedSize. Reads
 * find a block through FHeaders, decompress and verify it, and copy from a one-block cache. Writes
 * go through Append, which refills a partial last block and adds new blocks at ChainEnd; Truncate
 * cuts the chain and recompresses the kept head. UpdateDescriptor keeps NumBlocks and
 * UncompressedSize in FBLOBDescriptor in line with FHeaders and FUncompressedSize.
 */
#include "storage/compression/compressed_blob_stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "storage/checksum.h"
#include "storage/compression/compression.h"

namespace vz {
namespace {

constexpr int64_t kHeaderSize = TVZCompressedStreamBlockHeader::kSize;

// a + b, or -1 when the sum does not fit: positions from a damaged descriptor can be anything.
int64_t AddPositions(int64_t a, int64_t b) {
  int64_t sum = 0;
  // On overflow the builtin returns true; -1 then serves as a marker because every valid position
  // is at least 0.
  return __builtin_add_overflow(a, b, &sum) ? -1 : sum;
}

}  // namespace

// The seek doubles as a check that the carrying stream can reach the start. A start equal to the
// stream size is accepted, so a new value can begin at the end.
TVZCompressedBLOBStream::TVZCompressedBLOBStream(TVZAbstractStream& stream,
                                                 const TVZBLOBDescriptor& descriptor, bool toCreate,
                                                 bool toRepair)
    : FCompressedStream(stream),
      FBLOBDescriptor(descriptor),
      FCompressionAlgorithm(descriptor.CompressionAlgorithm),
      FCompressionMode(descriptor.CompressionMode),
      FRepair(toRepair),
      FStartPosition(descriptor.StartPosition) {
  // A value cannot start past the end of its carrying stream: writing there would first fill
  // the gap, which a damaged StartPosition could make any size.
  if (FStartPosition < 0 || FStartPosition > stream.GetSize() ||
      stream.Seek(FStartPosition, TVZSeekOrigin::soBeginning) != FStartPosition) {
    throw EVZException(10103, "Cannot set stream position to %d. Position = %d, Size = %d",
                       {FStartPosition, stream.GetPosition(), stream.GetSize()});
  }
  // Raw values have no headers, so the descriptor written back by UpdateDescriptor says NumBlocks
  // 0.
  if (!IsCompressed()) {
    OpenRaw(toCreate);
  } else if (toCreate) {
    // A column's block size when the descriptor names one; the mode's for values without.
    if (FBLOBDescriptor.BlockSize <= 0)
      FBLOBDescriptor.BlockSize = BLOBBlockSizeForMode(FCompressionMode);
  } else {
    LoadHeaders();
    // The block size only guides appends; a value without a usable one gets its mode's.
    if (FBLOBDescriptor.BlockSize <= 0)
      FBLOBDescriptor.BlockSize = BLOBBlockSizeForMode(FCompressionMode);
  }
  // Rewrites NumBlocks and UncompressedSize from what was actually loaded. In repair mode the
  // descriptor shrinks to the whole blocks found, and a new value starts at 0 blocks and 0 bytes.
  UpdateDescriptor();
}

// A new raw value keeps FUncompressedSize at 0. An opened one must fit between the start and the
// stream end. With stream size 100, start 40 and descriptor size 70, available is 60, so it raises
// 10081 naming 110, or in repair mode keeps 60 bytes. In repair a negative size becomes 0.
void TVZCompressedBLOBStream::OpenRaw(bool toCreate) {
  if (toCreate) return;
  const int64_t streamSize = FCompressedStream.GetSize();
  const int64_t available = std::max<int64_t>(streamSize - FStartPosition, 0);
  FUncompressedSize = FBLOBDescriptor.UncompressedSize;
  if (FUncompressedSize >= 0 && FUncompressedSize <= available) return;
  if (!FRepair) {
    throw EVZException(10081, "Stream size = %d too small. Should be at least = %d",
                       {streamSize, AddPositions(FStartPosition, FUncompressedSize)});
  }
  FUncompressedSize = std::clamp<int64_t>(FUncompressedSize, 0, available);
}

// A header must lie within the stream together with its data, promise at least one byte
// and point just behind its data.
std::optional<EVZException> TVZCompressedBLOBStream::ReadHeader(
    int64_t position, TVZCompressedStreamBlockHeader& header) {
  // Each check relies on the one before: enough bytes for the header, then the data it promises,
  // then a positive size that keeps the running total from overflowing, then a next-header offset
  // of 20 plus CompressedSize. For example, a header at 40 with CompressedSize 30 needs the stream
  // to reach 90 and OffsetToNextHeader to be 50.
  const int64_t streamSize = FCompressedStream.GetSize();
  std::array<uint8_t, kHeaderSize> bytes{};
  if (streamSize - position < kHeaderSize ||
      FCompressedStream.Seek(position, TVZSeekOrigin::soBeginning) != position ||
      FCompressedStream.Read(bytes) != kHeaderSize) {
    return EVZException(10082, "Stream size = %d too small. Should be at least = %d",
                        {streamSize, position + kHeaderSize});
  }
  // bytes holds exactly kSize bytes, so Decode cannot come back empty here.
  header = *TVZCompressedStreamBlockHeader::Decode(bytes);
  const int64_t dataEnd = position + kHeaderSize + header.CompressedSize;
  // position is at most streamSize minus 20 and CompressedSize is Int32, so dataEnd cannot
  // overflow.
  if (header.CompressedSize < 0 || dataEnd > streamSize) {
    return EVZException(10082, "Stream size = %d too small. Should be at least = %d",
                        {streamSize, dataEnd});
  }
  if (header.UncompressedSize <= 0 ||
      AddPositions(FUncompressedSize, header.UncompressedSize) < 0) {
    return EVZException(10088, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d",
                        {FBLOBDescriptor.BlockSize, header.UncompressedSize});
  }
  if (header.OffsetToNextHeader != kHeaderSize + header.CompressedSize) {
    return EVZException(10083, "Cannot set stream position to %d. Position = %d, Size = %d",
                        {AddPositions(position, header.OffsetToNextHeader), position, streamSize});
  }
  return std::nullopt;
}

// Loads NumBlocks headers from the start. In repair mode the first damaged one ends the value
// after the blocks before it; otherwise it raises.
void TVZCompressedBLOBStream::LoadHeaders() {
  // Outside repair a negative NumBlocks is refused. In repair the loop runs zero times and the
  // value opens empty.
  if (FBLOBDescriptor.NumBlocks < 0 && !FRepair) {
    throw EVZException(10082, "Stream size = %d too small. Should be at least = %d",
                       {FCompressedStream.GetSize(), FStartPosition});
  }
  int64_t position = FStartPosition;
  for (int64_t index = 0; index < FBLOBDescriptor.NumBlocks; ++index) {
    TVZCompressedStreamBlockHeader header;
    if (auto damage = ReadHeader(position, header)) {
      // Each later position is found only through the headers before it, so stopping here keeps
      // the contiguous run of good blocks from the start.
      if (FRepair) break;
      throw *damage;
    }
    FHeaders.AppendItem(header, position);
    FUncompressedSize += header.UncompressedSize;
    FCompressedSize += header.CompressedSize;
    // ReadHeader has forced OffsetToNextHeader to 20 plus CompressedSize, so blocks lie back to
    // back with no gaps.
    position += header.OffsetToNextHeader;
  }
}

// Returns the first byte after the last block's data, where the next block goes, or FStartPosition
// when there are no blocks. One block at 40 with 30 compressed bytes ends the chain at 90.
int64_t TVZCompressedBLOBStream::ChainEnd() const {
  const int64_t count = FHeaders.ItemCount();
  if (count == 0) return FStartPosition;
  return FHeaders.Position(count - 1) + FHeaders.Item(count - 1).OffsetToNextHeader;
}

// Only these two fields change after construction; algorithm, mode, block size and start stay as
// the constructor set them.
void TVZCompressedBLOBStream::UpdateDescriptor() {
  FBLOBDescriptor.NumBlocks = FHeaders.ItemCount();
  FBLOBDescriptor.UncompressedSize = FUncompressedSize;
}

// The reference points at FCurrentBlock, so it stays valid only until the next call that refills
// it.
const std::vector<uint8_t>& TVZCompressedBLOBStream::DecompressBlock(int64_t index) {
  if (index == FCurrentHeader) return FCurrentBlock;
  const TVZCompressedStreamBlockHeader& header = FHeaders.Item(index);
  const int64_t position = FHeaders.Position(index) + kHeaderSize;
  std::vector<uint8_t> compressed(static_cast<size_t>(header.CompressedSize));
  int64_t read = 0;
  if (FCompressedStream.Seek(position, TVZSeekOrigin::soBeginning) == position)
    read = FCompressedStream.Read(compressed);
  // A failed seek leaves read at 0, so it is reported as a short read with 10086.
  if (read != header.CompressedSize) {
    throw EVZException(10086,
                       "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, "
                       "Bytes Read = %d",
                       {position, FCompressedStream.GetSize(), header.CompressedSize, read});
  }
  // The cache is marked empty before FCurrentBlock is overwritten. A block that fails any check
  // below is therefore never served from the cache; the index is set back only after all checks
  // pass.
  FCurrentHeader = -1;
  int64_t outSize = header.UncompressedSize;
  if (!DecompressBuffer(FCompressionAlgorithm, compressed, outSize, FCurrentBlock,
                        header.UncompressedSize)) {
    throw EVZException(
        10087, "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d",
        {static_cast<int>(FCompressionAlgorithm), header.CompressedSize, header.UncompressedSize});
  }
  // A block that decodes without error but to another length is refused, which keeps the
  // UncompressedStart offsets of later blocks in line with the bytes returned.
  if (outSize != header.UncompressedSize) {
    throw EVZException(10088, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d",
                       {outSize, header.UncompressedSize});
  }
  const uint32_t checksum = PageChecksum(FCurrentBlock);
  if (checksum != header.Crc32) {
    throw EVZException(10089, "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d",
                       {checksum, header.Crc32});
  }
  FCurrentHeader = index;
  return FCurrentBlock;
}

// Callers pass at most one block of bytes, so the Int32 UncompressedSize holds it. The limit on
// the compressed size keeps CompressedSize plus the 20 header bytes within Int32.
TVZCompressedStreamBlockHeader TVZCompressedBLOBStream::CompressBlock(
    std::span<const uint8_t> data, std::vector<uint8_t>& compressed) {
  const bool done = CompressBuffer(FCompressionAlgorithm, FCompressionMode, data, compressed);
  if (!done ||
      compressed.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() - kHeaderSize)) {
    throw EVZException(
        10085, "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d",
        {static_cast<int>(FCompressionAlgorithm), FCompressionMode, data.size(),
         compressed.size()});
  }
  TVZCompressedStreamBlockHeader header;
  header.CompressedSize = static_cast<int32_t>(compressed.size());
  header.UncompressedSize = static_cast<int32_t>(data.size());
  header.Crc32 = PageChecksum(data);
  header.OffsetToNextHeader = kHeaderSize + header.CompressedSize;
  return header;
}

// Appending raises 10100 (header) or 10101 (data) on a short write; rewriting the cut block of
// a resize raises 10094 (position), 10095 (header) or 10096 (data).
void TVZCompressedBLOBStream::WriteBlock(int64_t position,
                                         const TVZCompressedStreamBlockHeader& header,
                                         std::span<const uint8_t> compressed, bool resizing) {
  // fail always throws. While resizing, codes 10100 and 10101 become 10095 and 10096, and the
  // message carries no positions.
  const auto fail = [&](int32_t code, int64_t at, int64_t size, int64_t written) {
    if (resizing) throw EVZException(code == 10100 ? 10095 : 10096, "Error writing to stream");
    throw EVZException(code,
                       "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, "
                       "Bytes Write = %d",
                       {at, FCompressedStream.GetSize(), size, written});
  };
  if (FCompressedStream.Seek(position, TVZSeekOrigin::soBeginning) != position) {
    if (resizing) {
      throw EVZException(10094, "Cannot set stream position to %d. Position = %d, Size = %d",
                         {position, FCompressedStream.GetPosition(), FCompressedStream.GetSize()});
    }
    // A failed seek while appending is reported as a header write of 0 bytes.
    fail(10100, position, kHeaderSize, 0);
  }
  const auto bytes = header.Encode();
  const int64_t headerWritten = FCompressedStream.Write(bytes);
  if (headerWritten != kHeaderSize) fail(10100, position, kHeaderSize, headerWritten);
  const int64_t dataWritten = FCompressedStream.Write(compressed);
  if (dataWritten != static_cast<int64_t>(compressed.size())) {
    fail(10101, position + kHeaderSize, static_cast<int64_t>(compressed.size()), dataWritten);
  }
}

// The constructor made blockSize positive for compressed values, so each loop pass below consumes
// at least one byte.
void TVZCompressedBLOBStream::Append(std::span<const uint8_t> data) {
  const int64_t blockSize = FBLOBDescriptor.BlockSize;
  // Taken before anything is written, so only a chain that already ended the carrying stream gets
  // its leftover bytes trimmed.
  const bool chainEndsStream = FCompressedStream.GetSize() == ChainEnd();
  std::vector<uint8_t> compressed;
  const int64_t count = FHeaders.ItemCount();
  // With block size 100, a last block holding 60 bytes and 150 new bytes: 40 go into that block,
  // then blocks of 100 and 10 follow.
  if (count > 0 && FHeaders.Item(count - 1).UncompressedSize < blockSize) {
    // This is a copy, because the returned vector is FCurrentBlock itself.
    std::vector<uint8_t> block = DecompressBlock(count - 1);
    // block.size() equals the last header's UncompressedSize, which is below blockSize, so the
    // subtraction cannot wrap.
    const auto fill = std::min<size_t>(static_cast<size_t>(blockSize) - block.size(), data.size());
    block.insert(block.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(fill));
    const TVZCompressedStreamBlockHeader header = CompressBlock(block, compressed);
    WriteBlock(FHeaders.Position(count - 1), header, compressed, false);
    // Needs the old header's CompressedSize, so it runs before ReplaceLastItem.
    FCompressedSize += header.CompressedSize - FHeaders.Item(count - 1).CompressedSize;
    FUncompressedSize += static_cast<int64_t>(fill);
    FHeaders.ReplaceLastItem(header);
    // DecompressBlock left FCurrentHeader at this index, so storing the filled block keeps the
    // cache equal to the rewritten block.
    FCurrentBlock = std::move(block);
    // Updating after each block keeps the descriptor matching the written chain if a later block
    // throws.
    UpdateDescriptor();
    data = data.subspan(fill);
  }
  while (!data.empty()) {
    const std::span<const uint8_t> piece =
        data.first(std::min<size_t>(data.size(), static_cast<size_t>(blockSize)));
    const TVZCompressedStreamBlockHeader header = CompressBlock(piece, compressed);
    // ChainEnd moves with each AppendItem, so each new block follows the previous one.
    const int64_t position = ChainEnd();
    WriteBlock(position, header, compressed, false);
    FHeaders.AppendItem(header, position);
    FCompressedSize += header.CompressedSize;
    FUncompressedSize += static_cast<int64_t>(piece.size());
    UpdateDescriptor();
    data = data.subspan(piece.size());
  }
  // A rewritten last block may have shrunk: drop what is left of its old bytes.
  if (chainEndsStream && FCompressedStream.GetSize() > ChainEnd())
    FCompressedStream.SetSize(ChainEnd());
}

// One zero buffer of at most a block is reused. With block size 100, 250 zeros go as 100, 100 and
// 50; a count of 0 or less appends nothing.
void TVZCompressedBLOBStream::AppendZeros(int64_t count) {
  const std::vector<uint8_t> zeros(
      static_cast<size_t>(std::min<int64_t>(count, FBLOBDescriptor.BlockSize)));
  for (int64_t left = count; left > 0;) {
    const auto piece =
        static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(zeros.size())));
    Append(std::span(zeros).first(piece));
    left -= static_cast<int64_t>(piece);
  }
}

// Keeps the blocks before `size`, cuts the carrying stream at the first block dropped and
// stores again the part of that block that stays.
void TVZCompressedBLOBStream::Truncate(int64_t size) {
  // Example with blocks of 100, 100 and 50 bytes and size 130: block 1 starts at 100, so keep is
  // 30. The stream is cut at block 1's header, blocks 1 and 2 are dropped, and their first 30
  // bytes are stored again as the new block 1.
  const int64_t index = FHeaders.FindPosition(size);
  const int64_t keep = size - FHeaders.UncompressedStart(index);
  std::vector<uint8_t> head;
  if (keep > 0) {
    const std::vector<uint8_t>& block = DecompressBlock(index);
    // The kept bytes are copied before the cut, because SetSize removes the stored block they come
    // from.
    head.assign(block.begin(), block.begin() + keep);
  }
  const int64_t cut = FHeaders.Position(index);
  // When the carrying stream does not end exactly at cut, 10093 is raised before any header
  // changes.
  FCompressedStream.SetSize(cut);
  if (FCompressedStream.GetSize() != cut) {
    throw EVZException(10093, "Invalid stream size = %d. Should be = %d",
                       {FCompressedStream.GetSize(), cut});
  }
  for (int64_t dropped = index; dropped < FHeaders.ItemCount(); ++dropped) {
    FCompressedSize -= FHeaders.Item(dropped).CompressedSize;
  }
  FHeaders.SetSize(index);
  // Set before the rewrite, so if WriteBlock throws the sizes describe only the blocks still
  // stored.
  FUncompressedSize = size - keep;
  // The cached block may be among those dropped or rewritten.
  FCurrentHeader = -1;
  if (keep > 0) {
    std::vector<uint8_t> compressed;
    const TVZCompressedStreamBlockHeader header = CompressBlock(head, compressed);
    WriteBlock(cut, header, compressed, true);
    FHeaders.AppendItem(header, cut);
    FCompressedSize += header.CompressedSize;
    FUncompressedSize = size;
  }
  UpdateDescriptor();
}

// Copies from FStartPosition plus FPosition, at most up to the value's end. A position at or past
// the end, or a sum that overflows, reads 0 bytes. A short read of the carrying stream returns
// fewer bytes.
int64_t TVZCompressedBLOBStream::RawRead(std::span<uint8_t> buffer) {
  const int64_t count =
      std::clamp<int64_t>(FUncompressedSize - FPosition, 0, static_cast<int64_t>(buffer.size()));
  const int64_t at = AddPositions(FStartPosition, FPosition);
  if (count == 0 || at < 0 || FCompressedStream.Seek(at, TVZSeekOrigin::soBeginning) != at)
    return 0;
  const int64_t read = FCompressedStream.Read(buffer.first(static_cast<size_t>(count)));
  FPosition += read;
  return read;
}

// Unlike the compressed path, raw writes may overwrite any byte. The size is then everything from
// the start to the carrying stream's end: start 40 and stream size 100 give 60.
int64_t TVZCompressedBLOBStream::RawWrite(std::span<const uint8_t> data) {
  const int64_t at = AddPositions(FStartPosition, FPosition);
  if (at < 0 || FCompressedStream.Seek(at, TVZSeekOrigin::soBeginning) != at) return 0;
  const int64_t written = FCompressedStream.Write(data);
  if (written > 0) FModified = true;
  FPosition += written;
  FUncompressedSize = std::max<int64_t>(FCompressedStream.GetSize() - FStartPosition, 0);
  UpdateDescriptor();
  return written;
}

// Each pass copies from the block that holds FPosition, so with the cache a read that spans blocks
// decompresses each of them once. A position with no block, or no bytes left in it, raises 10090
// instead of looping.
int64_t TVZCompressedBLOBStream::Read(std::span<uint8_t> buffer) {
  if (!IsCompressed()) return RawRead(buffer);
  const int64_t count =
      std::clamp<int64_t>(FUncompressedSize - FPosition, 0, static_cast<int64_t>(buffer.size()));
  int64_t done = 0;
  while (done < count) {
    const int64_t index = FHeaders.FindPosition(FPosition);
    int64_t piece = 0;
    if (index >= 0) {
      const std::vector<uint8_t>& block = DecompressBlock(index);
      const int64_t offset = FPosition - FHeaders.UncompressedStart(index);
      piece = std::min(static_cast<int64_t>(block.size()) - offset, count - done);
      if (piece > 0)
        std::memcpy(buffer.data() + done, block.data() + offset, static_cast<size_t>(piece));
    }
    if (piece <= 0) throw EVZException(10090, "Cannot read from stream. ReadSize = %d", {piece});
    done += piece;
    FPosition += piece;
  }
  return done;
}

// Returns 0 without storing anything when the position is inside the value. With size 100 and
// position 120, 20 zeros are stored, then the data from 120. Empty data returns 0 before any zero
// fill.
int64_t TVZCompressedBLOBStream::Write(std::span<const uint8_t> data) {
  if (data.empty()) return 0;
  if (!IsCompressed()) return RawWrite(data);
  if (FPosition < FUncompressedSize) return 0;
  if (FPosition > FUncompressedSize) AppendZeros(FPosition - FUncompressedSize);
  Append(data);
  FPosition += static_cast<int64_t>(data.size());
  FModified = true;
  return static_cast<int64_t>(data.size());
}

// A negative target leaves FPosition as it was. Targets past the end are accepted: reading there
// gives 0 bytes, and writing fills the gap with zeros.
int64_t TVZCompressedBLOBStream::Seek(int64_t offset, TVZSeekOrigin origin) {
  const int64_t target = SeekTarget(FPosition, FUncompressedSize, offset, origin);
  if (target >= 0) FPosition = target;
  return FPosition;
}

// For raw values the size is read back from the carrying stream, so a resize that did not take
// effect shows in GetSize. For compressed values growing appends zeros and shrinking truncates; an
// equal size only sets FModified.
void TVZCompressedBLOBStream::SetSize(int64_t size) {
  if (size < 0) throw EVZException(10093, "Invalid stream size = %d. Should be = %d", {size, 0});
  if (!IsCompressed()) {
    const int64_t end = AddPositions(FStartPosition, size);
    if (end >= 0) FCompressedStream.SetSize(end);
    FUncompressedSize = std::max<int64_t>(FCompressedStream.GetSize() - FStartPosition, 0);
    UpdateDescriptor();
  } else if (size > FUncompressedSize) {
    AppendZeros(size - FUncompressedSize);
  } else if (size < FUncompressedSize) {
    Truncate(size);
  }
  FModified = true;
}

int64_t TVZCompressedBLOBStream::GetCompressedSize() const {
  return IsCompressed() ? FCompressedSize : FUncompressedSize;
}

// 250 compressed bytes for a 1000-byte value give 75; compression that grew the data gives a
// negative rate.
double TVZCompressedBLOBStream::GetCompressionRate() const {
  if (!IsCompressed() || FUncompressedSize == 0) return 0;
  return (1.0 - static_cast<double>(FCompressedSize) / static_cast<double>(FUncompressedSize)) *
         100.0;
}

}  // namespace vz
