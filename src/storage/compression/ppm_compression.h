// The PPM back end of the compression layer (algorithm 3): PPMd variant G behind a 4-byte
// header.
//
//   OFFSET  SIZE  DESCRIPTION
//   0       4     header, UInt32: bits 0..3 model order - 1, bits 4..11 model memory in
//                 MiB - 1, bits 12..31 the variant letter minus 'A' (6 for G)
//   4       n     range code of the input followed by the end mark
//
// The model and its memory are process-wide: every call takes one lock, restarts the model,
// and leaves the memory allocated for a next call that asks for the same size.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vz {

struct TVZPpmParameters {
  int Order;
  int MemoryMiB;
};

// The mode table; modes below 1 act as 1, above 9 as 9.
TVZPpmParameters PPMParametersForMode(int mode);

// Both raise ECompressionError ("PPM Compression error", "PPM DecpmpressBuf: OutSize must be
// set", "PPM Decompression error") on failure. Decompression succeeds only when the input is
// one whole stream that decodes to 1..outSize bytes; output holds what it decoded to.
void PPMCompressBuffer(int mode, std::span<const uint8_t> input, std::vector<uint8_t>& output);
void PPMDecompressBuffer(std::span<const uint8_t> input, int64_t outSize,
                         std::vector<uint8_t>& output);

}  // namespace vz
