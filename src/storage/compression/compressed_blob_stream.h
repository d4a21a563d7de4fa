// A BLOB value read and written through its stored form in a carrying stream (not owned).
//
// Stored form from the descriptor's StartPosition: with algorithm 0 the value's raw bytes;
// otherwise NumBlocks times [20-byte block header, compressed bytes], block k holding the
// value's bytes from the sum of the earlier blocks' sizes on, each block compressed on its
// own. The chain ends the carrying stream.
//
// Writes only append: writing before the end stores nothing; writing past it fills the gap
// with zeros. A partial last block is decompressed, filled up to the block size, compressed
// again and rewritten in place; further bytes go to new blocks. Every block read is checked
// (size, checksum) before any of its bytes is returned. Bytes of the carrying stream are
// untrusted: impossible header fields raise engine errors at open, or, in repair mode, end
// the value after the last whole block.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "storage/compression/blob_descriptor.h"
#include "storage/compression/compressed_stream_block_headers_array.h"
#include "storage/compression/stream.h"
#include "storage/exception.h"

namespace vz {

class TVZCompressedBLOBStream : public TVZStream {
 public:
  // toCreate starts a new, empty value with the descriptor's algorithm, mode and block size
  // (the mode's block size when the descriptor's is not positive); otherwise
  // the value stored at the descriptor's StartPosition is opened. Raises 10103 when the start
  // lies outside the carrying stream, 10081/10082/10083/10088 for a value that does not fit it.
  TVZCompressedBLOBStream(TVZAbstractStream& stream, const TVZBLOBDescriptor& descriptor,
                          bool toCreate, bool toRepair);

  int64_t Read(std::span<uint8_t> buffer) override;
  int64_t Write(std::span<const uint8_t> data) override;
  int64_t Seek(int64_t offset, TVZSeekOrigin origin) override;
  int64_t GetSize() const override { return FUncompressedSize; }
  void SetSize(int64_t size) override;
  int64_t GetPosition() const override { return FPosition; }

  // Stored bytes of the value: the blocks' compressed sizes (headers excluded), or the raw size.
  int64_t GetCompressedSize() const;
  // (1 - compressed / uncompressed) x 100; 0 for algorithm 0 or an empty value.
  double GetCompressionRate() const;
  // The descriptor to store for the value, kept up to date by writes and resizes.
  const TVZBLOBDescriptor& GetBLOBDescriptor() const { return FBLOBDescriptor; }

 private:
  bool IsCompressed() const { return FCompressionAlgorithm != TVZCompressionAlgorithm::acaNone; }
  void OpenRaw(bool toCreate);
  void LoadHeaders();
  // Why the next header cannot be read at `position`, or cannot start a block, if it can't.
  std::optional<EVZException> ReadHeader(int64_t position, TVZCompressedStreamBlockHeader& header);
  int64_t ChainEnd() const;
  // The uncompressed bytes of block `index`, checked against its header.
  const std::vector<uint8_t>& DecompressBlock(int64_t index);
  TVZCompressedStreamBlockHeader CompressBlock(std::span<const uint8_t> data,
                                               std::vector<uint8_t>& compressed);
  void WriteBlock(int64_t position, const TVZCompressedStreamBlockHeader& header,
                  std::span<const uint8_t> compressed, bool resizing);
  void Append(std::span<const uint8_t> data);
  void AppendZeros(int64_t count);
  void Truncate(int64_t size);
  void UpdateDescriptor();

  int64_t RawRead(std::span<uint8_t> buffer);
  int64_t RawWrite(std::span<const uint8_t> data);

  TVZAbstractStream& FCompressedStream;
  TVZBLOBDescriptor FBLOBDescriptor;
  TVZCompressionAlgorithm FCompressionAlgorithm;
  uint8_t FCompressionMode;
  bool FRepair;
  int64_t FStartPosition;
  int64_t FUncompressedSize = 0;
  int64_t FCompressedSize = 0;
  int64_t FPosition = 0;
  TVZCompressedStreamBlockHeadersArray FHeaders;
  // The last block decompressed (index FCurrentHeader, -1 for none), so that reading a
  // value piece by piece decompresses each block once.
  int64_t FCurrentHeader = -1;
  std::vector<uint8_t> FCurrentBlock;
};

}  // namespace vz
