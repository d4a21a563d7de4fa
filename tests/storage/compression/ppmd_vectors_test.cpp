// The reference vectors of the PPM stream format (ppmd_vectors/MANIFEST.tsv): for every input
// and mode the encoder must write the reference stream byte for byte, and the decoder must give
// the input back from it, using every code byte and restarting its model as often as the
// reference coder did. Streams of the small inputs are stored; those of the large, generated
// inputs are known by their SHA-256, and the encoder's stream that matches it is decoded.
#include <cryptopp/sha.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "storage/compression/ppm_compression.h"
#include "storage/compression/ppmd_model.h"
#include "storage/compression/ppmd_vector_inputs.h"

namespace vz {
namespace {

const std::string kVectorDir = PPM_VECTOR_DIR;

struct TVectorRow {
  std::string Name;
  int Mode = 0;
  size_t InputSize = 0;
  std::string InputSha;
  size_t StreamSize = 0;
  std::string StreamSha;
  uint64_t Restarts = 0;
  bool Stored = false;  // input and streams are files beside the manifest
};

void PrintTo(const TVectorRow& row, std::ostream* out) { *out << row.Name << " mode " << row.Mode; }

std::vector<TVectorRow> Manifest() {
  std::ifstream file(kVectorDir + "/MANIFEST.tsv");
  std::vector<TVectorRow> rows;
  std::string line;
  std::getline(file, line);  // column names
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    TVectorRow row;
    std::string order, memory, input;
    std::getline(fields, row.Name, '\t');
    fields >> row.Mode >> order >> memory >> row.InputSize >> row.InputSha >> row.StreamSize >>
        row.StreamSha >> row.Restarts >> input;
    row.Stored = input == row.Name + ".in";
    rows.push_back(row);
  }
  return rows;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file.good()) << path;
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string Sha256(const std::vector<uint8_t>& bytes) {
  uint8_t digest[CryptoPP::SHA256::DIGESTSIZE];
  CryptoPP::SHA256().CalculateDigest(digest, bytes.data(), bytes.size());
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const uint8_t byte : digest) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex;
}

struct TDecoded {
  std::vector<uint8_t> Bytes;
  uint64_t Restarts = 0;
  bool UsedEveryByte = false;
};

// Decodes a whole stream down to the end mark, with no expected size and so also when empty.
TDecoded DecodeToEndMark(const std::vector<uint8_t>& stream) {
  const uint32_t header =
      stream[0] | stream[1] << 8 | stream[2] << 16 | static_cast<uint32_t>(stream[3]) << 24;
  EXPECT_EQ(header >> 12, 6u);
  TVZPpmdSubAllocator allocator;
  allocator.Allocate((((header >> 4) & 0xFF) + 1) << 20);
  TVZPpmdModel model(allocator);
  model.Start(static_cast<int>(header & 0x0F) + 1);
  TVZPpmdRangeDecoder coder;
  EXPECT_TRUE(coder.Init(std::span(stream).subspan(4)));
  TDecoded decoded;
  for (int symbol = model.DecodeSymbol(coder); symbol != TVZPpmdModel::kEndSymbol;
       symbol = model.DecodeSymbol(coder)) {
    decoded.Bytes.push_back(static_cast<uint8_t>(symbol));
  }
  decoded.Restarts = model.GetRestartCount();
  decoded.UsedEveryByte = coder.AtExactEnd();
  return decoded;
}

// The input of a row, checked against the manifest.
std::vector<uint8_t> InputOf(const TVectorRow& row) {
  std::vector<uint8_t> input =
      row.Stored ? ReadFile(kVectorDir + "/" + row.Name + ".in") : ppm_test::VectorInput(row.Name);
  EXPECT_EQ(input.size(), row.InputSize);
  EXPECT_EQ(Sha256(input), row.InputSha);
  return input;
}

// One ctest test per stream, so that the large ones spread over the test jobs.
class PPMReferenceVectors : public testing::TestWithParam<TVectorRow> {};

TEST_P(PPMReferenceVectors, EncodeAndDecodeLikeTheReferenceCoder) {
  const TVectorRow& row = GetParam();
  const std::vector<uint8_t> input = InputOf(row);
  std::vector<uint8_t> packed;
  PPMCompressBuffer(row.Mode, input, packed);
  std::vector<uint8_t> stream = packed;
  if (row.Stored) {
    stream = ReadFile(kVectorDir + "/" + row.Name + ".m" + std::to_string(row.Mode) + ".ppm");
    EXPECT_EQ(packed, stream);
  } else {
    EXPECT_EQ(packed.size(), row.StreamSize);
    EXPECT_EQ(Sha256(packed), row.StreamSha);
  }

  const TDecoded decoded = DecodeToEndMark(stream);
  EXPECT_TRUE(decoded.Bytes == input);
  EXPECT_TRUE(decoded.UsedEveryByte);
  EXPECT_EQ(decoded.Restarts, row.Restarts);
  if (row.Stored && !input.empty()) {
    std::vector<uint8_t> unpacked;
    PPMDecompressBuffer(stream, static_cast<int64_t>(input.size()), unpacked);
    EXPECT_TRUE(unpacked == input);
  }
}

INSTANTIATE_TEST_SUITE_P(Manifest, PPMReferenceVectors, testing::ValuesIn(Manifest()),
                         [](const testing::TestParamInfo<TVectorRow>& info) {
                           return info.param.Name + "_mode" + std::to_string(info.param.Mode);
                         });

TEST(PPMReferenceVectorsManifest, IsThere) { EXPECT_FALSE(Manifest().empty()); }

}  // namespace
}  // namespace vz
