// Writes the seed corpus of the compressed_blob fuzz target into the folder named on the
// command line: small valid zlib, bzip2 and raw values, one after other bytes, and a
// truncated chain. Each file is a BLOB descriptor followed by the carrying stream.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "storage/compression/compressed_blob_stream.h"
#include "storage/compression/memory_stream.h"

namespace {

using vz::TVZCompressionAlgorithm;

std::vector<uint8_t> Value(size_t size) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i)
    data[i] = static_cast<uint8_t>("the quick brown fox "[i % 20] + i / 700);
  return data;
}

// Stores `size` bytes in blocks of 1000 (an existing empty value may name any block size).
void WriteSeed(const std::string& path, TVZCompressionAlgorithm algorithm, uint8_t mode,
               size_t size, int64_t start, size_t cut) {
  vz::TVZMemoryStream carrier(std::vector<uint8_t>(static_cast<size_t>(start), 0xA5));
  vz::TVZBLOBDescriptor empty;
  empty.BlockSize = 1000;
  empty.StartPosition = start;
  empty.CompressionAlgorithm = algorithm;
  empty.CompressionMode = mode;
  vz::TVZCompressedBLOBStream stream(carrier, empty, false, false);
  stream.Write(Value(size));
  const auto descriptor = stream.GetBLOBDescriptor().Encode();
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(descriptor.data()), descriptor.size());
  file.write(reinterpret_cast<const char*>(carrier.Memory().data()),
             static_cast<std::streamsize>(carrier.Memory().size() - cut));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  WriteSeed(folder + "/zlib_3_blocks", TVZCompressionAlgorithm::acaZLIB, 6, 2500, 0, 0);
  WriteSeed(folder + "/bzip_2_blocks", TVZCompressionAlgorithm::acaBZIP, 1, 1800, 0, 0);
  WriteSeed(folder + "/zlib_after_other_bytes", TVZCompressionAlgorithm::acaZLIB, 9, 1200, 7, 0);
  WriteSeed(folder + "/zlib_truncated_chain", TVZCompressionAlgorithm::acaZLIB, 1, 2500, 0, 10);
  WriteSeed(folder + "/bzip_truncated_chain", TVZCompressionAlgorithm::acaBZIP, 9, 2500, 0, 30);
  WriteSeed(folder + "/raw", TVZCompressionAlgorithm::acaNone, 0, 300, 3, 0);
  return 0;
}
